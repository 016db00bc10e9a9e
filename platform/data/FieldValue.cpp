// Type families, conversion to a field type and the default text form (see FieldValue.h).
#include "platform/data/FieldValue.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <limits>

// Sorts field types into families and uses them to decide which columns may feed which fields and
// how values are shown. Conversion works on the exact type instead, checking the range of narrow
// integers before casting. Absent values are handled first in both conversion and text output, so
// the code after that can assume a value is there.
FieldFamily fieldFamily(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord:
    case TFieldType::ftLongWord: case TFieldType::ftShortint: case TFieldType::ftByte:
    case TFieldType::ftLargeint:
        return FieldFamily::Integer;
    case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftSingle: case TFieldType::ftBCD:
        return FieldFamily::Float;
    case TFieldType::ftDate: case TFieldType::ftTime: case TFieldType::ftDateTime:
        return FieldFamily::Date;
    case TFieldType::ftString: case TFieldType::ftMemo:
        return FieldFamily::Text;
    case TFieldType::ftBoolean:
        return FieldFamily::Boolean;
    case TFieldType::ftBlob:
        return FieldFamily::Blob;
    case TFieldType::ftUnknown:
        break;
    }
    return FieldFamily::Unknown;
}

// Unknown types and equal families pass at once, then number-like pairs, then memo with blob. An
// ftInteger field accepts an ftFloat column, but an ftString field refuses an ftInteger or ftBlob
// column.
bool fieldTypesCompatible(TFieldType expected, TFieldType actual)
{
    const FieldFamily e = fieldFamily(expected), a = fieldFamily(actual);
    if (e == FieldFamily::Unknown || a == FieldFamily::Unknown || e == a) return true;
    auto numberLike = [](FieldFamily f) {
        return f == FieldFamily::Integer || f == FieldFamily::Float || f == FieldFamily::Date || f == FieldFamily::Boolean;
    };
    if (numberLike(e) && numberLike(a)) return true;
    // A memo is stored as text or as bytes depending on the database.
    return (expected == TFieldType::ftMemo && a == FieldFamily::Blob) || (e == FieldFamily::Blob && actual == TFieldType::ftMemo);
}

namespace {

[[noreturn]] void overflow(const Variant& value, const char* target)
{
    throw EVariantError(QStringLiteral("Overflow while converting variant of type (%1) into type (%2)")
                            .arg(Variant::kindName(value.vt()), QString::fromLatin1(target)));
}

// Reads the value as 64 bits and checks it before the caller narrows it: 40000 for a SmallInt
// raises an overflow, where a bare cast would wrap to -25536. Both bounds are inclusive.
int64_t integerInRange(const Variant& value, int64_t low, int64_t high, const char* target)
{
    const int64_t v = value.toInt64();
    if (v < low || v > high) overflow(value, target);
    return v;
}

// A text is tried as a date first; if that fails, or the value is no text, it is read as a number
// of days.
double dateValue(const Variant& value)
{
    TDateTime d = 0;
    if (value.isText() && TryStrToDate(value.toString(), d)) return d;
    return value.toDouble();
}

}  // namespace

Variant convertToFieldType(const Variant& value, TFieldType type)
{
    if (value.isAbsent()) return value;
    switch (type) {
    case TFieldType::ftString:
        return Variant::fromString(value.toString());
    case TFieldType::ftMemo:
        // Bytes are decoded as UTF-8, since a memo may arrive as a blob.
        return Variant::fromString(value.isBytes() ? QString::fromUtf8(value.toBytes()) : value.toString());
    case TFieldType::ftSmallint:
        return Variant::fromSmallInt(int16_t(integerInRange(value, INT16_MIN, INT16_MAX, "SmallInt")));
    case TFieldType::ftShortint:
        return Variant::fromShortInt(int8_t(integerInRange(value, INT8_MIN, INT8_MAX, "ShortInt")));
    case TFieldType::ftByte:
        return Variant::fromByte(uint8_t(integerInRange(value, 0, UINT8_MAX, "Byte")));
    case TFieldType::ftWord:
        return Variant::fromWord(uint16_t(integerInRange(value, 0, UINT16_MAX, "Word")));
    case TFieldType::ftInteger:
        return Variant::fromInteger(int32_t(integerInRange(value, INT32_MIN, INT32_MAX, "Integer")));
    case TFieldType::ftLongWord:
        return Variant::fromLongWord(uint32_t(integerInRange(value, 0, UINT32_MAX, "LongWord")));
    case TFieldType::ftLargeint:
        // Needs no range check here, because toInt64 already yields the full width of the type.
        return Variant::fromInt64(value.toInt64());
    case TFieldType::ftFloat: case TFieldType::ftBCD:
        return Variant::fromDouble(value.toDouble());
    case TFieldType::ftSingle:
        return Variant::fromSingle(float(value.toDouble()));
    case TFieldType::ftCurrency:
        return Variant::fromCurrency(value.toDouble());
    case TFieldType::ftDate: case TFieldType::ftTime: case TFieldType::ftDateTime:
        return Variant::fromDate(dateValue(value));
    case TFieldType::ftBoolean:
        return Variant(value.toBool());
    case TFieldType::ftBlob:
        return Variant::fromBytes(value.toBytes());
    case TFieldType::ftUnknown:
        break;
    }
    return value;
}

QString fieldValueText(const Variant& value, TFieldType type)
{
    if (value.isAbsent() || value.isBytes()) return QString();
    // Comes before the general toString so that a plain number in a date field is shown as a date.
    // A text stored in a date field is not numeric and falls through unchanged.
    if (fieldFamily(type) == FieldFamily::Date && value.isNumeric()) return DateTimeToStr(value.toDouble());
    if (value.isArray()) return QString();
    return value.toString();
}
