// Answering a batch on one connection: the items in order, the reads of one per-contract
// provider as one set-based statement, other providers one by one, method calls as they come;
// each item's failure in its own answer. And the read transaction a batch or a read run reads
// in. Used by LocalAppServer (a batch outside a run) and by ReadRuns (a run's batches).
#pragma once

#include "platform/data/wire/Batch.h"
#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"
#include "server/ProviderRunner.h"

#include <atomic>

// Raises AppServerError(Database, "La lectura fue cancelada") as soon as cancelled is seen set
// (checked before every statement; the statement in progress is the canceller's to interrupt).
QVector<BatchResult> readBatch(SqlConnection& connection, ProviderRunner& runner, const UserInfo& user,
                               const QVector<BatchItem>& items, const std::atomic<bool>* cancelled = nullptr);
[[noreturn]] void readCancelled();

// A read-only transaction that sees one snapshot until it ends (PostgreSQL: REPEATABLE READ READ
// ONLY; SQLite: a deferred transaction whose snapshot is taken by a first read, which in WAL mode
// lets writers commit meanwhile). Rolled back on destruction. Raises SqlConnection::fail's
// error when it cannot begin.
class ReadTransaction {
public:
    explicit ReadTransaction(SqlConnection& connection);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SqlConnection& connection_;
};
