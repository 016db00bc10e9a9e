// The read runs' life under many callers: the caps in all and per user, and what frees a place
// (end at once, cancel, logout of the session, idle time, the server stopping); what a late
// batch is told; a batch under a request's deadline or whose client went away stops and ends
// its run; and a storm of begins, batches, ends, cancels and logouts from many threads that
// must neither wedge nor leave a run behind. On SQLite and PostgreSQL.
#include "tests/server/ServerFixture.h"

#include "server/ReadRuns.h"
#include "server/RequestControl.h"

#include <QSqlQuery>

#include <atomic>
#include <future>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ReadRunsTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!TestDatabase::available(GetParam())) GTEST_SKIP() << "QX_PG_CONN is not set";
        db_ = std::make_unique<TestDatabase>(GetParam());
        QSqlQuery q(db_->owner().db());
        ASSERT_TRUE(q.exec("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr ORDER BY cod_empr, cod_empl, nro_cont"));
        while (q.next())
            items_.append(BatchItem::records(
                "DtsPNmBasPr", {integerParam("CODEMPR", q.value(0).toInt()), floatParam("CODEMPL", q.value(1).toDouble()),
                                stringParam("NROCONT", q.value(2).toString()), integerParam("CODPROV", demo::kCesantias),
                                dateParam("FECINIC", 2024, 2, 1), dateParam("FECFINA", 2024, 2, 29)}));
    }

    std::unique_ptr<ReadRuns> runs(ReadRunLimits limits = {})
    {
        return std::make_unique<ReadRuns>(DatabaseTarget::parse(db_->target()), limits);
    }

    // Many items: each repeats the database's contracts.
    QVector<BatchItem> manyItems(int count) const
    {
        QVector<BatchItem> many;
        while (many.size() < count) many += items_;
        return many;
    }

    // Waits (bounded) until the runs counted drop to n.
    static bool settlesAt(const ReadRuns& runs, int n)
    {
        for (int i = 0; i < 500 && runs.active() != n; ++i) std::this_thread::sleep_for(10ms);
        return runs.active() == n;
    }

    std::unique_ptr<TestDatabase> db_;
    QVector<BatchItem> items_;
    const UserInfo ana_{QStringLiteral("ana"), QStringLiteral("U")};
    const UserInfo luis_{QStringLiteral("luis"), QStringLiteral("U")};
};

std::string messageOf(const std::function<void()>& call, AppServerErrorKind* kind = nullptr)
{
    try {
        call();
    } catch (const AppServerError& e) {
        if (kind) *kind = e.kind;
        return e.Message.toStdString();
    }
    return "no error";
}

// Eight places, two a user: past his two a user takes more only while two places (a quarter)
// stay free for the others, who still find them.
TEST_P(ReadRunsTest, CapsInAllAndPerUserAndWhatFreesAPlace)
{
    const auto r = runs({8, 2, 60s});
    QVector<RunInfo> ana;
    for (int i = 0; i < 6; ++i) ana.append(r->begin(ana_, i < 3 ? "s1" : "s2"));
    AppServerErrorKind kind{};
    EXPECT_EQ(messageOf([&] { r->begin(ana_, "s1"); }, &kind), "Ya tiene 6 lecturas de reporte abiertas en este servidor; espere a que terminen");
    EXPECT_EQ(kind, AppServerErrorKind::Unavailable);
    const RunInfo l1 = r->begin(luis_, "s3");
    const UserInfo eva{QStringLiteral("eva"), QStringLiteral("U")};
    (void)r->begin(eva);
    EXPECT_EQ(messageOf([&] { r->begin(eva); }), "El servidor tiene ocupadas todas sus lecturas de reporte (8); inténtelo de nuevo en unos minutos");

    // An end frees its place before it returns; another user's id is not found.
    EXPECT_EQ(messageOf([&] { r->batch(ana[0].id, luis_, items_); }, &kind), "La lectura del reporte no existe en este servidor de aplicaciones o ya terminó");
    r->end(ana[0].id, luis_);  // not his: nothing happens
    EXPECT_EQ(r->active(), 8);
    r->end(ana[0].id, ana_);
    EXPECT_EQ(r->active(), 7);
    const RunInfo eva2 = r->begin(eva);

    // A logout ends that session's runs only; a cancel frees its place soon.
    r->endSession("s1");
    EXPECT_TRUE(settlesAt(*r, 6));
    EXPECT_EQ(r->batch(ana[3].id, ana_, items_).size(), items_.size());
    r->cancel(eva2.id, eva);
    EXPECT_TRUE(settlesAt(*r, 5));
    EXPECT_EQ(messageOf([&] { r->batch(eva2.id, eva, items_); }), "La lectura fue cancelada");
    EXPECT_EQ(messageOf([&] { r->batch(ana[1].id, ana_, items_); }, &kind), "La lectura del reporte no existe en este servidor de aplicaciones o ya terminó");
    EXPECT_EQ(kind, AppServerErrorKind::NotFound);
    (void)l1;
}

