// The database worker threads and their queue (DbWorkerPool.h).
#include "server/DbWorkerPool.h"

#include <algorithm>

bool DbWorkerPool::Job::cancel()
{
    int expected = Queued;
    return state_.compare_exchange_strong(expected, Cancelled);
}

bool DbWorkerPool::Job::claim()
{
    int expected = Queued;
    return state_.compare_exchange_strong(expected, Running);
}

DbWorkerPool::DbWorkerPool(const QString& database, const LocalServerOptions& options, int workers)
    : database_(database), options_(options), largeAtMost_(std::max(1, workers - 1))
{
    for (int i = 0; i < std::max(1, workers); ++i) threads_.emplace_back([this] { serve(); });
}

DbWorkerPool::~DbWorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::shared_ptr<DbWorkerPool::Job> DbWorkerPool::submit(Work work, bool large)
{
    std::shared_ptr<Job> job(new Job(std::move(work), large));
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_one();
    return job;
}

std::deque<std::shared_ptr<DbWorkerPool::Job>>::iterator DbWorkerPool::nextJob()
{
    if (largeRunning_ < largeAtMost_) return queue_.begin();
    return std::find_if(queue_.begin(), queue_.end(), [](const std::shared_ptr<Job>& job) { return !job->large_; });
}

void DbWorkerPool::serve()
{
    // Opened on the first job that needs it and closed on this thread when it ends; a failed
    // open is retried by the next job.
    std::unique_ptr<LocalAppServer> local;
    const std::function<LocalAppServer&()> open = [&]() -> LocalAppServer& {
        if (!local) local = std::make_unique<LocalAppServer>(database_, options_);
        return *local;
    };
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || nextJob() != queue_.end(); });
            if (stopping_) return;
            const auto next = nextJob();
            job = std::move(*next);
            queue_.erase(next);
            if (job->large_) ++largeRunning_;
        }
        if (job->claim()) {
            job->work_(open);
            job->work_ = nullptr;  // what it holds (the connection waiting for the answer) goes now
        }
        if (job->large_) {
            {
                std::lock_guard lock(mutex_);
                --largeRunning_;
            }
            wake_.notify_all();  // a large job waiting may go now
        }
    }
}
