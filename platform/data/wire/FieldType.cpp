// Wire names of the field types.
#include "platform/data/wire/FieldType.h"

#include <array>
#include <utility>

namespace {
// One table serves both directions, so each name must stay unique. A new TFieldType needs a row
// here and a higher count; without a row it is written as "unknown" and reads back as ftUnknown.
constexpr std::array<std::pair<TFieldType, const char*>, 19> kNames{{
    {TFieldType::ftUnknown, "unknown"},   {TFieldType::ftString, "string"},     {TFieldType::ftSmallint, "smallint"},
    {TFieldType::ftInteger, "integer"},   {TFieldType::ftWord, "word"},         {TFieldType::ftLongWord, "longword"},
    {TFieldType::ftShortint, "shortint"}, {TFieldType::ftByte, "byte"},         {TFieldType::ftLargeint, "largeint"},
    {TFieldType::ftBoolean, "boolean"},   {TFieldType::ftFloat, "float"},       {TFieldType::ftCurrency, "currency"},
    {TFieldType::ftSingle, "single"},     {TFieldType::ftBCD, "bcd"},           {TFieldType::ftDate, "date"},
    {TFieldType::ftTime, "time"},         {TFieldType::ftDateTime, "datetime"}, {TFieldType::ftBlob, "blob"},
    {TFieldType::ftMemo, "memo"},
}};
}  // namespace

QString fieldTypeName(TFieldType type)
{
    for (const auto& [t, name] : kNames)
        if (t == type) return QString::fromLatin1(name);
    return QStringLiteral("unknown");
}

TFieldType fieldTypeFromName(const QString& name)
{
    // The match is exact, case included: "string" gives ftString, but "String" falls through to
    // ftUnknown, which is also what the name "unknown" gives.
    for (const auto& [t, n] : kNames)
        if (name == QLatin1String(n)) return t;
    return TFieldType::ftUnknown;
}
