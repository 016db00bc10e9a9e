// The HTTP service and its client: malformed requests get a clear 4xx and the server stays up;
// a stopped server, a wrong address and an untrusted certificate each give one message naming
// what failed, and the client works again once the server is back; the qnmrprce-server
// executable serves and stops on SIGTERM. Transport behaviour, so SQLite only.
#include "tests/server/ServerFixture.h"

#include "platform/data/wire/Transport.h"
#include "server/HttpService.h"
#include "tests/server/RawHttp.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <future>
#include <memory>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace {

// Opens a transport to the NOMINA target with a limit of 5000. A malformed address throws here,
// before any request, while a well-formed one with no server behind it still gives a client that
// fails only on its first call; the tests below rely on both.
std::unique_ptr<AppServer> client(const QString& protocol, const QString& address)
{
    ConnectionTarget target{protocol, address, QStringLiteral("NOMINA"), 5000};
    return openTransport(target);
}

// Parameters of the read that the tests repeat. They expect exactly one row for it, so a size of 1
// stands for a whole round trip: connection, login, query and decoded answer.
const QVector<ParamValue> kCompany{integerParam("codempr", 1)};

// Writes a self-signed certificate for 127.0.0.1 (its name and its subjectAltName), valid for
// two days, and its key, as PEM files; false when OpenSSL fails. Made in process, not by the
// openssl command: a child that QProcess starts (a clone sharing this process's memory) leaves
// ThreadSanitizer's lock history of this process wrong, and it reports races that are not there.
bool writeSelfSignedCertificate(const QString& certFile, const QString& keyFile)
{
    // Both objects carry their OpenSSL free function as deleter, so each early return below
    // releases them.
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    const std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) return false;
    // X.509 counts versions from zero, so 2 means version 3, the first that may carry extensions
    // such as the subjectAltName added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // The offsets are in seconds from now: 0 for the start and 2 * 24 * 3600 = 172800, two days,
    // for the end.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate its own authority: a
    // client can be given this very file as its CA file.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    // The "IP:" prefix makes an address entry and not a DNS name, which is what a client checks
    // when it connects to a literal IP address. The extension belongs to this function:
    // X509_add_ext stores a copy, so it is freed right after.
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    if (!altName) return false;
    X509_add_ext(cert.get(), altName, -1);
    X509_EXTENSION_free(altName);
    // Signing comes last because the signature covers all the fields and extensions set above; a
    // later change would invalidate it. X509_sign returns the signature's length, and 0 on
    // failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
    // Opens the file and hands it to the given PEM writer; a file that cannot be opened gives
    // false without calling the writer. The BIO's deleter closes the file when the lambda returns,
    // so the content is on disk before anyone reads it.
    const auto write = [](const QString& file, const auto& pem) {
        const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(QFile::encodeName(file).constData(), "w"), BIO_free);
        return out && pem(out.get()) == 1;
    };
    // The key is written only if the certificate was. It has no cipher and no passphrase, so a
    // server can load it unattended.
    return write(certFile, [&](BIO* out) { return PEM_write_bio_X509(out, cert.get()); }) &&
           write(keyFile, [&](BIO* out) { return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

// Gives each test a fresh SQLite database. The servers are locals of the test bodies, so they are
// destroyed before db_ and never outlive the database they use.
class HttpTest : public testing::Test {
protected:
    void SetUp() override { db_ = std::make_unique<TestDatabase>(Backend::SQLite); }
    Credentials who() const { return {kTestUser, kTestPassword}; }
    std::unique_ptr<TestDatabase> db_;
};

TEST_F(HttpTest, MalformedRequestsGetA4xxAndTheServerStaysUp)
{
    LoopbackServer server(db_->target());
    const std::string login = rawExchange(server.port(), post("/v1/login", R"({"user":"prueba","password":"clave de prueba 7"})"));
    // The token is taken from the raw login answer as lower-case hex digits. The header built from
    // it ends in its own CRLF because post() takes extra headers as raw text.
    const auto session = QRegularExpression("\"session\":\"([0-9a-f]+)\"").match(QString::fromStdString(login));
    ASSERT_TRUE(session.hasMatch()) << login;
    const std::string bearer = "Authorization: Bearer " + session.captured(1).toStdString() + "\r\n";
    // One raw request and what its answer must show: status is a prefix of the answer, kind a text
    // found anywhere in it.
    struct Case {
        const char* name;
        std::string request;
        const char* status;
        const char* kind;
    };
    // Rows with the bearer header get past the session check, so their error comes from the body;
    // those without it must fail on the session even when the body is not JSON. The oversized body
    // is only announced, never sent, so the 413 has to come from the head alone. Some values sit
    // just past a limit: 17000 bytes of padding exceed 16 KiB (16384), and 64 arrays inside the
    // outer object make 65 levels. 1e10 fits neither a smallint nor a 32-bit integer.
    const Case cases[] = {
        {"garbage request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400", "BadRequest"},
        {"unknown route", "GET /v1/nada HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 404", "NotFound"},
        {"body that is not JSON", post("/v1/login", "{no json"), "HTTP/1.1 400", "BadRequest"},
        {"JSON that is not an object", post("/v1/login", "[1,2]"), "HTTP/1.1 400", "BadRequest"},
        {"login without password", post("/v1/login", R"({"user":"prueba"})"), "HTTP/1.1 400", "BadRequest"},
        {"wrong password", post("/v1/login", R"({"user":"prueba","password":"no"})"), "HTTP/1.1 401", "Unauthorized"},
        {"records without a session", post("/v1/records", R"({"provider":"DtsPNmParco"})"), "HTTP/1.1 401", "SessionExpired"},
        {"records with a made-up session", post("/v1/records", R"({"provider":"DtsPNmParco"})", "Authorization: Bearer 00ff\r\n"),
         "HTTP/1.1 401", "SessionExpired"},
        // The session comes before the body: nobody without one has a body read.
        {"records, no session, no JSON", post("/v1/records", "{no json"), "HTTP/1.1 401", "SessionExpired"},
        {"invoke, no session, no JSON", post("/v1/invoke", "{no json"), "HTTP/1.1 401", "SessionExpired"},
        {"batch, no session, no JSON", post("/v1/batch", "{no json"), "HTTP/1.1 401", "SessionExpired"},
        {"run begin, no session, no JSON", post("/v1/runs/begin", "{no json"), "HTTP/1.1 401", "SessionExpired"},
        {"run end, no session, no JSON", post("/v1/runs/end", "{no json"), "HTTP/1.1 401", "SessionExpired"},
        {"run cancel, no session, no JSON", post("/v1/runs/cancel", "{no json"), "HTTP/1.1 401", "SessionExpired"},
        {"records without a provider", post("/v1/records", R"({"params":[]})", bearer), "HTTP/1.1 400", "BadRequest"},
        {"parameters that are not a list", post("/v1/records", R"({"provider":"DtsPNmParco","params":7})", bearer), "HTTP/1.1 400",
         "BadRequest"},
        {"a variant of no known kind", post("/v1/invoke", R"({"method":"PNmDiasTrabajados","args":[{"t":999}]})", bearer),
         "HTTP/1.1 400", "BadRequest"},
        {"an integer out of range", post("/v1/records", R"({"provider":"DtsPNmParco","params":[{"name":"codempr","type":"smallint","value":{"t":2,"v":1e10}}]})", bearer),
         "HTTP/1.1 400", "BadRequest"},
        {"unknown method", post("/v1/invoke", R"({"method":"Borrar","args":[]})", bearer), "HTTP/1.1 404", "NotFound"},
        {"body larger than allowed", "POST /v1/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 900000000\r\n\r\n",
         "HTTP/1.1 413", "BadRequest"},
        {"negative length", "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400", "BadRequest"},
        {"length that is not a number", "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1e3\r\n\r\n", "HTTP/1.1 400", "BadRequest"},
        {"two different lengths", "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         "HTTP/1.1 400", "BadRequest"},
        {"length beside chunked", "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}",
         "HTTP/1.1 400", "BadRequest"},
        {"a transfer coding other than chunked", "POST /v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
         "HTTP/1.1 400", "BadRequest"},
        {"a bad chunk size", "POST /v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
         "HTTP/1.1 400", "BadRequest"},
        {"a head over 16 KiB", "GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(17000, 'a') + "\r\n\r\n", "HTTP/1.1 400",
         "BadRequest"},
        {"65 levels of nesting", post("/v1/records", R"({"provider":"DtsPNmParco","x":)" + std::string(64, '[') + std::string(64, ']') + "}", bearer),
         "HTTP/1.1 400", "BadRequest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = rawExchange(server.port(), c.request);
        // rfind with position 0 can match only at the start, so this is a "starts with" test; an
        // empty answer gives npos and fails.
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
        EXPECT_NE(answer.find(c.kind), std::string::npos) << answer;
        // Looks for the quoted password of the "wrong password" row. It runs on every row, so no
        // other answer may contain that quoted text either.
        EXPECT_EQ(answer.find("\"no\""), std::string::npos) << "the password came back: " << answer;
    }
    // The same server instance, after all the bad requests, must still log in a normal client and
    // answer it.
    auto app = client("http", server.address());
    EXPECT_EQ(app->getRecords(who(), "DtsPNmParco", {}, kCompany).rows.size(), 1);
}

// A server that restarts under the client (an instance replaced behind a load balancer): a read,
// safe to repeat, goes again once the server listens, within the client's short repeats; a call
// of a method no read run named as reusable is never sent twice.
TEST_F(HttpTest, ARestartUnderTheClientIsRiddenOutByReadsAndNeverRepeatsOtherCalls)
{
    LoopbackServer server(db_->target());
    auto app = client("http", server.address());
    // A first read before any restart, so the client has already worked with the server that is
    // about to go away.
    ASSERT_EQ(app->getRecords(who(), "DtsPNmParco", {}, kCompany).rows.size(), 1);
    for (const bool safeToRepeat : {true, false}) {
        SCOPED_TRACE(safeToRepeat ? "a read" : "a method call");
        server.stop();
        // Restarts the server from another thread after 50 ms, while this thread is already making
        // its call. The call therefore normally meets a stopped server first and can succeed only
        // by trying again.
        auto back = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            server.start();
        });
        bool answered = true;
        try {
            if (safeToRepeat) {
                EXPECT_EQ(app->getRecords(who(), "DtsPNmParco", {}, kCompany).rows.size(), 1);
            } else {
                // The arguments only need to form a call that is not known to be repeatable; its
                // result is not looked at, only whether it threw.
                QVector<Variant> args{Variant::array({Variant(QStringLiteral("RErAZeVa"))}), Variant(kTestUser + " " + kTestPassword + " 1U"),
                                      Variant("U"), Variant(kTestUser.toUpper()), Variant()};
                app->invoke(who(), "BuscarPathProgramaArreglo", args);
            }
        } catch (const AppServerError& e) {
            answered = false;
            // The kinds are compared as int so that a failure prints readable numbers.
            EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable)) << e.Message.toStdString();
        }
        // Waits until the server has started again, so that the next round's stop(), or the
        // server's destruction, cannot overlap with start(). It also rethrows an exception from
        // that thread.
        back.get();
        // The read must have been answered and the method call must have failed, although the
        // server was back shortly after.
        EXPECT_EQ(answered, safeToRepeat);
    }
}

