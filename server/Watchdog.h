// One timer thread for the whole server that fires an action at a deadline: interrupting a
// SQLite statement (sqlite3_interrupt) or sending PostgreSQL a cancel request (PQcancel) when
// a free query or a request runs past its time limit, however the statement spends that time.
// Used by the free-query runner and RequestControl, and by the HTTP service to stop the work of
// a client that went away off its I/O threads (a cancel request waits for the database);
// actions must be quick and safe to call from another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    // An armed deadline: destroying it disarms it, and waits for the action when it is running
    // right then, so whatever the action touches may go away afterwards.
    class Alarm {
    public:
        Alarm() = default;
        Alarm(Alarm&& other) noexcept : id_(other.id_) { other.id_ = 0; }
        Alarm& operator=(Alarm&& other) noexcept;
        ~Alarm() { disarm(); }
        void disarm();

    private:
        friend class Watchdog;
        explicit Alarm(uint64_t id) : id_(id) {}
        uint64_t id_ = 0;
    };

    // Calls action once, on the watchdog's thread, at deadline unless the alarm is gone first.
    static Alarm arm(Clock::time_point deadline, std::function<void()> action);
    // Calls action once, on the watchdog's thread, as soon as it can; it cannot be taken back.
    static void soon(std::function<void()> action);
};