TEST_P(ReadRunsTest, AnIdleRunEndsItselfAndAStoppingServerRefusesNewOnes)
{
    const auto r = runs({4, 2, 300ms});
    const RunInfo idle = r->begin(ana_);
    const RunInfo busy = r->begin(luis_);
    // The one used keeps its place while the other one's idle time runs out.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(r->batch(busy.id, luis_, items_).size(), items_.size());
    }
    EXPECT_TRUE(settlesAt(*r, 1));
    EXPECT_EQ(messageOf([&] { r->batch(idle.id, ana_, items_); }), "La lectura del reporte no existe en este servidor de aplicaciones o ya terminó");

    r->endAll();
    EXPECT_EQ(r->active(), 0);
    EXPECT_EQ(messageOf([&] { r->begin(ana_); }), "El servidor se está deteniendo; inténtelo de nuevo");
    EXPECT_EQ(messageOf([&] { r->batch(busy.id, luis_, items_); }), "El servidor se está deteniendo; inténtelo de nuevo");
}

// A batch under a request's control: past its deadline, or once its client is gone, it stops
// within about a second and ends its run; another run goes on.
TEST_P(ReadRunsTest, ABatchStopsAtItsDeadlineOrWhenItsClientGoesAndEndsItsRun)
{
    const auto r = runs();
    const QVector<BatchItem> many = manyItems(400000);
    for (const bool clientGone : {false, true}) {
        SCOPED_TRACE(clientGone ? "client gone" : "deadline");
        const RunInfo run = r->begin(ana_);
        const auto start = std::chrono::steady_clock::now();
        RequestControl control(start + (clientGone ? 60s : 300ms));
        std::future<void> stopper;
        if (clientGone)
            stopper = std::async(std::launch::async, [&] {
                std::this_thread::sleep_for(300ms);
                control.stop(RequestControl::Stop::ClientGone);
            });
        AppServerErrorKind kind{};
        const std::string message = messageOf(
            [&] {
                RequestControl::Scope scope(&control);
                r->batch(run.id, ana_, many);
            },
            &kind);
        if (stopper.valid()) stopper.get();
        EXPECT_NE(message, "no error");
        // Read whole, the batch answers; stopped, it fails. The bound is only that it did not run
        // on for minutes (a sanitizer build is many times slower).
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the batch was not stopped";
        EXPECT_TRUE(settlesAt(*r, 0)) << "the stopped run was not ended";
        EXPECT_NE(messageOf([&] { r->batch(run.id, ana_, items_); }), "no error");
    }
    const RunInfo next = r->begin(ana_);
    EXPECT_EQ(r->batch(next.id, ana_, items_).size(), items_.size());
}

