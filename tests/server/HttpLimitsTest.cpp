// The HTTP transport's limits against real sockets on loopback: oversized bodies refused
// without waiting for or holding them, bodies past their cap or the server's memory budget
// refused, a request that no database worker takes by its deadline answered 503, "100
// Continue" for a client that waits, a request that trickles in cut at its deadline, idle kept-alive connections closed,
// connections capped per client address (127.0.0.2 is another address; a trusted proxy's are
// not), wrong passwords slowed down while another user logs in at once, and a thousand
// trickling connections that do not stop a normal client. SQLite only: transport behaviour.
#include "tests/server/ServerFixture.h"

#include "platform/data/wire/Transport.h"
#include "server/Authenticator.h"
#include "tests/server/RawHttp.h"

#include <QRegularExpression>
#include <atomic>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QVector<ParamValue> kCompany{integerParam("codempr", 1)};

std::unique_ptr<AppServer> client(const QString& address)
{
    return openTransport(ConnectionTarget{QStringLiteral("http"), address, QStringLiteral("NOMINA"), 10000});
}

std::string status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string loginBody(const QString& user, const QString& password)
{
    return QStringLiteral(R"({"user":"%1","password":"%2"})").arg(user, password).toStdString();
}

class HttpLimitsTest : public testing::Test {
protected:
    void SetUp() override { db_ = std::make_unique<TestDatabase>(Backend::SQLite); }

    // The test server with a deadline long enough that only the limit under test cuts.
    HttpServiceOptions options(int timeoutSeconds = 30) const
    {
        HttpServiceOptions o = LoopbackServer::testOptions(db_->target());
        o.timeoutSeconds = timeoutSeconds;
        return o;
    }

    bool serves(const LoopbackServer& server, const char* source = "127.0.0.1")
    {
        RawConnection c(server.port(), source);
        return c.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n") && status(c.answer(5s)) == "HTTP/1.1 200 OK";
    }

    std::unique_ptr<TestDatabase> db_;
};

