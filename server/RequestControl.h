// The bounds of one request's work: a deadline counted for the whole request, and a stop from
// outside it (its client went away, the server is shutting down). The work checks it between
// statements and steps (check()); a statement in progress is stopped through the interrupt that
// the code running it registers (onStop), called from another thread when the request is
// stopped or reaches its deadline. The HTTP service makes one per request and the worker that
// runs it makes it current on its thread (Scope); code deep in a request finds it through
// current(). Without one (the embedded transport, tests) work is unbounded, as before.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class RequestControl {
public:
    using Clock = std::chrono::steady_clock;
    enum class Stop { None, ClientGone, ShuttingDown };

    explicit RequestControl(Clock::time_point deadline);
    ~RequestControl();
    RequestControl(const RequestControl&) = delete;
    RequestControl& operator=(const RequestControl&) = delete;

    Clock::time_point deadline() const { return deadline_; }
    // From any thread: stops the work; the registered interrupt (if any) is called at once.
    void stop(Stop why);
    // Stopped from outside, or past the deadline.
    bool stopped() const;
    Stop reason() const { return Stop(stop_.load()); }  // the stop from outside, if any
    // Raises AppServerError when stopped: Timeout past the deadline, Unavailable otherwise.
    void check() const;

    // While the returned guard lives, interrupt is called once: at stop() or at the deadline,
    // on another thread. Destroying the guard waits for a call in progress, so what the
    // interrupt touches may go away after it. Several may be registered at once (a read run's
    // and its statement's); each is called.
    class Interrupt {
    public:
        Interrupt() = default;
        Interrupt(Interrupt&& other) noexcept;
        Interrupt& operator=(Interrupt&& other) noexcept;
        ~Interrupt();

    private:
        friend class RequestControl;
        struct State;
        std::shared_ptr<State> state_;
    };
    [[nodiscard]] Interrupt onStop(std::function<void()> interrupt);

    // Makes a control current on this thread for the guard's life (null: none).
    class Scope {
    public:
        explicit Scope(RequestControl* control);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RequestControl* previous_;
    };
    static RequestControl* current();
    // current()->check() when there is a current control.
    static void checkCurrent();

private:
    const Clock::time_point deadline_;
    std::atomic<int> stop_{int(Stop::None)};
    mutable std::mutex mutex_;                               // guards interrupts_
    std::vector<std::shared_ptr<Interrupt::State>> interrupts_;  // registered, while their guards live
};
