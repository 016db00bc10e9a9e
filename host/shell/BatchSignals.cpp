// The batch host's signal thread (see BatchSignals.h).
#include "host/shell/BatchSignals.h"

#include "platform/data/OpenRuns.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds kCancelTime{3};

sigset_t terminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void cancelRunsOnTermination()
{
    const sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) return;
        // The second signal ends the process while the first one's cancels are on their way.
        std::thread([signals] {
            int again = 0;
            if (sigwait(&signals, &again) == 0) _exit(128 + again);
        }).detach();
        openRuns::cancelAll(kCancelTime);
        _exit(128 + sig);
    }).detach();
}
