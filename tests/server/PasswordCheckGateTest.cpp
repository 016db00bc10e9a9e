// Password checks within their share of the memory budget: the gate never lets more checks run
// than fit (one always may, however large), reads each hash's own memory cost, and a burst of
// concurrent right and wrong logins over HTTP is all answered rightly, with hashes of another
// strength still verifying, while the server's checks at once never pass the bound.
#include "tests/server/ServerFixture.h"

#include "server/Authenticator.h"
#include "server/PasswordCheckGate.h"
#include "tests/server/RawHttp.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <atomic>
#include <sodium.h>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMiB = 1 << 20;

TEST(PasswordCheckGateTest, ReadsEachHashsMemoryCost)
{
    const struct {
        const char* hash;
        qint64 bytes;
    } cases[] = {
        {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaA", 64 * kMiB},
        {"$argon2id$v=19$m=262144,t=3,p=1$c2FsdHNhbHRzYWx0$aGFzaA", 256 * kMiB},
        {"$argon2i$v=19$m=32768,t=4,p=1$c2FsdHNhbHRzYWx0$aGFzaA", 32 * kMiB},
        {"not a hash", PasswordCheckGate::defaultCheckMemory()},
        {"", PasswordCheckGate::defaultCheckMemory()},
    };
    for (const auto& c : cases) EXPECT_EQ(PasswordCheckGate::memoryOf(c.hash), c.bytes) << c.hash;
    EXPECT_EQ(PasswordCheckGate::defaultCheckMemory(), 64 * kMiB);
}

TEST(PasswordCheckGateTest, RunsNoMoreChecksThanFitAndOneLargerThanAllAlone)
{
    PasswordCheckGate gate(3 * 64 * kMiB);
    EXPECT_EQ(gate.slots(), 3);
    EXPECT_EQ(PasswordCheckGate(10 * kMiB).slots(), 1);

    std::atomic<int> worst{0}, done{0};
    std::atomic<bool> largeAlone{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < 24; ++i)
        threads.emplace_back([&, i] {
            const bool large = i % 8 == 5;  // more than the whole capacity
            const PasswordCheckGate::Slot slot(gate, large ? 500 * kMiB : 64 * kMiB);
            const int now = gate.running();
            int seen = worst.load();
            while (now > seen && !worst.compare_exchange_weak(seen, now)) {
            }
            if (large && now != 1) largeAlone = false;
            std::this_thread::sleep_for(2ms);  // lets others pile up at the gate
            ++done;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(done.load(), 24);
    EXPECT_LE(worst.load(), 3);
    EXPECT_LE(gate.peak(), 3);
    EXPECT_TRUE(largeAlone.load());
    EXPECT_EQ(gate.running(), 0);
}

std::string loginBody(const QString& user, const QString& password)
{
    return QStringLiteral(R"({"user":"%1","password":"%2"})").arg(user, password).toStdString();
}

TEST(PasswordCheckBurstTest, ConcurrentLoginsAreAllAnsweredWithinTheBound)
{
    TestDatabase db(Backend::SQLite);
    setUser(db.owner(), QStringLiteral("ana"), QStringLiteral("clave de ana 1"), QStringLiteral("U"));
    // A user whose hash was stored at another strength (less memory, more passes).
    char older[crypto_pwhash_STRBYTES];
    const char olderPassword[] = "clave antigua 2";
    ASSERT_EQ(crypto_pwhash_str(older, olderPassword, sizeof olderPassword - 1, 3, 32 * kMiB), 0);
    QSqlQuery insert(db.owner().db());
    insert.prepare(QStringLiteral("INSERT INTO sg_usuar (cod_usua, pwd_hash, tip_usua) VALUES ('luis', ?, 'U')"));
    insert.addBindValue(QString::fromLatin1(older));
    ASSERT_TRUE(insert.exec());

    HttpServiceOptions o = LoopbackServer::testOptions(db.target());
    o.timeoutSeconds = 60;
    o.dbWorkers = 8;
    o.throttle.freeUserFailures = o.throttle.freeAddressFailures = 1000;  // the gate is under test here
    LoopbackServer server(o);
    const quint64 checksBefore = PasswordCheckGate::shared().checks();

    struct Login {
        QString user, password;
        const char* status;
    };
    const Login kinds[] = {
        {kTestUser, kTestPassword, "HTTP/1.1 200"},
        {QStringLiteral("ana"), QStringLiteral("clave de ana 1"), "HTTP/1.1 200"},
        {QStringLiteral("luis"), QString::fromLatin1(olderPassword), "HTTP/1.1 200"},
        {kTestUser, QStringLiteral("equivocada"), "HTTP/1.1 401"},
        {QStringLiteral("luis"), QStringLiteral("clave antigua"), "HTTP/1.1 401"},
        {QStringLiteral("nadie"), QStringLiteral("cualquiera"), "HTTP/1.1 401"},
    };
    constexpr int kLogins = 64;
    std::vector<std::string> answers(kLogins);
    std::vector<std::thread> clients;
    for (int i = 0; i < kLogins; ++i)
        clients.emplace_back([&, i] {
            const Login& l = kinds[i % std::size(kinds)];
            const std::string source = "127.0.0." + std::to_string(1 + i % 16);
            RawConnection c(server.port(), source.c_str());
            // A different wrong password each time, so no check is answered from the verified cache.
            const QString password = QString(l.status).endsWith(QLatin1String("401")) ? l.password + QString::number(i) : l.password;
            if (c.send(post("/v1/login", loginBody(l.user, password)))) answers[size_t(i)] = c.answer(60s);
        });
    for (std::thread& t : clients) t.join();

    for (int i = 0; i < kLogins; ++i) {
        const Login& l = kinds[i % std::size(kinds)];
        EXPECT_EQ(answers[size_t(i)].rfind(l.status, 0), 0u) << l.user.toStdString() << ": " << answers[size_t(i)].substr(0, 200);
    }
    const PasswordCheckGate& gate = PasswordCheckGate::shared();
    EXPECT_GE(gate.checks() - checksBefore, quint64(kLogins) / 2) << "the wrong logins' checks went past the gate";
    EXPECT_LE(gate.peak(), gate.slots());
    EXPECT_EQ(gate.running(), 0);
}

TEST(PasswordCheckBurstTest, WaitingLoginsHoldNoWorkerAndPastTheirDeadlineGet503)
{
    TestDatabase db(Backend::SQLite);
    HttpServiceOptions o = LoopbackServer::testOptions(db.target());
    o.timeoutSeconds = 1;  // shorter than the burst's checks take one after another
    o.dbWorkers = 4;
    o.throttle.freeUserFailures = o.throttle.freeAddressFailures = 1000;
    LoopbackServer server(o);
    const std::string login = rawExchange(server.port(), post("/v1/login", loginBody(kTestUser, kTestPassword)));
    const auto session = QRegularExpression("\"session\":\"([0-9a-f]+)\"").match(QString::fromStdString(login));
    ASSERT_TRUE(session.hasMatch()) << login;

    // 48 clients send wrong logins one after another, so logins keep waiting all along.
    std::atomic<bool> stop{false};
    std::atomic<int> checked{0}, busy{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 48; ++i)
        clients.emplace_back([&, i] {
            const std::string source = "127.0.0." + std::to_string(1 + i % 16);
            for (int n = 0; !stop; ++n) {
                RawConnection c(server.port(), source.c_str());
                if (!c.send(post("/v1/login", loginBody(QStringLiteral("u%1").arg(i), QStringLiteral("mala %1").arg(n))))) continue;
                const std::string a = c.answer(10s);
                if (a.rfind("HTTP/1.1 401", 0) == 0) ++checked;
                else if (a.rfind("HTTP/1.1 503", 0) == 0 && a.find("Unavailable") != std::string::npos) ++busy;
                else ADD_FAILURE() << a.substr(0, 300);
            }
        });
    // Meanwhile the logged-in user's requests find a free worker (as many runs as one user may hold).
    std::this_thread::sleep_for(1500ms);
    const std::string bearer = "Authorization: Bearer " + session.captured(1).toStdString() + "\r\n";
    std::vector<std::string> runs;
    for (int i = 0; i < o.runLimits.maxRunsPerUser; ++i) runs.push_back(rawExchange(server.port(), post("/v1/runs/begin", "{}", bearer)));
    stop = true;
    for (std::thread& t : clients) t.join();

    for (const std::string& run : runs) EXPECT_EQ(run.rfind("HTTP/1.1 200", 0), 0u) << run.substr(0, 300);
    EXPECT_GT(checked.load(), 0);
    EXPECT_GT(busy.load(), 0) << "every check fit in its deadline: the logins did not wait";
}

}  // namespace
