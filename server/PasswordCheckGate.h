// How many argon2 password checks and hashings run at once, by the memory each takes: together
// they may hold the password share of the server's memory budget (MemoryBudget::passwordChecks),
// and one may always run, however large its hash's memory cost. A check's memory is read from
// its hash string (argon2's "m=" parameter), so hashes stored with other strengths are charged
// what they take. Waiters are let in in arrival order. Process-wide (shared()); used by
// Authenticator, which every LocalAppServer and so every database worker has, and by
// HttpService, which lets only slots() logins at a time reach its database workers.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class PasswordCheckGate {
public:
    explicit PasswordCheckGate(qint64 capacityBytes);

    // The server's gate, sized by the deployment's memory budget.
    static PasswordCheckGate& shared();

    // Held while one check runs; gives its memory back when destroyed.
    class Slot {
    public:
        Slot(PasswordCheckGate& gate, qint64 bytes);  // waits until the check fits
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        PasswordCheckGate& gate_;
        qint64 bytes_;
    };

    // The memory an argon2 hash string asks for; the default strength's when it names none.
    static qint64 memoryOf(const std::string& hash);
    // The memory of a check of the strength new hashes get.
    static qint64 defaultCheckMemory();

    // How many checks of the default strength run at once (at least one).
    int slots() const;
    // Checks running now, and the most that ever ran at once (for tests).
    int running() const { return running_.load(); }
    int peak() const { return peak_.load(); }
    quint64 checks() const { return checks_.load(); }  // checks let in since the start

private:
    void enter(qint64 bytes);
    void leave(qint64 bytes);

    const qint64 capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    qint64 inUse_ = 0;
    quint64 nextTicket_ = 0, serving_ = 0;
    std::atomic<int> running_{0}, peak_{0};
    std::atomic<quint64> checks_{0};
};
