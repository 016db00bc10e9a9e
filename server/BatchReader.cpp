// Batches on one connection and the read transaction they read in (see BatchReader.h).
#include "server/BatchReader.h"

#include "platform/data/wire/AppServer.h"
#include "server/AnswerBudget.h"
#include "server/ServerMethods.h"

#include <QSqlError>
#include <QSqlQuery>
#include <map>

namespace {

BatchResult::Failure failure(AppServerErrorKind kind, const QString& message) { return {int(kind), message}; }

// What a value weighs in an answer, roughly, as a free query's values are weighed: its slot
// and its text or bytes.
qint64 valueBytes(const Variant& v)
{
    if (v.isText()) return 80 + 2 * qint64(v.toString().size());
    if (v.isBytes()) return 80 + qint64(v.toBytes().size());
    if (v.isArray()) {
        qint64 bytes = 32;
        for (const Variant& e : v.elements()) bytes += valueBytes(e);
        return bytes;
    }
    return 32;
}

qint64 rowBytes(const QVector<Variant>& row)
{
    qint64 bytes = 64;
    for (const Variant& v : row) bytes += valueBytes(v);
    return bytes;
}

}  // namespace

void readCancelled()
{
    throw AppServerError(AppServerErrorKind::Database, QStringLiteral("La lectura fue cancelada"));
}

QVector<BatchResult> readBatch(SqlConnection& connection, ProviderRunner& runner, const UserInfo& user,
                               const QVector<BatchItem>& items, const std::atomic<bool>* cancelled)
{
    const auto checkCancelled = [cancelled] {
        if (cancelled && *cancelled) readCancelled();
    };
    // The whole answer is weighed as it is built, under the caps and the memory budget of a
    // free query's answer: a small request naming a large read many times is stopped early.
    // A refusal of the charge ends the whole batch, not one item.
    AnswerCharge charge(AnswerLimits::fromSettings());
    bool overLimit = false;
    const auto weighRow = [&](const Row& row) {
        try {
            charge.addRow(rowBytes(row));
        } catch (const AppServerError&) {
            overLimit = true;
            throw;
        }
    };
    const auto weigh = [&](const BatchResult& r) {
        for (const Row& row : r.packet.rows) weighRow(row);
        weighRow(r.args);
        if (r.error) charge.addRow(80 + 2 * qint64(r.error->message.size()));
    };
    QVector<BatchResult> results(items.size());
    std::map<const ProviderDef*, QVector<int>> setBased;  // provider -> its items, in order
    for (int i = 0; i < items.size(); ++i) {
        const BatchItem& item = items[i];
        BatchResult& r = results[i];
        checkCancelled();
        bool deferred = false;  // read with the others of its provider, below
        try {
            if (item.kind == BatchItem::Invoke) {
                r.args = item.args;
                r.result = callServerMethod(connection, user, item.name, r.args);
            } else {
                const ProviderDef* def = findProvider(item.name);
                if (!def)
                    throw AppServerError(AppServerErrorKind::NotFound,
                                         QStringLiteral("Proveedor desconocido en el servidor: %1").arg(item.name));
                if (def->freeText)
                    throw AppServerError(AppServerErrorKind::BadRequest,
                                         QStringLiteral("El proveedor %1 no se puede leer en un lote").arg(def->name));
                deferred = !def->batchSql.isEmpty();
                if (deferred)
                    setBased[def].append(i);
                else
                    r.packet = runner.run(*def, item.params, user);
            }
        } catch (const AppServerError& e) {
            r.error = failure(e.kind, e.Message);
        }
        if (!deferred) weigh(r);
    }
    for (const auto& [def, indexes] : setBased) {
        checkCancelled();
        QVector<QVector<ParamValue>> sets;
        sets.reserve(indexes.size());
        for (int i : indexes) sets.append(items[i].params);
        QVector<std::optional<QString>> errors;
        try {
            QVector<Packet> packets = runner.runMany(*def, sets, errors, checkCancelled, weighRow);
            for (int j = 0; j < indexes.size(); ++j) {
                BatchResult& r = results[indexes[j]];
                if (errors[j])
                    r.error = failure(AppServerErrorKind::BadRequest, *errors[j]);
                else
                    r.packet = std::move(packets[j]);
            }
        } catch (const AppServerError& e) {
            checkCancelled();
            if (overLimit) throw;
            for (int i : indexes) results[i].error = failure(e.kind, e.Message);
        }
    }
    return results;
}

ReadTransaction::ReadTransaction(SqlConnection& connection) : connection_(connection)
{
    QSqlQuery q(connection.db());
    const bool pg = connection.backend() == Backend::PostgreSQL;
    const bool begun = q.exec(pg ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") : QStringLiteral("BEGIN"));
    // The snapshot is taken by the first read of the transaction.
    if (!begun || !q.exec(QStringLiteral("SELECT COUNT(*) FROM qx_schema"))) {
        const QSqlError error = q.lastError();
        q.finish();
        QSqlQuery(connection.db()).exec(QStringLiteral("ROLLBACK"));
        connection.fail(QStringLiteral("el inicio de la lectura"), error);
    }
    q.finish();
}

ReadTransaction::~ReadTransaction()
{
    QSqlQuery(connection_.db()).exec(QStringLiteral("ROLLBACK"));
}
