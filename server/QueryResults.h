// Turning an executed QSqlQuery into a packet: rows typed by known fields (providers), or fields
// worked out from the result itself (free query text: declared column types on SQLite, column
// type ids on PostgreSQL, the values where neither says). Used by LocalAppServer and
// FreeQueryRunner.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/DatabaseTarget.h"

#include <QSqlQuery>

// Reads every row of an executed query into packet rows typed by fields, then finishes it.
QVector<Row> readRows(QSqlQuery& query, const QVector<FieldDef>& fields);

// Reads an executed free query whole: its fields described from the result, then its rows.
Packet readFreeResult(QSqlQuery& query, Backend backend);
