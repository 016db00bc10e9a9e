// The dataset-layer tests' database and connection (see ServerFixture.h).
#include "tests/data/ServerFixture.h"

#include "server/DatabaseTarget.h"
#include "server/HttpService.h"
#include "server/demo/DemoData.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <stdexcept>
#include <thread>

namespace {

// The thread runs the service, so the service must outlive it: stop, join, and only then destroy.
struct Loopback {
    std::unique_ptr<HttpService> service;
    std::thread thread;
    // The port that bind() returned; 0 until the service is started.
    int port = 0;
};

Loopback& loopback()
{
    static Loopback l;
    return l;
}

// Used both to build the database and to log in, so the demo user's name and password match what
// was stored.
DemoOptions smallDemo()
{
    DemoOptions options;
    options.contracts = 20;
    options.months = 2;
    return options;
}

QString pgServer() { return qEnvironmentVariable("QX_PG_CONN"); }

// The process id keeps test processes that run at the same time on one server apart.
QString pgDatabaseName() { return QStringLiteral("qx_data_%1").arg(QCoreApplication::applicationPid()); }

// Connects to the server named by QX_PG_CONN, not to the test database, because PostgreSQL cannot
// drop the database a session is connected to.
void execOnPgServer(const QString& sql)
{
    SqlConnection admin(DatabaseTarget::parse(QStringLiteral("postgresql:") + pgServer()), ConnectionRole::Owner);
    QSqlQuery q(admin.db());
    q.exec(QStringLiteral("SET client_min_messages = warning"));
    if (!q.exec(sql)) throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
}

// Set only after CREATE DATABASE succeeded, so TearDown drops nothing that this process did not
// create.
bool pgDatabaseCreated = false;

}  // namespace

const QString& ServerTest::serverDatabase()
{
    // Static, so the directory and the SQLite file in it last until the process ends.
    static QTemporaryDir dir;
    // The initializer runs on the first call only; later calls return the same path without
    // building again.
    static const QString path = [] {
        QString target = dir.filePath(QStringLiteral("payroll.sqlite"));
        if (onPostgreSQL()) {
            // Process ids are reused, so a database left by an earlier run may already have this
            // name.
            execOnPgServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabaseName()));
            execOnPgServer(QStringLiteral("CREATE DATABASE %1").arg(pgDatabaseName()));
            pgDatabaseCreated = true;
            target = QStringLiteral("postgresql:%1 dbname=%2").arg(pgServer(), pgDatabaseName());
        }
        SqlConnection owner(DatabaseTarget::parse(target), ConnectionRole::Owner, true);
        buildDemoData(owner, smallDemo());
        return target;
    }();
    return path;
}

bool ServerTest::onPostgreSQL() { return qEnvironmentVariable("QX_DATA_BACKEND") == QLatin1String("postgresql"); }

bool ServerTest::overHttp() { return qEnvironmentVariable("QX_DATA_TRANSPORT") == QLatin1String("http"); }

ConnectionTarget ServerTest::serverTarget()
{
    if (!overHttp()) return embeddedTarget(serverDatabase());
    ConnectionTarget target;
    target.protocol = QStringLiteral("http");
    // The port is known only once ServerEnvironment::SetUp has run, which GoogleTest does before
    // the first test.
    target.server = QStringLiteral("127.0.0.1:%1").arg(loopback().port);
    target.alias = QStringLiteral("demo");
    return target;
}

ConnectionTarget ServerTest::embeddedTarget(const QString& path)
{
    ConnectionTarget target;
    target.protocol = QStringLiteral("embedded");
    target.server = path;
    target.alias = QStringLiteral("demo");
    return target;
}

Credentials ServerTest::demoUser()
{
    const DemoOptions options = smallDemo();
    return {options.user, options.password};
}

void ServerTest::SetUp()
{
    // The skip returns before connection_ is created, and GoogleTest then does not run the test's
    // body.
    if (onPostgreSQL() && pgServer().isEmpty()) GTEST_SKIP() << "QX_PG_CONN is not set";
    connection_ = std::make_unique<SDCOMConnection>();
    connection_->SetTarget(serverTarget());
    connection_->SetCredentials(demoUser());
}

std::unique_ptr<SClientDataSet> ServerTest::dataSet(const QString& provider, const QString& name)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->SetName(name);
    ds->ProviderName = provider;
    // The dataset gets a plain pointer, so it must not be used after connection_ is gone.
    ds->SetRemoteServer(connection_.get());
    return ds;
}

std::unique_ptr<SClientDataSet> ServerTest::freeQuery(const QString& sql, const QString& name)
{
    auto ds = dataSet(QStringLiteral("DtsPTemporal"), name);
    ds->SetCommandText(sql);
    return ds;
}

// The handlers capture this, so the counter must stay where it is for as long as the dataset can
// raise events.
EventCounter::EventCounter(TDataSet* dataSet)
{
    dataSet->AfterOpen = [this](TDataSet*) { ++opens; };
    dataSet->AfterScroll = [this](TDataSet*) { ++scrolls; };
}

void ServerEnvironment::SetUp()
{
    if (!ServerTest::overHttp() || (ServerTest::onPostgreSQL() && pgServer().isEmpty())) return;
    HttpServiceOptions options;
    options.database = ServerTest::serverDatabase();
    // Port 0 lets the system pick a free one.
    options.port = 0;
    options.keepAliveSeconds = 1;
    Loopback& l = loopback();
    l.service = std::make_unique<HttpService>(options);
    // Binding comes before the thread starts, so the real port is stored before any test asks for
    // it.
    l.port = l.service->bind();
    l.thread = std::thread([&l] { l.service->run(); });
}

void ServerEnvironment::TearDown()
{
    Loopback& l = loopback();
    // Null when the tests do not go over HTTP.
    if (l.service) {
        // stop() comes first so that run() returns; otherwise join() would wait forever.
        l.service->stop();
        l.thread.join();
        l.service.reset();
    }
    if (pgDatabaseCreated) execOnPgServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabaseName()));
}
