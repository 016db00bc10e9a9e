// The database worker threads and their queue (DbWorkerPool.h).
#include "server/DbWorkerPool.h"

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
    : database_(database), options_(options)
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

std::shared_ptr<DbWorkerPool::Job> DbWorkerPool::submit(Work work)
{
    std::shared_ptr<Job> job(new Job(std::move(work)));
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_one();
    return job;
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
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!job->claim()) continue;
        job->work_(open);
        job->work_ = nullptr;  // what it holds (the connection waiting for the answer) goes now
    }
}