TEST_F(HttpTest, StoppedServerAndWrongAddressNameWhatFailedAndTheClientRecovers)
{
    LoopbackServer server(db_->target());
    auto app = client("http", server.address());
    ASSERT_EQ(app->getRecords(who(), "DtsPNmParco", {}, kCompany).rows.size(), 1);

    server.stop();
    try {
        app->getRecords(who(), "DtsPNmParco", {}, kCompany);
        ADD_FAILURE() << "a stopped server answered";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
        EXPECT_TRUE(e.Message.contains(server.address())) << e.Message.toStdString();
        EXPECT_TRUE(e.Message.contains(QStringLiteral("conexión"))) << "read as UTF-8: " << e.Message.toStdString();
        EXPECT_FALSE(e.Message.contains(kTestPassword));
    }
    // Back on the same port, with its sessions forgotten: the same client logs in again.
    server.start();
    EXPECT_EQ(app->getRecords(who(), "DtsPNmParco", {}, kCompany).rows.size(), 1);

    // The port is noted while the server still holds it, then the server is stopped: a well-formed
    // address where this test no longer listens.
    const int freePort = server.port();
    server.stop();
    auto nowhere = client("http", QStringLiteral("127.0.0.1:%1").arg(freePort));
    try {
        nowhere->getRecords(who(), "DtsPNmParco", {}, kCompany);
        ADD_FAILURE() << "nobody should answer";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
        EXPECT_TRUE(e.Message.contains(QStringLiteral("127.0.0.1:%1").arg(freePort))) << e.Message.toStdString();
    }
    // In turn: no port, port 0, a port above 65535, no host, and a URL where host:port is
    // expected. Each must be refused while the client is being opened, as BadRequest and not
    // Unavailable, since no connection is tried.
    for (const char* address : {"localhost", "localhost:0", "localhost:99999", ":8710", "http://localhost:8710"}) {
        try {
            client("http", QString::fromLatin1(address));
            ADD_FAILURE() << address << " was accepted";
        } catch (const AppServerError& e) {
            EXPECT_EQ(int(e.kind), int(AppServerErrorKind::BadRequest));
            EXPECT_TRUE(e.Message.contains(QLatin1String(address))) << e.Message.toStdString();
        }
    }
}

