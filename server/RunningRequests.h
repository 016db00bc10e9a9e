// The requests running on the database workers, each by its RequestControl, so that a server
// shutting down can stop them all at once (RequestControl::Stop::ShuttingDown) and log the ones
// that did not stop. The HTTP service registers each request while a worker runs it; one
// instance per service. Thread-safe.
#pragma once

#include "server/RequestControl.h"

#include <QString>
#include <QStringList>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class RunningRequests {
    struct Running {
        std::shared_ptr<RequestControl> control;
        QString what;
        RequestControl::Clock::time_point since;
    };

public:
    // Registered while it lives. Move-only.
    class Entry {
    public:
        Entry() = default;
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        ~Entry();

    private:
        friend class RunningRequests;
        RunningRequests* owner_ = nullptr;
        std::list<Running>::iterator at_;
    };

    // what names the request in the log (its route); never a body or a token. A request that
    // enters after stopAll() is stopped at once.
    [[nodiscard]] Entry enter(std::shared_ptr<RequestControl> control, QString what);
    void stopAll(RequestControl::Stop why);
    // One line per request still running: what it is and for how long.
    QStringList describe() const;

private:
    mutable std::mutex mutex_;
    std::list<Running> running_;
    RequestControl::Stop stopped_ = RequestControl::Stop::None;
};
