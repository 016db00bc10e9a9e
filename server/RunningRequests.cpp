// The registry of running requests' controls (RunningRequests.h).
#include "server/RunningRequests.h"

// The emptied source has no owner, so its destructor erases nothing.
RunningRequests::Entry::Entry(Entry&& other) noexcept : owner_(other.owner_), at_(other.at_) { other.owner_ = nullptr; }

RunningRequests::Entry& RunningRequests::Entry::operator=(Entry&& other) noexcept
{
    if (this != &other) {
        // Takes over the old registration, which leaves the list when this block ends.
        Entry gone(std::move(*this));
        owner_ = other.owner_;
        at_ = other.at_;
        other.owner_ = nullptr;
    }
    return *this;
}

RunningRequests::Entry::~Entry()
{
    if (!owner_) return;
    std::lock_guard lock(owner_->mutex_);
    // Erasing from a std::list leaves the other iterators valid, so entries may go in any order.
    // The registry must outlive them.
    owner_->running_.erase(at_);
}

RunningRequests::Entry RunningRequests::enter(std::shared_ptr<RequestControl> control, QString what)
{
    Entry entry;
    RequestControl::Stop why;
    {
        std::lock_guard lock(mutex_);
        entry.at_ = running_.insert(running_.end(), {control, std::move(what), RequestControl::Clock::now()});
        entry.owner_ = this;
        // Read under the same lock as the insertion: a concurrent stopAll() either finds this
        // request in the list or has already set stopped_, so none slips between.
        why = stopped_;
    }
    if (why != RequestControl::Stop::None) control->stop(why);
    return entry;
}

void RunningRequests::stopAll(RequestControl::Stop why)
{
    std::vector<std::shared_ptr<RequestControl>> controls;
    {
        std::lock_guard lock(mutex_);
        stopped_ = why;
        // The shared pointers keep each control alive if its entry goes before its stop is called.
        for (const Running& r : running_) controls.push_back(r.control);
    }
    // Outside the lock: a stop calls the request's interrupt, which may take a moment.
    for (const auto& control : controls) control->stop(why);
}

// Lists the requests in order of entry; one running for 2.34 seconds ends in "(2.3 s)".
QStringList RunningRequests::describe() const
{
    const auto now = RequestControl::Clock::now();
    QStringList lines;
    std::lock_guard lock(mutex_);
    for (const Running& r : running_)
        lines << QStringLiteral("%1 (%2 s)").arg(r.what).arg(std::chrono::duration<double>(now - r.since).count(), 0, 'f', 1);
    return lines;
}
