// A request's control on its own: the interrupts registered while a read run's connection and
// its statement are both registered are each called once, at the stop or at the deadline (on
// the watchdog's thread); one registered after the stop is called at once; one whose guard has
// gone is not called; and the errors a stopped request raises.
#include "server/RequestControl.h"

#include "platform/data/wire/AppServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = RequestControl::Clock;

TEST(RequestControlTest, EveryRegisteredInterruptIsCalledOnceAtTheStop)
{
    RequestControl control(Clock::now() + 60s);
    std::atomic<int> run{0}, statement{0}, gone{0};
    auto runGuard = control.onStop([&] { ++run; });
    {
        auto goneGuard = control.onStop([&] { ++gone; });
    }
    auto statementGuard = control.onStop([&] { ++statement; });
    control.stop(RequestControl::Stop::ClientGone);
    control.stop(RequestControl::Stop::ShuttingDown);
    EXPECT_EQ(run, 1);
    EXPECT_EQ(statement, 1);
    EXPECT_EQ(gone, 0);
    std::atomic<int> late{0};
    auto lateGuard = control.onStop([&] { ++late; });
    EXPECT_EQ(late, 1) << "registered after the stop, it must be called at once";
    // The first reason stays.
    try {
        control.check();
        FAIL() << "a stopped request passed its check";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
        EXPECT_TRUE(e.Message.contains(QStringLiteral("cliente"))) << e.Message.toStdString();
    }
}

TEST(RequestControlTest, TheDeadlineCallsTheRegisteredInterruptsFromTheWatchdog)
{
    RequestControl control(Clock::now() + 200ms);
    std::atomic<int> first{0}, second{0};
    auto a = control.onStop([&] { ++first; });
    auto b = control.onStop([&] { ++second; });
    const auto until = Clock::now() + 10s;
    while ((first == 0 || second == 0) && Clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(control.stopped());
    try {
        control.check();
        FAIL() << "a request past its deadline passed its check";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Timeout));
    }
}

TEST(RequestControlTest, CurrentIsTheInnermostScopeOfThisThread)
{
    RequestControl outer(Clock::now() + 60s), inner(Clock::now() + 60s);
    EXPECT_EQ(RequestControl::current(), nullptr);
    {
        RequestControl::Scope a(&outer);
        {
            RequestControl::Scope b(&inner);
            EXPECT_EQ(RequestControl::current(), &inner);
            std::thread other([] { EXPECT_EQ(RequestControl::current(), nullptr); });
            other.join();
        }
        EXPECT_EQ(RequestControl::current(), &outer);
    }
    EXPECT_EQ(RequestControl::current(), nullptr);
    RequestControl::checkCurrent();  // none: nothing to raise
}

}  // namespace
