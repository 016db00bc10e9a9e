// Read runs under concurrent use: clients beginning runs that cannot open while another
// request counts the runs (and so reaps the ended ones). A run's thread handle must be set
// before another thread can see the run; ThreadSanitizer (make test-tsan) reports a handle
// written while the reaper reads it.
#include "tests/server/ServerFixture.h"

#include "server/ReadRuns.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// On SQLite only: what is tested is the runs' threads, the same on either database.
TEST(ReadRunsTest, RunsThatCannotOpenWhileAnotherThreadCountsThemAllEnd)
{
    const TestDatabase db(Backend::SQLite);
    ReadRuns runs(DatabaseTarget::parse(db.target() + QStringLiteral(".missing")));
    const UserInfo user{kTestUser, QStringLiteral("A")};
    std::atomic<bool> clientsDone{false};
    std::thread counter([&] {
        while (!clientsDone) runs.active();
    });
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                try {
                    runs.begin(user);
                } catch (const AppServerError&) {
                    ++refused;
                }
            }
        });
    for (std::thread& t : clients) t.join();
    clientsDone = true;
    counter.join();
    EXPECT_EQ(refused.load(), 40);
    EXPECT_EQ(runs.active(), 0);
}

}  // namespace
