// Databases, loopback servers and clients of the server tests.
#include "tests/server/ServerFixture.h"

#include "platform/data/wire/Transport.h"
#include "platform/rtl/DateTime.h"
#include "server/AnswerBudget.h"
#include "server/HttpService.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <httplib.h>

namespace {

// Gives each server test a database of its own, a server on it and a client. SetUp builds them in
// that order and TearDown destroys them in reverse, so no client outlives its server and no server
// its database. PostgreSQL databases are created and dropped over short-lived admin connections,
// since the test's own connection goes to the database being made or removed. Setup errors are
// thrown, while the destructor and the query helpers record a test failure and carry on.
QString pgAdminConnection() { return qEnvironmentVariable("QX_PG_CONN"); }

// PostgreSQL refuses to drop the database a session is connected to, so this connects with the
// QX_PG_CONN settings and closes again on return.
void execAdmin(const QString& sql)
{
    SqlConnection admin(DatabaseTarget::parse(QStringLiteral("postgresql:") + pgAdminConnection()), ConnectionRole::Owner);
    QSqlQuery q(admin.db());
    // Silences the notice that DROP DATABASE IF EXISTS raises when there is nothing to drop.
    q.exec(QStringLiteral("SET client_min_messages = warning"));
    if (!q.exec(sql)) throw std::runtime_error(("PostgreSQL: " + q.lastError().text() + " in " + sql).toStdString());
}

}  // namespace

// GoogleTest accepts only letters, digits and underscores here, and the names must differ within a
// suite: SQLite over HTTP gives SQLite_Http.
std::string serverCaseName(const testing::TestParamInfo<ServerCase>& info)
{
    const std::string db = info.param.backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
    return db + (info.param.transport == TransportKind::Embedded ? "_Embedded" : "_Http");
}

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << serverCaseName(testing::TestParamInfo<ServerCase>(c, 0));
}

void PrintTo(Backend backend, std::ostream* os)
{
    *os << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

testing::internal::ParamGenerator<ServerCase> allServerCases()
{
    // The PostgreSQL cases are listed even when no server is configured; SetUp then reports them
    // as skipped.
    return testing::Values(ServerCase{Backend::SQLite, TransportKind::Embedded}, ServerCase{Backend::SQLite, TransportKind::Http},
                           ServerCase{Backend::PostgreSQL, TransportKind::Embedded},
                           ServerCase{Backend::PostgreSQL, TransportKind::Http});
}

testing::internal::ParamGenerator<ServerCase> embeddedServerCases()
{
    return testing::Values(ServerCase{Backend::SQLite, TransportKind::Embedded},
                           ServerCase{Backend::PostgreSQL, TransportKind::Embedded});
}

bool TestDatabase::available(Backend backend)
{
    return backend == Backend::SQLite || !pgAdminConnection().isEmpty();
}

DemoOptions TestDatabase::smallDemo()
{
    DemoOptions o;
    o.contracts = 40;
    o.months = 3;
    o.year = 2024;
    o.user = kTestUser;
    o.password = kTestPassword;
    return o;
}

TestDatabase::TestDatabase(Backend backend, std::optional<DemoOptions> options) : backend_(backend)
{
    if (backend == Backend::SQLite) {
        tempDir_ = std::make_unique<QTemporaryDir>();
        if (!tempDir_->isValid()) throw std::runtime_error("cannot create a temporary folder");
        target_ = tempDir_->filePath(QStringLiteral("nomina.db"));
    } else {
        static QAtomicInteger<int> counter;
        // The process id keeps parallel test processes apart and the counter keeps databases
        // within one process apart: process 4711 makes qx_t_4711_1, then qx_t_4711_2.
        pgName_ = QStringLiteral("qx_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        // Process ids are reused, so a killed run may have left a database of this name; FORCE
        // also ends sessions still open on it.
        execAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgName_));
        execAdmin(QStringLiteral("CREATE DATABASE %1").arg(pgName_));
        target_ = QStringLiteral("postgresql:%1 dbname=%2").arg(pgAdminConnection(), pgName_);
    }
    owner_ = std::make_unique<SqlConnection>(DatabaseTarget::parse(target_), ConnectionRole::Owner, true);
    if (options) buildDemoData(*owner_, *options);
}

