// The server tests' fixture: every test body runs once per database (SQLite always, PostgreSQL
// when QX_PG_CONN names a server) and once per transport (the in-process server, and
// qnmrprce-server's HTTP service on a free loopback port reached by the HTTP client). Each test
// gets a database of its own filled with a small demo data set, so tests run in any order and
// in parallel.
#pragma once

#include "platform/data/wire/AppServer.h"
#include "server/DatabaseTarget.h"
#include "server/HttpService.h"
#include "server/demo/DemoData.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

enum class TransportKind { Embedded, Http };

struct ServerCase {
    Backend backend;
    TransportKind transport;
};

std::string serverCaseName(const testing::TestParamInfo<ServerCase>& info);
void PrintTo(const ServerCase& c, std::ostream* os);  // for test names and failure messages
void PrintTo(Backend backend, std::ostream* os);
// The four cases, for INSTANTIATE_TEST_SUITE_P.
testing::internal::ParamGenerator<ServerCase> allServerCases();
// The two databases with the in-process server, for tests that need no network.
testing::internal::ParamGenerator<ServerCase> embeddedServerCases();

inline const QString kTestUser = QStringLiteral("prueba");
inline const QString kTestPassword = QStringLiteral("clave de prueba 7");

// A database of its own for one test: a SQLite file in a temporary folder, or a PostgreSQL
// database created on the QX_PG_CONN server and dropped afterwards. Built with the demo data
// (DemoOptions as given; the test user and password).
class TestDatabase {
public:
    static bool available(Backend backend);  // PostgreSQL: QX_PG_CONN is set
    static DemoOptions smallDemo();          // 40 contracts, three months of 2024

    // Without options the database is left empty, without the schema.
    explicit TestDatabase(Backend backend, std::optional<DemoOptions> options = smallDemo());
    ~TestDatabase();

    const QString& target() const { return target_; }  // for LocalAppServer and the embedded transport
    SqlConnection& owner() { return *owner_; }
    int count(const QString& sql);  // the first column of the first row of a query, as a number

private:
    Backend backend_;
    QString target_;
    QString pgName_;
    std::unique_ptr<QTemporaryDir> tempDir_;
    std::unique_ptr<SqlConnection> owner_;
};

// The HTTP service on a loopback port in a thread of its own; stop() and start() again keep the
// port, so a client can see the server go away and come back.
class LoopbackServer {
public:
    // A deadline of 10 s (it bounds a request's work too: long enough for a test's largest batch on
    // a loaded machine; tests of the deadline set their own), keep-alive 1 s and a few database
    // workers: a test has few clients.
    static HttpServiceOptions testOptions(const QString& database);

    explicit LoopbackServer(const QString& database, int port = 0);
    explicit LoopbackServer(const HttpServiceOptions& options);
    ~LoopbackServer();
    int port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    void stop();
    void start();
    // The service's shutdown (HttpService::shutdown); returns what its run() returned, once the
    // service is destroyed (its read runs ended).
    bool shutdown(std::chrono::milliseconds grace);

private:
    HttpServiceOptions options_;
    int port_;
    std::unique_ptr<HttpService> service_;
    std::thread thread_;
    bool ranClean_ = true;
};

class ServerTest : public testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new client of the server under test, through the case's transport; over HTTP it gives
    // up on an answer after timeout.
    std::unique_ptr<AppServer> connect(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    AppServer& server() { return *client_; }
    TestDatabase& database() { return *db_; }
    bool overHttp() const { return GetParam().transport == TransportKind::Http; }
    LoopbackServer& loopback() { return *loopback_; }

    Packet records(const QString& provider, const QVector<ParamValue>& params = {}, const QString& commandText = {});
    Credentials who() const { return {kTestUser, kTestPassword}; }

private:
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<LoopbackServer> loopback_;
    std::unique_ptr<AppServer> client_;
};

// Parameter helpers.
ParamValue smallintParam(const QString& name, int value);
ParamValue integerParam(const QString& name, int value);
ParamValue floatParam(const QString& name, double value);
ParamValue stringParam(const QString& name, const QString& value);
ParamValue dateParam(const QString& name, int year, int month, int day);

// Raw HTTP on 127.0.0.1:port, for tests of sessions across servers: the token a login of
// user answers (empty when refused), and the status of a request with a token (-1: no answer;
// /v1/records asks for DtsPError, other routes send {}), its body into answer when given.
std::string httpLogin(int port, const QString& user, const QString& password);
int httpStatus(int port, const char* path, const std::string& token, std::string* answer = nullptr);

// What the server's memory budget holds (AnswerCharge::budgetInUse) once it is back to nothing,
// or after two seconds: the HTTP service gives an answer's share back when its write completes,
// a moment after the client has read it.
qint64 budgetInUseOnceSent();

// The value of a packet's field in a row, by field name.
const Variant& valueOf(const Packet& packet, int row, const QString& field);
