// The process's open read runs and their cancel at exit (see OpenRuns.h).
#include "platform/data/OpenRuns.h"

#include <QLoggingCategory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Keeps a mutex-guarded list of runs, each with the target and credentials needed to reach its
// server again. Adding and removing edit that list; cancelling takes the whole list, then works
// without the registry lock, so network calls never block the other two.
Q_DECLARE_LOGGING_CATEGORY(lcReadAhead)

namespace {

struct OpenRun {
    ConnectionTarget target;
    Credentials who;
    QString id;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<OpenRun>& registry()
{
    static std::vector<OpenRun> runs;
    return runs;
}

}  // namespace

namespace openRuns {

void add(const ConnectionTarget& target, const Credentials& who, const QString& runId)
{
    // In-process runs are never listed, so removing one later simply matches nothing.
    if (target.protocol == QLatin1String("embedded")) return;
    std::lock_guard lock(registryMutex());
    registry().push_back({target, who, runId});
}

void remove(const QString& runId)
{
    std::lock_guard lock(registryMutex());
    auto& runs = registry();
    std::erase_if(runs, [&](const OpenRun& run) { return run.id == runId; });
}

void cancelAll(std::chrono::milliseconds timeout)
{
    std::vector<OpenRun> runs;
    {
        std::lock_guard lock(registryMutex());
        // Emptying the registry here means a second call finds nothing to cancel, and a late
        // remove is harmless.
        runs.swap(registry());
    }
    if (runs.empty()) return;
    // Each cancel on a thread of its own, detached: one that hangs does not hold the exit back.
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        size_t left;
    };
    // Shared ownership, because a detached thread may still use the counter after this function
    // has timed out and returned.
    const auto pending = std::make_shared<Pending>();
    pending->left = runs.size();
    for (OpenRun& run : runs)
        std::thread([pending, run = std::move(run), timeout] {
            try {
                ConnectionTarget target = run.target;
                target.timeoutMs = int(timeout.count());
                openTransport(target)->cancelRun(run.who, run.id);
            } catch (const std::exception&) {
                qCInfo(lcReadAhead) << "a read run could not be cancelled at exit";
            }
            // Reached after a failed cancel too; otherwise the wait below would always run to its
            // timeout.
            std::lock_guard lock(pending->mutex);
            --pending->left;
            pending->done.notify_all();
        }).detach();
    std::unique_lock lock(pending->mutex);
    pending->done.wait_for(lock, timeout, [&] { return pending->left == 0; });
}

}  // namespace openRuns