// Threads begin, read, end, cancel and log out at random against small caps. Nothing wedges
// (the storm ends within its bound), every batch answers whole or with one of the run's own
// messages, and no run is left once the storm is over.
TEST_P(ReadRunsTest, AStormOfCallersNeitherWedgesNorLeavesARunBehind)
{
    const auto r = runs({6, 2, 200ms});
    const QVector<BatchResult> reference = [&] {
        const RunInfo run = r->begin(ana_);
        auto answer = r->batch(run.id, ana_, items_);
        r->end(run.id, ana_);
        return answer;
    }();
    const QStringList users{"ana", "luis", "eva", "juan"};
    const std::set<std::string> expected{
        "La lectura fue cancelada", "La lectura del reporte no existe en este servidor de aplicaciones o ya terminó",
        "El servidor tiene ocupadas todas sus lecturas de reporte (6); inténtelo de nuevo en unos minutos",
        "Ya tiene N lecturas de reporte abiertas en este servidor; espere a que terminen"};
    std::atomic<int> answered{0}, wrong{0};
    std::mutex unexpectedMutex;
    std::set<std::string> unexpected;
    const auto caller = [&](int seed) {
        std::mt19937 random(seed);
        const UserInfo user{users[seed % users.size()], QStringLiteral("U")};
        const QString session = QStringLiteral("s%1").arg(seed % 8);
        QStringList mine;
        for (int i = 0; i < 60; ++i) {
            const std::string message = messageOf([&] {
                switch (random() % 6) {
                case 0:
                case 1: mine.append(r->begin(user, session).id); break;
                case 2:
                case 3:
                    if (!mine.isEmpty()) {
                        const auto answer = r->batch(mine[int(random() % mine.size())], user, items_);
                        ++answered;
                        if (answer.size() != reference.size() || answer.first().packet.rows != reference.first().packet.rows) ++wrong;
                    }
                    break;
                case 4:
                    if (!mine.isEmpty()) (random() % 2 ? r->end(mine.takeFirst(), user) : r->cancel(mine.takeFirst(), user));
                    break;
                case 5: r->endSession(session); break;
                }
            });
            // "Ya tiene N lecturas ...", whatever N the user held.
            const std::string shape = message.rfind("Ya tiene ", 0) == 0 && message.find(' ', 9) != std::string::npos
                                          ? "Ya tiene N" + message.substr(message.find(' ', 9))
                                          : message;
            if (message != "no error" && !expected.count(shape)) {
                std::lock_guard lock(unexpectedMutex);
                unexpected.insert(message);
            }
        }
        for (const QString& id : mine) r->end(id, user);
    };
    auto storm = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int seed = 0; seed < 24; ++seed) threads.emplace_back(caller, seed);
        for (std::thread& t : threads) t.join();
    });
    ASSERT_EQ(storm.wait_for(120s), std::future_status::ready) << "the read runs wedged";
    storm.get();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(unexpected.empty()) << *unexpected.begin();
    EXPECT_TRUE(settlesAt(*r, 0));
}

INSTANTIATE_TEST_SUITE_P(, ReadRunsTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace

namespace {

// PostgreSQL drops a run's connection (a restart, an administrator's pg_terminate_backend): its
// next batch is told the database is unavailable, the run is over, and a new run reads again.
TEST_P(ReadRunsTest, ARunWhoseConnectionIsDroppedEndsWithOneClearMessage)
{
    if (GetParam() != Backend::PostgreSQL) GTEST_SKIP() << "a SQLite file has no connection to drop";
    const auto r = runs();
    const RunInfo run = r->begin(ana_);
    ASSERT_EQ(r->batch(run.id, ana_, items_).size(), items_.size());
    QSqlQuery q(db_->owner().db());
    ASSERT_TRUE(q.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
                       " AND pid <> pg_backend_pid() AND state = 'idle in transaction'"));
    AppServerErrorKind kind{};
    EXPECT_EQ(messageOf([&] { r->batch(run.id, ana_, items_); }, &kind), "La base de datos no está disponible");
    EXPECT_EQ(kind, AppServerErrorKind::Unavailable);
    EXPECT_TRUE(settlesAt(*r, 0));
    EXPECT_EQ(messageOf([&] { r->batch(run.id, ana_, items_); }), "La base de datos no está disponible");
    const RunInfo next = r->begin(ana_);
    EXPECT_EQ(r->batch(next.id, ana_, items_).size(), items_.size());
}

// Runs that cannot open, begun from several threads while another counts the runs (and so
// reaps the ended ones): each begin is refused, and no run is left. A run's thread must be
// owned before the reaper can see the run (ThreadSanitizer checks it in make test-tsan).
TEST_P(ReadRunsTest, RunsThatCannotOpenAreRefusedWhileAnotherThreadCountsThem)
{
    if (GetParam() != Backend::SQLite) GTEST_SKIP() << "a missing SQLite file fails every open alike";
    ReadRuns r(DatabaseTarget::parse(db_->target() + QStringLiteral(".missing")));
    std::atomic<bool> clientsDone{false};
    std::thread counter([&] {
        while (!clientsDone) r.active();
    });
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                try {
                    r.begin(ana_);
                } catch (const AppServerError&) {
                    ++refused;
                }
            }
        });
    for (std::thread& t : clients) t.join();
    clientsDone = true;
    counter.join();
    EXPECT_EQ(refused.load(), 40);
    EXPECT_TRUE(settlesAt(r, 0));
}

}  // namespace
