// The password checks' share of the memory budget, handed out in arrival order (PasswordCheckGate.h).
#include "server/PasswordCheckGate.h"

#include "server/AnswerBudget.h"

#include <algorithm>
#include <regex>
#include <sodium.h>

// Limits the memory of concurrent password checks by making each one hold a Slot, whose
// constructor enters the gate and whose destructor leaves it with the same byte count. Tickets fix
// the order, and every change of the memory in use wakes the waiters to look again.
PasswordCheckGate::PasswordCheckGate(qint64 capacityBytes) : capacity_(capacityBytes) {}

PasswordCheckGate& PasswordCheckGate::shared()
{
    static PasswordCheckGate gate(MemoryBudget::fromSettings().passwordChecks());
    return gate;
}

qint64 PasswordCheckGate::defaultCheckMemory()
{
    return qint64(crypto_pwhash_MEMLIMIT_INTERACTIVE);
}

qint64 PasswordCheckGate::memoryOf(const std::string& hash)
{
    // "$argon2id$v=19$m=65536,t=2,p=1$salt$hash": m is in KiB.
    static const std::regex memory(R"(^\$argon2i?d?\$(?:v=\d+\$)?m=(\d{1,10}),)");
    std::smatch m;
    if (!std::regex_search(hash, m, memory)) return defaultCheckMemory();
    // For m=65536 this gives 67108864 bytes; ten digits at most keep the product within qint64.
    return std::stoll(m[1].str()) * 1024;
}

int PasswordCheckGate::slots() const
{
    return int(std::max<qint64>(1, capacity_ / defaultCheckMemory()));
}

void PasswordCheckGate::enter(qint64 bytes)
{
    std::unique_lock lock(mutex_);
    const quint64 ticket = nextTicket_++;
    // A large check at the head holds back smaller ones behind it, so it cannot be overtaken
    // forever.
    changed_.wait(lock, [&] { return ticket == serving_ && (inUse_ == 0 || inUse_ + bytes <= capacity_); });
    ++serving_;
    inUse_ += bytes;
    ++checks_;
    const int now = ++running_;
    int seen = peak_.load();
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
    lock.unlock();
    changed_.notify_all();  // the next ticket may fit too
}

void PasswordCheckGate::leave(qint64 bytes)
{
    {
        std::lock_guard lock(mutex_);
        inUse_ -= bytes;
        --running_;
    }
    // Wakes all, because notify_one could pick a waiter whose ticket is not next.
    changed_.notify_all();
}

PasswordCheckGate::Slot::Slot(PasswordCheckGate& gate, qint64 bytes) : gate_(gate), bytes_(bytes)
{
    gate_.enter(bytes_);
}

PasswordCheckGate::Slot::~Slot()
{
    gate_.leave(bytes_);
}
