// Runs the client's free query text (providers DtsPTemporal and DtsPNmContr) where the
// database enforces the rules: one statement that reads the payroll tables and nothing else,
// within a time limit and the answer's caps, on a reader connection of its own whose state no
// query can hand to the next. SQLite: the file opened read-only with query_only, an authorizer
// that allows reading the payroll tables and an allow-list of functions, length limits on
// every value and statement, a share of the heap, and an interrupt from the watchdog at the
// time limit. PostgreSQL: PgReader (libpq, the reader role, READ ONLY, statement timeout and
// cancel, session reset). The text check in front (SqlText) only makes the refusals clear.
// Owned by LocalAppServer; the reader connection opens at the first free query.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/AnswerBudget.h"
#include "server/DatabaseTarget.h"

#include <chrono>
#include <memory>

struct FreeQueryOptions {
    std::chrono::milliseconds timeLimit{30000};  // a longer query is cancelled with Timeout
    AnswerLimits limits = AnswerLimits::fromSettings();
    bool textCheck = true;  // the first filter; tests turn it off to show what the databases enforce
};

class FreeQueryRunner {
public:
    FreeQueryRunner(const DatabaseTarget& target, const FreeQueryOptions& options);
    ~FreeQueryRunner();

    // Raises AppServerError: BadRequest for refused or faulty text and for answers past the
    // caps (with the reason), Timeout past the time limit, Unavailable when the reader
    // connection cannot open or the server's memory for answers is taken, Database for other
    // database errors.
    Packet run(const QString& commandText, const QVector<ParamValue>& params);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