TestDatabase::~TestDatabase()
{
    owner_.reset();
    if (!pgName_.isEmpty()) {
        try {
            // An exception leaving a destructor would end the whole test program, so a failed drop
            // becomes a failure of this test.
            execAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgName_));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

int TestDatabase::count(const QString& sql)
{
    QSqlQuery q(owner_->db());
    if (!q.exec(sql) || !q.next()) {
        ADD_FAILURE() << "query failed: " << sql.toStdString() << ": " << q.lastError().text().toStdString();
        // No count(*) can be -1, so a caller comparing the result fails as well.
        return -1;
    }
    return q.value(0).toInt();
}

HttpServiceOptions LoopbackServer::testOptions(const QString& database)
{
    HttpServiceOptions options;
    options.database = database;
    options.host = QStringLiteral("127.0.0.1");
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    options.port = 0;
    options.timeoutSeconds = 10;
    options.keepAliveSeconds = 1;
    options.dbWorkers = 4;
    return options;
}

LoopbackServer::LoopbackServer(const QString& database, int port) : LoopbackServer([&] {
    HttpServiceOptions options = testOptions(database);
    options.port = port;
    return options;
}())
{
}

LoopbackServer::LoopbackServer(const HttpServiceOptions& options) : options_(options), port_(options.port)
{
    start();
}

LoopbackServer::~LoopbackServer() { stop(); }

// The first start may ask for port 0; bind() returns the real port, which is kept, so a later
// start asks for that same number. Binding happens before the thread starts, so port() is valid on
// return.
void LoopbackServer::start()
{
    options_.port = port_;
    service_ = std::make_unique<HttpService>(options_);
    port_ = service_->bind();
    thread_ = std::thread([this] { ranClean_ = service_->run(); });
}

// Needs a running service. ranClean_ is written by the server thread and may be read only after
// the join. With service_ reset, the destructor's stop() then does nothing.
bool LoopbackServer::shutdown(std::chrono::milliseconds grace)
{
    service_->shutdown(grace);
    thread_.join();
    service_.reset();
    return ranClean_;
}

void LoopbackServer::stop()
{
    // Makes a second stop, or the destructor after an explicit one, harmless; joining a finished
    // thread again would throw.
    if (!service_) return;
    service_->stop();
    // The thread is still inside service_->run() until it is joined, so the service must not be
    // destroyed earlier.
    thread_.join();
    service_.reset();
}

void ServerTest::SetUp()
{
    // Skipping returns from SetUp at once, but TearDown still runs; resetting its empty pointers
    // does nothing.
    if (!TestDatabase::available(GetParam().backend)) GTEST_SKIP() << "QX_PG_CONN is not set";
    db_ = std::make_unique<TestDatabase>(GetParam().backend);
    if (overHttp()) loopback_ = std::make_unique<LoopbackServer>(db_->target());
    client_ = connect();
}

void ServerTest::TearDown()
{
    client_.reset();
    loopback_.reset();
    db_.reset();
}

std::unique_ptr<AppServer> ServerTest::connect(std::chrono::milliseconds timeout)
{
    ConnectionTarget target;
    target.alias = QStringLiteral("NOMINA");
    target.timeoutMs = int(timeout.count());
    if (overHttp()) {
        target.protocol = QStringLiteral("http");
        target.server = loopback_->address();
    } else {
        target.protocol = QStringLiteral("embedded");
        target.server = db_->target();
    }
    return openTransport(target);
}

Packet ServerTest::records(const QString& provider, const QVector<ParamValue>& params, const QString& commandText)
{
    return client_->getRecords(who(), provider, commandText, params);
}

// The value must fit 16 bits: 40000 would arrive as -25536.
ParamValue smallintParam(const QString& name, int value) { return {name, TFieldType::ftSmallint, Variant::fromSmallInt(int16_t(value))}; }
ParamValue integerParam(const QString& name, int value) { return {name, TFieldType::ftInteger, Variant::fromInteger(value)}; }
ParamValue floatParam(const QString& name, double value) { return {name, TFieldType::ftFloat, Variant::fromDouble(value)}; }
ParamValue stringParam(const QString& name, const QString& value) { return {name, TFieldType::ftString, Variant(value)}; }
ParamValue dateParam(const QString& name, int year, int month, int day)
{
    return {name, TFieldType::ftDate, Variant::fromDate(EncodeDate(year, month, day))};
}

qint64 budgetInUseOnceSent()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (AnswerCharge::budgetInUse() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // After the two seconds this may still be above zero, so the caller has to compare it.
    return AnswerCharge::budgetInUse();
}

// The reference points into the packet: with a temporary packet it is good only until the end of
// that full expression.
const Variant& valueOf(const Packet& packet, int row, const QString& field)
{
    const int i = packet.fieldIndex(field);
    if (i < 0 || row >= packet.rows.size()) {
        // Static, because the reference returned must outlive the call.
        static const Variant missing;
        ADD_FAILURE() << "no field " << field.toStdString() << " or row " << row;
        return missing;
    }
    return packet.rows[row][i];
}

std::string httpLogin(int port, const QString& user, const QString& password)
{
    httplib::Client client("127.0.0.1", port);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}}).toJson();
    const auto result = client.Post("/v1/login", body.toStdString(), "application/json");
    // No answer and a refused login both give an empty token.
    if (!result || result->status != 200) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object().value(QLatin1String("session")).toString().toStdString();
}

int httpStatus(int port, const char* path, const std::string& token, std::string* answer)
{
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    // Comparing through std::string compares the text; two char pointers would compare addresses.
    const std::string body = std::string(path) == "/v1/records" ? R"({"provider":"DtsPError"})" : "{}";
    const auto result = client.Post(path, headers, body, "application/json");
    // Without an answer the caller's string is left as it was.
    if (!result) return -1;
    if (answer) *answer = result->body;
    return result->status;
}
