// Slows down password guessing: failed logins count against the user name and against the
// client's address, each count decaying with time (halving every halfLife). Past a few free
// failures each further attempt on that name or from that address waits a growing delay
// (doubling, up to maxDelay), and attempts under the same key are spaced by that delay, so many
// connections at once guess no faster than one. An attempt whose turn lies further than maxDelay
// ahead is refused at once (answered without checking). Nothing is locked for good: once the
// guessing stops the counts decay and the delays go. Another user from another address is not
// affected. Thread-safe; used by HttpService, which waits on a timer, never on a worker.
#pragma once

#include <QString>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        double freeUserFailures = 3;      // failures on one user name before delays start
        double freeAddressFailures = 10;  // from one address (an office may share one)
        std::chrono::milliseconds firstDelay{250};
        std::chrono::milliseconds maxDelay{4000};
        std::chrono::seconds halfLife{60};
    };

    LoginThrottle() : LoginThrottle(Settings()) {}
    explicit LoginThrottle(Settings settings) : settings_(settings) {}

    // Reserves the attempt's turn: how long it waits before its password is checked, or nullopt
    // when it is refused at once.
    std::optional<std::chrono::milliseconds> admit(const QString& user, const std::string& address, Clock::time_point now = Clock::now());
    void failed(const QString& user, const std::string& address, Clock::time_point now = Clock::now());
    // A right password clears the count of its user name (not of the address: a guesser with one
    // account of their own could otherwise clear it).
    void succeeded(const QString& user);

private:
    struct Count {
        double failures = 0;
        Clock::time_point at{};        // when failures was last brought up to date
        Clock::time_point nextTurn{};  // the earliest time the next attempt may be checked
    };
    void decay(Count& c, Clock::time_point now) const;
    Count& count(const std::string& key, Clock::time_point now);
    std::chrono::milliseconds delayAfter(double failures, double free) const;
    void prune(Clock::time_point now);

    Settings settings_;
    std::mutex mutex_;
    std::unordered_map<std::string, Count> counts_;  // "u:" + lower-case user, "a:" + address
};