TEST_F(HttpTest, TlsWithATrustedCertificateOnly)
{
    QTemporaryDir dir;
    const QString cert = dir.filePath("server.crt"), key = dir.filePath("server.key");
    ASSERT_TRUE(writeSelfSignedCertificate(cert, key));

    HttpServiceOptions options;
    options.database = db_->target();
    // Port 0 lets the system choose a free one; bind() returns the number, which the client
    // address needs.
    options.port = 0;
    options.certFile = cert;
    options.keyFile = key;
    options.keepAliveSeconds = 1;
    HttpService service(options);
    const int port = service.bind();
    // run() occupies its thread until stop() is called. From here to the join the checks are
    // EXPECTs, which do not return: leaving the test with the thread still joinable would end the
    // whole process.
    std::thread thread([&] { service.run(); });
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);

    // Clears a value inherited from the environment, which could otherwise change what the first
    // half tests.
    qunsetenv("QX_TLS_CA_FILE");
    try {
        client("https", address)->getRecords(who(), "DtsPNmParco", {}, kCompany);
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
        EXPECT_TRUE(e.Message.contains(address)) << e.Message.toStdString();
    }
    // Names the self-signed certificate as the authority to trust, before a new client is opened.
    // The variable belongs to the whole process, so it is unset again afterwards and does not
    // reach later tests.
    qputenv("QX_TLS_CA_FILE", cert.toLocal8Bit());
    auto app = client("https", address);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(app->getRecords(who(), "DtsPNmParco", {}, kCompany).rows.size(), 1);
    qunsetenv("QX_TLS_CA_FILE");

    service.stop();
    thread.join();
}

