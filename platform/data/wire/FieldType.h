// Field and parameter data types shared by the client datasets, the wire format and the server.
#pragma once

#include <QString>

enum class TFieldType {
    ftUnknown,
    ftString,     // text of at most Size characters (Fixed marks a fixed-width column)
    ftSmallint,   // 16-bit signed
    ftInteger,    // 32-bit signed
    ftWord,       // 16-bit unsigned
    ftLongWord,   // 32-bit unsigned
    ftShortint,   // 8-bit signed
    ftByte,       // 8-bit unsigned
    ftLargeint,   // 64-bit signed
    ftBoolean,
    ftFloat,      // 64-bit floating point
    ftCurrency,
    ftSingle,
    ftBCD,
    ftDate,       // OLE date without time of day
    ftTime,
    ftDateTime,   // OLE date with time of day
    ftBlob,       // byte sequence
    ftMemo,       // long text
};

// Stable lower-case names used on the wire and in messages: "string", "smallint", ...
QString fieldTypeName(TFieldType type);
// The type of a wire name; ftUnknown for an unknown name.
TFieldType fieldTypeFromName(const QString& name);
