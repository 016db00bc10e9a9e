// The reader connection of free query text on PostgreSQL, through libpq directly, so the
// database and the protocol carry the safety: the text goes as exactly one statement through
// the extended query protocol (a second statement is refused by the server), inside a READ ONLY
// transaction with its own statement timeout and a cancel request at the time limit, rows come
// one at a time under the answer's caps, and the session is rolled back and reset (DISCARD ALL)
// before the next query, whoever sends it. Owned by FreeQueryRunner; one thread at a time.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/AnswerBudget.h"
#include "server/DatabaseTarget.h"
#include "server/SqlValues.h"

#include <QVariant>
#include <chrono>

struct pg_conn;

class PgReader {
public:
    // Connects as the reader role; raises AppServerError(Unavailable) when it cannot.
    explicit PgReader(const DatabaseTarget& target);
    ~PgReader();
    PgReader(const PgReader&) = delete;
    PgReader& operator=(const PgReader&) = delete;

    struct Param {
        QVariant value;  // as bindValue gives it
        BindKind kind;   // what the request declared (Date marks a timestamp text)
    };

    // Runs one statement whose parameters are written $1, $2, ...; a SELECT (guardRows) runs
    // inside one that refuses, in the database, a row larger than a value may be. Raises AppServerError:
    // BadRequest for refused or faulty text and for answers past the caps, Timeout past
    // timeLimit, Unavailable when the connection is gone and cannot be opened again, Database
    // for other failures.
    Packet run(const QString& sql, bool guardRows, const QVector<Param>& params, std::chrono::milliseconds timeLimit,
               const AnswerLimits& limits);

private:
    void connect();
    void reset();

    DatabaseTarget target_;
    pg_conn* conn_ = nullptr;
};
