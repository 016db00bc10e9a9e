// Runs the client's free query text (providers DtsPTemporal and DtsPNmContr) the safe way: one
// SELECT statement, with named parameters bound from the request, on a connection of its own
// that cannot change anything or read the users table. SQLite: the file opened read-only with
// query_only and an authorizer that allows reading the payroll tables and nothing else.
// PostgreSQL: a login as the read-only role, inside a READ ONLY transaction that is rolled back.
// Owned by LocalAppServer; the reader connection opens at the first free query.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/DatabaseTarget.h"

#include <chrono>
#include <memory>

class FreeQueryRunner {
public:
    // timeLimit: how long one query may run before it is cancelled with Timeout.
    FreeQueryRunner(const DatabaseTarget& target, std::chrono::milliseconds timeLimit);
    ~FreeQueryRunner();

    // Raises AppServerError: BadRequest for refused or faulty text (with the reason), Timeout
    // past the time limit, Database for other database errors, Unavailable when the reader connection
    // cannot open.
    Packet run(const QString& commandText, const QVector<ParamValue>& params);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
