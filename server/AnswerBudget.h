// What one free-query answer may weigh, and the memory all answers being built at once may
// take together. A free query is read row by row into a FreeResultBuilder, which charges each
// row to the answer's caps and to the process-wide budget as it comes, so a runaway query is
// stopped at the row that passes a limit instead of after the whole answer is in memory. The
// HTTP service charges the same budget with request bodies as they are read, their parsed
// form and answers being sent (BudgetHold).
// Settings (read once): QX_SERVER_MEMORY_MB (the whole server, 300), QX_ANSWER_MAX_ROWS
// (1,000,000) and QX_ANSWER_MAX_MB (120). Used by FreeQueryRunner, QueryResults and HttpService.
#pragma once

#include <QtGlobal>

struct AnswerLimits {
    qint64 maxRows = 1'000'000;
    qint64 maxBytes = 120ll << 20;  // the estimated size of the answer's values (see AnswerCharge)

    // The deployment's settings, or the defaults.
    static AnswerLimits fromSettings();
};

// The server's memory budget: three quarters are for answers in flight and request bodies (one
// answer at its cap takes all but what its own request needs), a sixth for SQLite's heap
// (sqlite3_hard_heap_limit64), and the rest is left to the server itself (its code, its
// connections, and what the allocator keeps of freed memory) and to the argon2 password checks
// running at once (PasswordCheckGate: as many as fit the rest, and one always).
struct MemoryBudget {
    qint64 total = 300ll << 20;

    static MemoryBudget fromSettings();
    qint64 sqliteHeap() const { return total / 6; }
    qint64 answers() const { return total * 3 / 4; }
    qint64 passwordChecks() const { return total - answers() - sqliteHeap(); }
};

// One answer's weight as it is read: refuses a row past the answer's caps (BadRequest, "the
// answer is too large") or past what the process-wide budget has left (Unavailable, "the
// server is busy"). What it charged is given back when it is destroyed.
class AnswerCharge {
public:
    explicit AnswerCharge(const AnswerLimits& limits);
    ~AnswerCharge();
    AnswerCharge(const AnswerCharge&) = delete;
    AnswerCharge& operator=(const AnswerCharge&) = delete;

    // Adds one row of `bytes` estimated bytes; raises AppServerError when a limit is passed.
    void addRow(qint64 bytes);
    qint64 rows() const { return rows_; }
    qint64 bytes() const { return bytes_; }

    // What the answers being built and the BudgetHolds hold against the budget now (for tests).
    static qint64 budgetInUse();

private:
    AnswerLimits limits_;
    qint64 rows_ = 0;
    qint64 bytes_ = 0;
    qint64 charged_ = 0;  // against the process-wide budget
};

// Memory held against the same process-wide budget as answers by what is not an answer being
// built: a request's body as it is read, its parsed form, an answer being sent. What it holds
// goes back when it is destroyed.
class BudgetHold {
public:
    BudgetHold() = default;
    ~BudgetHold();
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;

    // Holds bytes instead of what it held; false, holding what it held, when growing would pass
    // the budget.
    bool tryResize(qint64 bytes);
    // Holds bytes that exist already (an answer being sent) whether they fit or not, so that
    // what asks next sees them.
    void resize(qint64 bytes);
    qint64 bytes() const { return held_; }

private:
    qint64 held_ = 0;
};
