// Turning query results into packets: rows typed by known fields (providers, an executed
// QSqlQuery), or fields worked out from the result itself (free query text: declared column
// types on SQLite, column type ids on PostgreSQL, the values where neither says), read row by
// row under the answer's caps. Used by LocalAppServer, FreeQueryRunner and PgReader.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/AnswerBudget.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Reads every row of an executed query into packet rows typed by fields, then finishes it.
QVector<Row> readRows(QSqlQuery& query, const QVector<FieldDef>& fields);

// The field of a PostgreSQL result column from its type id (pg_type.oid) and declared length
// (characters of CHAR(n) / VARCHAR(n), 0 when none); ftUnknown for other types.
FieldDef fieldFromPgType(const QString& name, unsigned oid, int length);

// A free query's answer, built as its rows arrive: each row is charged to the caps as it is
// added (AppServerError past them) and becomes a packet row at once, so the answer is held
// once, not as read and again as packet. Only the columns of unknown type keep their values as
// read until the end, when the values have said what they hold; texts without a declared size
// get the longest text's.
class FreeResultBuilder {
public:
    FreeResultBuilder(QVector<FieldDef> fields, const AnswerLimits& limits);
    const QVector<FieldDef>& fields() const { return fields_; }
    void addRow(QVector<QVariant>&& values);
    Packet finish();

private:
    QVector<FieldDef> fields_;
    QVector<int> unknown_;               // the columns of unknown type
    QVector<int> longest_;               // per column: the longest text so far
    QVector<Row> rows_;                  // unknown columns left null until finish()
    QVector<QVector<QVariant>> pending_; // per row: the values of the unknown columns, as read
    AnswerCharge charge_;
};

// Reads an executed SQLite free query into an answer: fields from the declared column types,
// rows under the caps. When the statement fails while its rows are read, sets failure (and the
// answer is not to be used): the caller tells its causes apart.
Packet readFreeResult(QSqlQuery& query, const AnswerLimits& limits, QSqlError& failure);
