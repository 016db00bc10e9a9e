// Load: 32 clients, each on its own thread and its own kept-alive connection, run the report's
// requests against one qnmrprce-server over loopback for a few seconds. No client lets its
// connection go before every client has finished one whole run, so the server must serve all
// 32 connections at once, as it must for 32 clerks with their report windows open. Each client
// has its own period, prototype and provision, so answers that crossed between connections or
// threads would show. Every answer must equal the undisturbed in-process answer, and no
// request may fail. Speed is measured by bench/load, not here.
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"

#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <thread>

namespace {

constexpr int kClients = 32;
constexpr qint64 kRunForMs = 3000;
constexpr int kClientTimeoutMs = 10000;

ReportRequestPlan planOfClient(int client)
{
    ReportRequestPlan plan;
    plan.company = 1 + client % 2;
    plan.prototype = 1 + client % 3;
    plan.provision = 1 + client % 5;
    plan.month = 1 + client % 12;
    return plan;
}

TEST(Load, ThirtyTwoClientsGetEveryAnswerRightWithoutErrors)
{
    // Expected answers first, on this thread: the in-process server is single-threaded.
    std::vector<const ReportTranscript*> expected;
    for (int c = 0; c < kClients; ++c) {
        expected.push_back(&perf::expectedTranscript(planOfClient(c)));
        ASSERT_GT(expected.back()->contractsWithProvision, 0);
    }

    ServerProcess server(perf::demoDatabase());
    server.start();

    std::latch allServed(kClients);
    std::atomic<int> runs{0}, wrongRuns{0};
    std::atomic<qint64> requests{0};
    std::mutex failuresLock;
    QStringList failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            const ReportRequestPlan plan = planOfClient(c);
            QElapsedTimer clock;
            clock.start();
            bool arrived = false;
            try {
                const auto connection = perf::httpClient(server.address(), kClientTimeoutMs);
                do {
                    const ReportTranscript got = runReportRequests(*connection, perf::demoUser(), plan);
                    ++runs;
                    requests += got.requests;
                    if (got.answers != expected[c]->answers) ++wrongRuns;
                    if (!arrived) allServed.count_down();
                    arrived = true;
                } while (clock.elapsed() < kRunForMs || !allServed.try_wait());
            } catch (const Exception& e) {
                const std::lock_guard<std::mutex> hold(failuresLock);
                failures << QStringLiteral("client %1: %2").arg(c).arg(e.Message);
            }
            if (!arrived) allServed.count_down();
        });
    }
    for (std::thread& t : clients) t.join();
    std::printf("%d clients: %d report runs, %lld requests\n", kClients, runs.load(), qint64(requests.load()));

    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(wrongRuns.load(), 0);
    EXPECT_GE(runs.load(), kClients);
    server.stop();
    EXPECT_EQ(server.errorOutput(), QString()) << "the server logged failed requests";
}

}  // namespace