TEST_F(HttpLimitsTest, OversizedBodiesAreRefusedWithoutWaitingForThem)
{
    LoopbackServer server(options());

    // A length over the limit, and no body: the answer comes at once, not after the deadline.
    RawConnection declared(server.port());
    declared.send("POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 900000000\r\n\r\n");
    EXPECT_EQ(status(declared.answer(10s)), "HTTP/1.1 413 Payload Too Large");
    EXPECT_TRUE(declared.closedByServer(10s));

    // Chunks that pass the limit: refused when they pass it, however the chunks are cut.
    RawConnection chunked(server.port());
    chunked.send("POST /v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";  // 1 MiB
    int sent = 0;
    while (sent < 80 && !chunked.readable() && chunked.send(chunk)) ++sent;
    EXPECT_EQ(status(chunked.answer(10s)), "HTTP/1.1 413 Payload Too Large");
    EXPECT_LT(sent, 80) << "the server read 80 MiB of chunks";

    EXPECT_TRUE(serves(server));
}

TEST_F(HttpLimitsTest, BodiesBeyondTheMemoryBudgetAreRefusedWhileSmallOnesPass)
{
    HttpServiceOptions o = options();
    o.bodyBudget = 3u << 20;
    LoopbackServer server(o);
    // Two bodies of 1 MiB being read at once fit (a declared length is held from its first
    // byte); a third declaring 2 MiB does not.
    const std::string head = "POST /v1/records HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n{";
    RawConnection first(server.port()), second(server.port());
    first.send(head);
    second.send(head);
    EXPECT_FALSE(first.readable(200ms));
    RawConnection large(server.port());
    large.send("POST /v1/records HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n{");
    EXPECT_EQ(status(large.answer(10s)), "HTTP/1.1 503 Service Unavailable");
    // Nor chunks that grow past what is left.
    RawConnection chunked(server.port());
    chunked.send("POST /v1/records HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";  // 64 KiB
    for (int i = 0; i < 64 && !chunked.readable() && chunked.send(chunk); ++i) {
    }
    EXPECT_EQ(status(chunked.answer(10s)), "HTTP/1.1 503 Service Unavailable");
    // A normal request still passes, and the held bodies are given back when their requests end.
    EXPECT_TRUE(serves(server));
    // (Without a session they are answered 401 once read, before their body is parsed.)
    first.send(std::string(1048575, ' '));
    EXPECT_EQ(status(first.answer(10s)), "HTTP/1.1 401 Unauthorized");
    RawConnection again(server.port());
    again.send("POST /v1/records HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n" + std::string(2097152, ' '));
    EXPECT_EQ(status(again.answer(10s)), "HTTP/1.1 401 Unauthorized") << "the budget was not given back";
}

// Bodies share the server's memory budget with answers (three quarters of 300 MB here, with the
// bodies' own cap and size limit raised out of the way): a body that would pass it, counted from
// its declared length, is refused at once; one whose parsed form would pass it is refused once
// read; the server serves others meanwhile and has all of it back afterwards.
TEST_F(HttpLimitsTest, BodiesShareTheServersMemoryBudget)
{
    HttpServiceOptions o = options();
    o.bodyLimit = size_t(512) << 20;
    o.bodyBudget = size_t(1) << 30;
    LoopbackServer server(o);
    // The head and the body's first byte, from which the declared length counts.
    const auto head = [](size_t mib) {
        return "POST /v1/records HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(mib << 20) + "\r\n\r\n{";
    };
    RawConnection held(server.port());
    held.send(head(20));
    EXPECT_FALSE(held.readable(200ms));

    RawConnection beyond(server.port());
    beyond.send(head(210));
    const std::string refused = beyond.answer(10s);
    EXPECT_EQ(status(refused), "HTTP/1.1 503 Service Unavailable") << refused;
    EXPECT_NE(refused.find("memoria"), std::string::npos) << refused;
    EXPECT_TRUE(beyond.closedByServer(10s));
    EXPECT_TRUE(serves(server));

    // 20 MiB read and six times that parsed fit beside nothing else (no session: 401).
    held.send(std::string((20u << 20) - 1, ' '));
    EXPECT_EQ(status(held.answer(30s)), "HTTP/1.1 401 Unauthorized");
    // 40 MiB fit as a body, not with its parsed form.
    RawConnection parsedBeyond(server.port());
    parsedBeyond.send(head(40) + std::string((40u << 20) - 1, ' '));
    const std::string unparsed = parsedBeyond.answer(30s);
    EXPECT_EQ(status(unparsed), "HTTP/1.1 503 Service Unavailable") << unparsed;
    EXPECT_NE(unparsed.find("memoria"), std::string::npos) << unparsed;

    // Everything was given back: the 210 MiB now fit.
    RawConnection again(server.port());
    again.send(head(210));
    EXPECT_FALSE(again.readable(500ms)) << again.answer(1s);
    EXPECT_TRUE(serves(server));
}

TEST_F(HttpLimitsTest, ARequestNoWorkerTakesByItsDeadlineGets503)
{
    HttpServiceOptions o = options(2);
    o.dbWorkers = 1;
    LoopbackServer server(o);
    // A login whose deadline runs from its first byte, sent now; the rest of it comes later.
    RawConnection waiting(server.port());
    const std::string login = post("/v1/login", loginBody(kTestUser, kTestPassword));
    waiting.send(login.substr(0, 20));
    std::this_thread::sleep_for(300ms);
    // The one worker busy with a long free query (some 40 million rows) until its own request's
    // deadline, 300 ms after the login's...
    std::thread busy([&] {
        try {
            client(server.address())
                ->getRecords({kTestUser, kTestPassword}, QStringLiteral("DtsPNmContr"),
                             QStringLiteral("SELECT count(*) AS n FROM nm_baspr a, nm_baspr b, nm_baspr c "
                                            "WHERE c.rowid <= 10 AND a.val_base + c.nro_cont < b.val_base"),
                             {});
        } catch (const AppServerError&) {
        }
    });
    std::this_thread::sleep_for(500ms);
    // ...so the login, whole now and waiting for it, is answered at its deadline, not held.
    const auto started = Clock::now();
    waiting.send(login.substr(20));
    const std::string answer = waiting.answer(20s);
    EXPECT_EQ(status(answer), "HTTP/1.1 503 Service Unavailable") << answer;
    EXPECT_NE(answer.find("ocupado"), std::string::npos) << answer;
    EXPECT_LT(Clock::now() - started, 10s);
    busy.join();
}

TEST_F(HttpLimitsTest, AClientThatWaitsForContinueGetsItAndThenItsAnswer)
{
    LoopbackServer server(options());
    RawConnection c(server.port());
    const std::string body = loginBody(kTestUser, kTestPassword);
    c.send("POST /v1/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(c.readable(5s)) << "no 100 Continue: the client would wait before sending its body";
    EXPECT_EQ(c.answer(500ms).rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
    c.send(body);
    EXPECT_EQ(status(c.answer(10s)), "HTTP/1.1 200 OK");
}

TEST_F(HttpLimitsTest, ARequestTricklingInIsCutAtItsDeadline)
{
    LoopbackServer server(options(2));
    RawConnection slow(server.port());
    const std::string request = post("/v1/login", loginBody(kTestUser, kTestPassword));
    // One byte every 250 ms would take half a minute; the 2 s deadline is not renewed by each byte.
    size_t sent = 0;
    bool closed = false;
    while (sent < 40 && !closed) {
        if (!slow.send(request.substr(sent++, 1))) break;
        closed = slow.closedByServer(250ms);
    }
    EXPECT_TRUE(closed || sent < 40) << "the server kept reading for " << sent << " bytes";
    EXPECT_LT(sent, 30u);

    // A kept-alive connection left idle is closed after the keep-alive time (1 s here).
    RawConnection idle(server.port());
    idle.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status(idle.answer(5s)), "HTTP/1.1 200 OK");
    EXPECT_TRUE(idle.closedByServer(10s));
}

TEST_F(HttpLimitsTest, ConnectionsAreCappedPerClientAddress)
{
    HttpServiceOptions o = options();
    o.maxConnectionsPerAddress = 3;
    LoopbackServer server(o);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));

    RawConnection fourth(server.port());
    EXPECT_TRUE(fourth.closedByServer(5s)) << "a fourth connection from the same address stayed open";
    EXPECT_TRUE(serves(server, "127.0.0.2")) << "another address is not affected";

    held.pop_back();
    bool servedAgain = false;  // once the server has seen the close
    for (int i = 0; i < 50 && !servedAgain; ++i) {
        servedAgain = serves(server);
        if (!servedAgain) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(servedAgain);

    // A trusted proxy's connections are many clients': not capped per address.
    o.trustedProxies = {"127.0.0.1"};
    LoopbackServer behindProxy(o);
    std::vector<std::unique_ptr<RawConnection>> fromProxy;
    for (int i = 0; i < 5; ++i) fromProxy.push_back(std::make_unique<RawConnection>(behindProxy.port()));
    EXPECT_TRUE(serves(behindProxy));
}

TEST_F(HttpLimitsTest, WrongPasswordsSlowDownWhileAnotherUserLogsInAtOnce)
{
    setUser(db_->owner(), QStringLiteral("otro"), QStringLiteral("otra clave 9"), QStringLiteral("U"));
    LoopbackServer server(options());

    // Six guessers at once on one name for three seconds.
    std::atomic<int> checked{0}, refused{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 6; ++i)
        guessers.emplace_back([&, i] {
            for (int n = 0; !stop; ++n) {
                const std::string s = status(rawExchange(server.port(), post("/v1/login", loginBody(kTestUser, QStringLiteral("mala %1 %2").arg(i).arg(n)))));
                if (s.rfind("HTTP/1.1 401", 0) == 0) {
                    ++checked;
                } else if (s.rfind("HTTP/1.1 429", 0) == 0) {
                    ++refused;
                    std::this_thread::sleep_for(10ms);
                } else {
                    ADD_FAILURE() << s;
                }
            }
        });
    std::this_thread::sleep_for(1500ms);

    // Meanwhile another user, from another address, with the right password.
    RawConnection other(server.port(), "127.0.0.2");
    const auto started = Clock::now();
    other.send(post("/v1/login", loginBody(QStringLiteral("otro"), QStringLiteral("otra clave 9"))));
    const std::string answer = other.answer(10s);
    const auto took = Clock::now() - started;
    EXPECT_EQ(status(answer), "HTTP/1.1 200 OK") << answer;
    // It may wait for one guesser's check (one check runs at a time within the memory budget),
    // never for the guesser's delays, which are seconds by now.
    EXPECT_LT(took, 2s) << "another user's login waited on the guesser's throttling";

    std::this_thread::sleep_for(1500ms);
    stop = true;
    for (std::thread& t : guessers) t.join();
    // Unthrottled, six guessers check hundreds of passwords in three seconds.
    EXPECT_LE(checked.load(), 15) << "refused unchecked: " << refused.load();
    EXPECT_GT(refused.load(), 0);

    // No lock-out: once the guessing stops, the guessed user's right password gets in.
    auto app = client(server.address());
    bool loggedIn = false;
    for (int i = 0; i < 10 && !loggedIn; ++i) {
        try {
            loggedIn = app->getRecords({kTestUser, kTestPassword}, "DtsPNmParco", {}, kCompany).rows.size() == 1;
        } catch (const AppServerError& e) {
            EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable)) << e.Message.toStdString();
            std::this_thread::sleep_for(1s);
        }
    }
    EXPECT_TRUE(loggedIn);
}

TEST_F(HttpLimitsTest, AThousandTricklingConnectionsDoNotStopANormalClient)
{
    constexpr int kSlow = 1000;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2 * kSlow + 200) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2 * kSlow + 200);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 2 * kSlow + 200) GTEST_SKIP() << "this system allows " << limit.rlim_cur << " descriptors";

    HttpServiceOptions o = options(10);
    o.maxConnectionsPerAddress = 0;
    LoopbackServer server(o);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(slow.back()->connected()) << i;
    }

    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const std::string head = "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
        for (size_t at = 0; !stop; at = (at + 1) % head.size()) {
            for (auto& c : slow) c->send(head.substr(at, 1));
            std::this_thread::sleep_for(100ms);
        }
    });

    auto app = client(server.address());
    int answered = 0;
    const auto until = Clock::now() + 4s;
    while (Clock::now() < until) {
        EXPECT_EQ(app->getRecords({kTestUser, kTestPassword}, "DtsPNmParco", {}, kCompany).rows.size(), 1);
        ++answered;
    }
    stop = true;
    trickle.join();
    EXPECT_GT(answered, 10);
}

}  // namespace
