// Failure counts with exponential decay and spaced turns (LoginThrottle.h).
#include "server/LoginThrottle.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns failed logins into waiting times. admit reads the decayed counts of the user and the
// address and reserves the next turn under both; the caller then reports a wrong password through
// failed, which raises both counts, or a right one through succeeded. All three hold the mutex,
// and the private helpers rely on that.
constexpr size_t kMaxKeys = 100000;  // past this, decayed counts are dropped

// The prefixes keep a user named like an address apart from that address. Trimming and case
// folding make " Ana " and "ana" share one count.
std::string userKey(const QString& user) { return "u:" + user.trimmed().toCaseFolded().toStdString(); }
std::string addressKey(const std::string& address) { return "a:" + address; }

}  // namespace

void LoginThrottle::decay(Count& c, Clock::time_point now) const
{
    if (c.at != Clock::time_point{}) {
        const double halfLives = std::chrono::duration<double>(now - c.at).count() / double(settings_.halfLife.count());
        // Four failures left for 120 s with a half-life of 60 s become 4 * 2^-2 = 1. The max keeps
        // an earlier time from raising the count.
        c.failures *= std::exp2(-std::max(0.0, halfLives));
    }
    c.at = now;
}

LoginThrottle::Count& LoginThrottle::count(const std::string& key, Clock::time_point now)
{
    Count& c = counts_[key];
    decay(c, now);
    return c;
}

std::chrono::milliseconds LoginThrottle::delayAfter(double failures, double free) const
{
    if (failures < free) return std::chrono::milliseconds(0);
    // With 3 free failures and the default delays, 3 failures give 250 ms, 4 give 500 and 7 reach
    // 4000. Capping the exponent at 30 keeps the product within qint64 for such delays.
    const double factor = std::exp2(std::min(failures - free, 30.0));
    return std::min(settings_.maxDelay, std::chrono::milliseconds(qint64(double(settings_.firstDelay.count()) * factor)));
}

std::optional<std::chrono::milliseconds> LoginThrottle::admit(const QString& user, const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    // Must come before the references are taken, since it may erase entries; a later insert leaves
    // them valid.
    prune(now);
    Count& byUser = count(userKey(user), now);
    Count& byAddress = count(addressKey(address), now);
    const Clock::time_point turn = std::max({now, byUser.nextTurn, byAddress.nextTurn});
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(turn - now);
    // A refused attempt reserves nothing. With a 500 ms delay, simultaneous attempts wait 0, 500,
    // 1000 and so on up to 4000, and the next is refused.
    if (wait > settings_.maxDelay) return std::nullopt;
    byUser.nextTurn = turn + delayAfter(byUser.failures, settings_.freeUserFailures);
    byAddress.nextTurn = turn + delayAfter(byAddress.failures, settings_.freeAddressFailures);
    return wait;
}

void LoginThrottle::failed(const QString& user, const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    // A count stops growing where its delay reaches the cap, so it decays in minutes, not hours.
    const double ceiling = std::log2(double(settings_.maxDelay.count()) / double(std::max<qint64>(1, settings_.firstDelay.count()))) + 1;
    Count& byUser = count(userKey(user), now);
    // With the defaults the ceiling is log2(4000 / 250) + 1 = 5, so a user's count stops at 8.
    byUser.failures = std::min(byUser.failures + 1, settings_.freeUserFailures + ceiling);
    Count& byAddress = count(addressKey(address), now);
    byAddress.failures = std::min(byAddress.failures + 1, settings_.freeAddressFailures + ceiling);
}

void LoginThrottle::succeeded(const QString& user)
{
    std::lock_guard lock(mutex_);
    counts_.erase(userKey(user));
}

void LoginThrottle::prune(Clock::time_point now)
{
    if (counts_.size() < kMaxKeys) return;
    for (auto it = counts_.begin(); it != counts_.end();) {
        Count& c = it->second;
        decay(c, now);
        if (c.failures < 0.5 && c.nextTurn <= now) it = counts_.erase(it);
        else ++it;
    }
    if (counts_.size() >= kMaxKeys) counts_.clear();  // a flood of distinct names and addresses
}
