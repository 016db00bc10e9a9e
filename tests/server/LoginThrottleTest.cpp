// Login throttling on a clock the test moves: free failures, the growing and capped delay,
// attempts spaced however many arrive at once, refusal past the cap, decay back to no delay,
// and the users and addresses a guesser does not touch.
#include "server/LoginThrottle.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

class LoginThrottleTest : public testing::Test {
protected:
    // One attempt that fails: its wait in milliseconds (-1: refused at once).
    long long failAt(const QString& user, const std::string& address, Clock::time_point at)
    {
        const auto wait = throttle_->admit(user, address, at);
        if (!wait) return -1;
        throttle_->failed(user, address, at + *wait);
        return wait->count();
    }

    // Whether a second attempt right after a first one has to wait (or is refused).
    bool throttled(const QString& user, const std::string& address, Clock::time_point at)
    {
        throttle_->admit(user, address, at);
        const auto second = throttle_->admit(user, address, at);
        return !second || second->count() > 0;
    }

    // Defaults: 3 failures free on a name, 10 on an address, 250 ms doubling to 4 s.
    std::unique_ptr<LoginThrottle> throttle_ = std::make_unique<LoginThrottle>();
    const Clock::time_point t0_ = Clock::now();
};

TEST_F(LoginThrottleTest, DelaysGrowAfterTheFreeFailuresUpToTheCap)
{
    LoginThrottle::Settings slowDecay;
    slowDecay.halfLife = std::chrono::hours(10);  // so that the delays come out whole
    throttle_ = std::make_unique<LoginThrottle>(slowDecay);
    Clock::time_point now = t0_;
    const double expected[] = {0, 0, 0, 0, 250, 500, 1000, 2000, 4000, 4000};
    for (double want : expected) {
        const long long wait = failAt("prueba", "10.0.0.1", now);
        EXPECT_NEAR(double(wait), want, want * 0.01 + 1);
        now += std::chrono::milliseconds(std::max(0LL, wait));  // the next guess comes at once
    }
}

TEST_F(LoginThrottleTest, ManyAttemptsAtOnceAreSpacedAndThoseTooFarAheadRefused)
{
    for (int i = 0; i < 8; ++i) failAt("prueba", "10.0.0.1", t0_ + std::chrono::milliseconds(i));
    // Twenty connections try at the same moment: their turns are seconds apart, and only the
    // turns within the cap are kept; the rest are refused without being checked.
    const Clock::time_point now = t0_ + 20s;
    int admitted = 0, refused = 0;
    for (int i = 0; i < 20; ++i) (throttle_->admit("prueba", "10.0.0.2", now) ? admitted : refused)++;
    EXPECT_LE(admitted, 2);
    EXPECT_GE(refused, 18);
}

TEST_F(LoginThrottleTest, OthersAreUnaffectedAndNothingStaysLocked)
{
    // Guesses on one name and on many names, all from one address.
    for (int i = 0; i < 30; ++i)
        failAt(i % 2 ? QStringLiteral("prueba") : QStringLiteral("u%1").arg(i), "10.0.0.1", t0_ + std::chrono::milliseconds(i));
    const Clock::time_point now = t0_ + 20s;
    EXPECT_FALSE(throttled("otro", "10.0.0.9", now)) << "another user from another address";
    EXPECT_TRUE(throttled("PRUEBA", "10.0.0.9", now + 1s)) << "the guessed name, case-insensitively, from anywhere";
    EXPECT_TRUE(throttled("otro", "10.0.0.1", now + 2s)) << "anyone from the guessing address";
    // Minutes after the guessing stops, nothing waits.
    EXPECT_FALSE(throttled("prueba", "10.0.0.1", now + 5min));
}

TEST_F(LoginThrottleTest, ARightPasswordClearsItsUserButNotTheAddress)
{
    for (int i = 0; i < 12; ++i) failAt(i % 2 ? "prueba" : "otro", "10.0.0.1", t0_ + std::chrono::milliseconds(i));
    throttle_->succeeded("prueba");
    const Clock::time_point later = t0_ + 5s;
    EXPECT_FALSE(throttled("prueba", "10.0.0.2", later));
    EXPECT_TRUE(throttled("tercero", "10.0.0.1", later + 1s));
}

}  // namespace
