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
// added (AppServerError past them), and the packet is made at the end, when the values have
// said what the fields of unknown type and the texts without a declared size hold.
class FreeResultBuilder {
public:
    FreeResultBuilder(QVector<FieldDef> fields, const AnswerLimits& limits);
    const QVector<FieldDef>& fields() const { return fields_; }
    void addRow(QVector<QVariant>&& values);
    Packet finish();

private:
    QVector<FieldDef> fields_;
    QVector<QVector<QVariant>> raw_;
    AnswerCharge charge_;
};

// Reads an executed SQLite free query into an answer: fields from the declared column types,
// rows under the caps. When the statement fails while its rows are read, sets failure (and the
// answer is not to be used): the caller tells its causes apart.
Packet readFreeResult(QSqlQuery& query, const AnswerLimits& limits, QSqlError& failure);
