// The database workers of the HTTP service: a fixed number of threads, each with a
// LocalAppServer of its own (QtSql connections stay on the thread that opened them), taking
// jobs in arrival order. The pool size bounds the service's database connections (two per
// worker on PostgreSQL). A job waits for a free worker; one whose requester gave up before a
// worker took it (cancel()) never runs. Large jobs (a large request body: a big batch) run on
// all workers but one at most, so a flood of them leaves a worker to everyone else's small
// requests; a small job overtakes the large ones waiting when only that worker is free.
// Used by HttpService.
#pragma once

#include "server/LocalAppServer.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DbWorkerPool {
public:
    // The worker's server, opened on its first use; raises AppServerError when it cannot open.
    using Work = std::function<void(const std::function<LocalAppServer&()>& local)>;

    class Job {
    public:
        // True when the job had not started: it will not run. False once a worker has it.
        bool cancel();

    private:
        friend class DbWorkerPool;
        Job(Work work, bool large) : work_(std::move(work)), large_(large) {}
        bool claim();
        enum State { Queued, Running, Cancelled };
        std::atomic<int> state_{Queued};
        Work work_;
        const bool large_;
    };

    DbWorkerPool(const QString& database, const LocalServerOptions& options, int workers);
    ~DbWorkerPool();  // waits for running jobs; queued ones never run

    std::shared_ptr<Job> submit(Work work, bool large = false);

private:
    void serve();
    // The first queued job a free worker may take now; queue_.end() when none. Under mutex_.
    std::deque<std::shared_ptr<Job>>::iterator nextJob();

    QString database_;
    LocalServerOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    int largeRunning_ = 0;
    int largeAtMost_ = 1;  // workers - 1, at least one
    std::vector<std::thread> threads_;
};