TEST_F(HttpTest, ExecutableServesAndStopsOnSigterm)
{
    QProcess server;
    // Keeps standard output, where the banner with the port arrives, apart from standard error,
    // which is searched as the log at the end.
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral(QNMRPRCE_SERVER_EXE), {"--database", db_->target(), "--listen", "127.0.0.1:0", "--keep-alive", "1"});
    ASSERT_TRUE(server.waitForStarted(5000));
    // A pipe may deliver the banner in pieces, so output is collected until a whole line is there.
    // The loop also ends when nothing arrives for 10 seconds or the process exits; the match below
    // then fails and prints what was received.
    QByteArray banner;
    while (!banner.contains('\n') && server.waitForReadyRead(10000)) banner += server.readAllStandardOutput();
    const auto m = QRegularExpression("http://127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(banner));
    ASSERT_TRUE(m.hasMatch()) << banner.toStdString() << server.readAllStandardError().toStdString();

    auto app = client("http", "127.0.0.1:" + m.captured(1));
    EXPECT_EQ(app->getRecords(who(), "DtsPNmParco", {}, kCompany).rows.size(), 1);
    // Besides checking the refusal, this sends a wrong password through the server, so the log
    // search at the end covers a failed login as well as a good one.
    EXPECT_THROW(app->getRecords({kTestUser, "mala"}, "DtsPNmParco", {}, kCompany), AppServerError);

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so NormalExit with
    // code 0 shows that the signal was handled and the program left by itself.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // Read after the process has ended, so it includes what was logged while stopping.
    const QByteArray log = server.readAllStandardError();
    EXPECT_FALSE(log.contains(kTestPassword.toUtf8())) << log.toStdString();
    EXPECT_FALSE(log.contains("mala")) << log.toStdString();
}

}  // namespace
