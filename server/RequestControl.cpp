// A request's deadline and stop, and the interrupt of its statement in progress (see
// RequestControl.h). The deadline's interrupt is fired by the server's watchdog thread.
#include "server/RequestControl.h"

#include "platform/data/wire/AppServer.h"
#include "server/Watchdog.h"

#include <algorithm>

namespace {
// Each thread starts with null, so a thread that works on behalf of a request sees its control
// only after opening a Scope of its own, as ReadRuns does around each batch.
thread_local RequestControl* currentControl = nullptr;
}

// Shared by the guard, the control's list and the copies stop() takes, so a late fire() still
// finds a live object after the guard has gone.
struct RequestControl::Interrupt::State {
    RequestControl* control = nullptr;
    std::function<void()> interrupt;
    std::mutex callMutex;  // held while the interrupt runs and while the guard goes
    bool fired = false;
    Watchdog::Alarm alarm;

    // Can be reached from stop(), the watchdog and onStop(); fired lets only the first of them
    // through. The interrupt must not destroy its own guard, whose destructor locks the callMutex
    // held here.
    void fire()
    {
        std::lock_guard lock(callMutex);
        if (fired || !interrupt) return;
        fired = true;
        interrupt();
    }
};

RequestControl::RequestControl(Clock::time_point deadline) : deadline_(deadline) {}

RequestControl::~RequestControl() = default;

void RequestControl::stop(Stop why)
{
    int expected = int(Stop::None);
    // The first reason stays: ShuttingDown after ClientGone changes nothing, though the interrupts
    // are still gone through.
    stop_.compare_exchange_strong(expected, int(why));
    std::vector<std::shared_ptr<Interrupt::State>> registered;
    {
        std::lock_guard lock(mutex_);
        registered = interrupts_;
    }
    // Fired from a copy, without mutex_, so a slow interrupt does not hold up guards being
    // registered or removed.
    for (const auto& state : registered) state->fire();
}

bool RequestControl::stopped() const
{
    // Can be true while reason() is still None, when only the deadline has passed.
    return stop_.load() != int(Stop::None) || Clock::now() >= deadline_;
}

void RequestControl::check() const
{
    // An outside stop is looked at before the deadline, so a request that has both raises
    // Unavailable, not Timeout.
    const auto why = Stop(stop_.load());
    if (why == Stop::ShuttingDown)
        throw AppServerError(AppServerErrorKind::Unavailable, QStringLiteral("El servidor se está deteniendo; inténtelo de nuevo"));
    if (why == Stop::ClientGone)
        throw AppServerError(AppServerErrorKind::Unavailable, QStringLiteral("El cliente cerró la conexión antes de la respuesta"));
    if (Clock::now() >= deadline_)
        throw AppServerError(AppServerErrorKind::Timeout, QStringLiteral("La petición no terminó dentro de su plazo"));
}

RequestControl::Interrupt RequestControl::onStop(std::function<void()> interrupt)
{
    Interrupt guard;
    guard.state_ = std::make_shared<Interrupt::State>();
    guard.state_->control = this;
    guard.state_->interrupt = std::move(interrupt);
    {
        std::lock_guard lock(mutex_);
        // Registered before stop_ is read below, while stop() sets stop_ before copying the list:
        // a concurrent stop is seen by one side or both, and fired absorbs the double.
        interrupts_.push_back(guard.state_);
    }
    // The alarm belongs to the state, so its callback holds the state only weakly and does not
    // prolong its life.
    std::weak_ptr<Interrupt::State> weak = guard.state_;
    guard.state_->alarm = Watchdog::arm(deadline_, [weak] {
        if (auto state = weak.lock()) state->fire();
    });
    // Here the interrupt runs on the registering thread, before onStop() returns.
    if (stop_.load() != int(Stop::None)) guard.state_->fire();  // stopped before it was registered
    return guard;
}

RequestControl::Interrupt::Interrupt(Interrupt&& other) noexcept : state_(std::move(other.state_)) {}

RequestControl::Interrupt& RequestControl::Interrupt::operator=(Interrupt&& other) noexcept
{
    if (this != &other) {
        Interrupt gone(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

RequestControl::Interrupt::~Interrupt()
{
    if (!state_) return;
    // Done before callMutex is taken: the watchdog's fire() needs that mutex, and waiting for it
    // while holding it would deadlock. The control must outlive its guards, since its list is
    // edited next.
    state_->alarm.disarm();  // waits for the watchdog's call in progress
    {
        std::lock_guard lock(state_->control->mutex_);
        auto& registered = state_->control->interrupts_;
        registered.erase(std::remove(registered.begin(), registered.end(), state_), registered.end());
    }
    std::lock_guard lock(state_->callMutex);  // waits for a stop()'s call in progress
    // A stop() that copied the list earlier may still call fire(), which now finds nothing to run.
    state_->interrupt = nullptr;
}

// Scopes nest and must close in reverse order on the thread that opened them; a null one hides the
// outer control until it closes.
RequestControl::Scope::Scope(RequestControl* control) : previous_(currentControl) { currentControl = control; }

RequestControl::Scope::~Scope() { currentControl = previous_; }

RequestControl* RequestControl::current() { return currentControl; }

void RequestControl::checkCurrent()
{
    if (currentControl) currentControl->check();
}
