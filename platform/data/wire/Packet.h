// What one provider request returns: field definitions and rows of variants, plus the request
// itself (provider, command text, typed parameters). Plain values shared by the client dataset
// layer and the application server, and carried by the wire format.
#pragma once

#include "platform/data/wire/FieldType.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <QVector>

struct FieldDef {
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;         // characters for ftString, 0 otherwise
    bool fixed = false;   // fixed-width character column
    bool required = false;
};

// A row's values, in the order of Packet::fields. Strings travel untrimmed; dates as varDate;
// blobs as Variant::fromBytes; SQL NULL as Variant::Null().
using Row = QVector<Variant>;

struct Packet {
    QVector<FieldDef> fields;
    QVector<Row> rows;

    int fieldIndex(const QString& name) const;  // case-insensitive; -1 when absent
};

// One input parameter sent with an open request.
struct ParamValue {
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    Variant value;
};

// Who is asking: the user and password the host passed at load. The password is never
// logged, echoed or kept beyond the connection that was given it.
struct Credentials {
    QString user;
    QString password;
};
