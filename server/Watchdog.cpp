// The watchdog's thread sleeps until the earliest deadline, runs the due actions outside its
// lock, and stops with the process.
#include "server/Watchdog.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

class Timers {
public:
    static Timers& instance()
    {
        static Timers timers;
        return timers;
    }

    uint64_t add(Watchdog::Clock::time_point deadline, std::function<void()> action)
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        const uint64_t id = ++lastId_;
        pending_.emplace(id, Entry{deadline, std::move(action)});
        // Most alarms (a request's deadline) fall after the one the thread sleeps for: it finds
        // them when it wakes, and a request costs no wake-up of the thread.
        if (deadline < sleepsUntil_) wake_.notify_all();
        return id;
    }

    void remove(uint64_t id)
    {
        std::unique_lock lock(mutex_);
        pending_.erase(id);
        // Must not be reached from the action for its own id: running_ changes only after that
        // action returns.
        done_.wait(lock, [&] { return running_ != id; });
    }

    ~Timers()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        // Joined after the lock is released, because the loop needs it to see stopping_. Entries
        // still pending are dropped without running.
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Entry {
        Watchdog::Clock::time_point deadline;
        std::function<void()> action;
    };

    void loop()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (next == pending_.end() || it->second.deadline < next->second.deadline) next = it;
            if (next == pending_.end()) {
                sleepsUntil_ = Watchdog::Clock::time_point::max();
                wake_.wait(lock);
                sleepsUntil_ = Watchdog::Clock::time_point::min();
                continue;
            }
            // A copy: the entry may be removed while the lock is released in the wait.
            const Watchdog::Clock::time_point deadline = next->second.deadline;
            if (Watchdog::Clock::now() < deadline) {
                sleepsUntil_ = deadline;
                wake_.wait_until(lock, deadline);
                sleepsUntil_ = Watchdog::Clock::time_point::min();
                continue;
            }
            std::function<void()> action = std::move(next->second.action);
            running_ = next->first;
            pending_.erase(next);
            lock.unlock();
            action();
            action = nullptr;  // what it holds goes without the lock: it may disarm an alarm of its own
            lock.lock();
            running_ = 0;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::map<uint64_t, Entry> pending_;  // a few at a time: one per running free query or request
    uint64_t lastId_ = 0;
    uint64_t running_ = 0;
    // What the thread sleeps until (min while it is awake and will look at every entry again).
    Watchdog::Clock::time_point sleepsUntil_ = Watchdog::Clock::time_point::min();
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

Watchdog::Alarm& Watchdog::Alarm::operator=(Alarm&& other) noexcept
{
    if (this != &other) {
        // The alarm held so far is disarmed first; overwriting its id would leave its action armed
        // with nobody able to cancel it.
        disarm();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void Watchdog::Alarm::disarm()
{
    if (id_ == 0) return;
    Timers::instance().remove(id_);
    id_ = 0;
}

Watchdog::Alarm Watchdog::arm(Clock::time_point deadline, std::function<void()> action)
{
    return Alarm(Timers::instance().add(deadline, std::move(action)));
}

void Watchdog::soon(std::function<void()> action)
{
    Timers::instance().add(Clock::now(), std::move(action));
}
