// Every request's work has a bound, on a real qnmrprce-server over loopback with one database
// worker: a batch of 10,000 calls that would run for many minutes (help lookups over a help
// table of a million rows, and worked days over the whole calendar) is answered 504 at its
// request's deadline (--timeout 2), and, when its client closes the connection instead, its
// work stops within a second or two: the one worker then answers the next request at once.
// Before, such a batch held its worker for its whole length after its client had gone.
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "tests/server/RawHttp.h"
#include "tests/server/ServerFixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The batch: 5,000 help lookups, each reading the whole help table, between 5,000 worked-days
// calls over 0001-01-01 .. 9999-12-31.
std::string longBatchBody()
{
    const std::string lookup =
        R"({"method":"BuscarPathProgramaArreglo","args":[{"t":8204,"v":[{"t":258,"v":"\"P7\""}]},{"t":258,"v":""},{"t":0},{"t":0},{"t":0}]})";
    const std::string days =
        R"({"method":"PNmDiasTrabajados","args":[{"t":8204,"v":[{"t":7,"v":-693593},{"t":7,"v":2958465},{"t":258,"v":"R"},)"
        R"({"t":258,"v":"S"},{"t":258,"v":"S"},{"t":5,"v":0},{"t":5,"v":0}]},{"t":0},{"t":258,"v":""}]})";
    std::string body = R"({"items":[)";
    for (int i = 0; i < 5000; ++i) body += (i ? "," : "") + lookup + "," + days;
    return body + "]}";
}

class DeadlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(perf::demoDatabase(), database_));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filler"));
        db.setDatabaseName(database_);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(
            QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 1000000) "
                           "INSERT INTO gn_ayuda SELECT 'P' || n, 'https://ayuda.example/' || n FROM g")));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("filler"));
    }

    std::string batchRequest(const std::string& token) const
    {
        return post("/v1/batch", body_, "Authorization: Bearer " + token + "\r\n");
    }

    QTemporaryDir dir_;
    const QString database_ = dir_.filePath(QStringLiteral("deadline.db"));
    const std::string body_ = longBatchBody();
};

TEST_F(DeadlineTest, ALongBatchIsAnswered504AtItsDeadline)
{
    ServerProcess server(database_, {QStringLiteral("--timeout"), QStringLiteral("2"), QStringLiteral("--db-workers"), QStringLiteral("1")});
    server.start();
    const std::string token = httpLogin(server.port(), perf::demoUser().user, perf::demoUser().password);
    ASSERT_FALSE(token.empty());

    RawConnection c(server.port());
    const auto started = Clock::now();
    c.send(batchRequest(token));
    const std::string answer = c.answer(30s);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 504 Gateway Timeout") << answer.substr(0, 300);
    EXPECT_NE(answer.find("dentro de su plazo"), std::string::npos) << answer.substr(0, 300);
    EXPECT_LT(Clock::now() - started, 2s + 1500ms);
    // The worker is free again.
    EXPECT_EQ(httpStatus(server.port(), "/v1/records", token), 200);
}

TEST_F(DeadlineTest, ABatchWhoseClientWentAwayStopsAndFreesItsWorker)
{
    ServerProcess server(database_, {QStringLiteral("--timeout"), QStringLiteral("60"), QStringLiteral("--db-workers"), QStringLiteral("1")});
    server.start();
    const std::string token = httpLogin(server.port(), perf::demoUser().user, perf::demoUser().password);
    ASSERT_FALSE(token.empty());

    auto gone = std::make_unique<RawConnection>(server.port());
    gone->send(batchRequest(token));
    EXPECT_FALSE(gone->readable(1s)) << "the batch ended by itself";
    gone.reset();
    // With one worker, this waits for the batch's work to stop.
    const auto closed = Clock::now();
    std::string answer;
    EXPECT_EQ(httpStatus(server.port(), "/v1/records", token, &answer), 200) << answer;
    EXPECT_LT(Clock::now() - closed, 2s);
}

// Bytes of a next request sent while a request runs (pipelining) are kept for it.
TEST_F(DeadlineTest, APipelinedRequestSentWhileTheFirstRunsIsAnswered)
{
    ServerProcess server(database_, {QStringLiteral("--db-workers"), QStringLiteral("1")});
    server.start();
    const std::string token = httpLogin(server.port(), perf::demoUser().user, perf::demoUser().password);
    const std::string records = "POST /v1/records HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
                                token + "\r\nContent-Length: 24\r\n\r\n{\"provider\":\"DtsPError\"}";
    const std::string lookup =
        R"({"items":[{"method":"BuscarPathProgramaArreglo","args":[{"t":8204,"v":[{"t":258,"v":"\"P7\""}]},{"t":258,"v":""},{"t":0},{"t":0},{"t":0}]}]})";
    RawConnection c(server.port());
    c.send("POST /v1/batch HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: " + std::to_string(lookup.size()) + "\r\n\r\n" + lookup);
    std::this_thread::sleep_for(100ms);  // the lookup is running
    c.send(records);
    // The two answers, in order (one read may bring both).
    std::string answers = c.answer(30s);
    if (answers.find("HTTP/1.1", 1) == std::string::npos) answers += c.answer(30s);
    const size_t second = answers.find("HTTP/1.1", 1);
    ASSERT_NE(second, std::string::npos) << answers.substr(0, 300);
    EXPECT_EQ(answers.substr(0, answers.find("\r\n")), "HTTP/1.1 200 OK") << answers.substr(0, 300);
    EXPECT_EQ(answers.substr(second, answers.find("\r\n", second) - second), "HTTP/1.1 200 OK") << answers.substr(second, 300);
    EXPECT_NE(answers.find("nom_erro", second), std::string::npos) << answers.substr(second, 300);
}

}  // namespace
