// Conversions between the wire's variants and QtSql values: parameters on their way into a
// statement, column values on their way into a packet, dates between the OLE day count and the
// "yyyy-MM-dd HH:mm:ss" text both backends accept, and field types from declared column types.
// Used by the providers and the free-query runner.
#pragma once

#include "platform/data/wire/Packet.h"

#include <QVariant>

enum class BindKind { Auto, Integer, Largeint, Float, Text, Date, Boolean, Bytes };

BindKind bindKindOf(TFieldType type);

// The value to bind for a parameter; empty and null variants bind SQL NULL. Raises
// AppServerError(BadRequest) naming the parameter when the value has no such form.
QVariant bindValue(const Variant& value, BindKind kind, const QString& paramName);

// A column value as the packet carries it for this field: typed as the field says, fixed-width
// texts padded with blanks to their size, SQL NULL as Variant::Null().
Variant packetValue(const QVariant& value, const FieldDef& field);

QString oleDateToSql(double oleDate);
// Reads a date column value (QDateTime, QDate, text in ISO form, or a number of days).
bool sqlToOleDate(const QVariant& value, double& oleDate);

// The field of a free-query column from its declared SQL type ("CHAR(20)", "SMALLINT", ...);
// ftUnknown when the declared type is empty or not recognised.
FieldDef fieldFromDeclaredType(const QString& name, const QString& declaredType);
