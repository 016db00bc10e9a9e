// Variant storage, conversions and equality. Conversions follow the automation layer: numbers
// convert among themselves (floats to integers round half to even), texts read as numbers in
// the regional form, Empty acts as zero or the empty text, Null converts only to text.
#include "platform/rtl/Variant.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberFormat.h"
#include "platform/rtl/Strings.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Pairs a kind code with a storage slot; conversions and comparisons look at the kind first and
// then read the slot it implies. Integer kinds share the int64_t slot except varUInt64, which has
// its own, while the float kinds share double and the text kinds share QString. A kind paired with
// a foreign slot makes std::get throw. Both integer conversions run through integerAs, and texts
// become numbers through textToDouble, which equality uses as well.
bool isIntegralKind(VarType k)
{
    switch (k) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64:
        return true;
    default:
        return false;
    }
}

bool isFloatKind(VarType k) { return k == varSingle || k == varDouble || k == varCurrency || k == varDate; }

bool isTextKind(VarType k)
{
    return k == varOleStr || k == varString || k == varUString || k == varStrArg || k == varUStrArg;
}

// Reads a text as a number in the regional form (or as an integer in any standard form).
bool textToDouble(const QString& text, double& out)
{
    int32_t asInt = 0;
    // Trying the integer form first lets "$1F" read as 31, a form that the decimal parse below
    // does not take.
    if (TryStrToInt(text, asInt)) {
        out = asInt;
        return true;
    }
    QString t = Trim(text);
    if (t.isEmpty()) return false;
    if (FormatSettings.DecimalSeparator != QLatin1Char('.')) {
        // With a comma as separator, "1,5" is rewritten to "1.5" for the C locale. A text that
        // already holds a point is refused first, because after the replacement the two could not
        // be told apart.
        if (t.contains(QLatin1Char('.'))) return false;
        t.replace(FormatSettings.DecimalSeparator, QLatin1Char('.'));
    }
    bool ok = false;
    out = QLocale::c().toDouble(t, &ok);
    // The parse can succeed on words such as "inf" and "nan", so the finite test turns them away.
    return ok && std::isfinite(out);
}

}  // namespace

Variant Variant::Null() { return Variant(varNull, std::monostate{}); }
Variant Variant::fromSmallInt(int16_t v) { return Variant(varSmallint, int64_t(v)); }
Variant Variant::fromInteger(int32_t v) { return Variant(varInteger, int64_t(v)); }
Variant Variant::fromShortInt(int8_t v) { return Variant(varShortInt, int64_t(v)); }
Variant Variant::fromByte(uint8_t v) { return Variant(varByte, int64_t(v)); }
Variant Variant::fromWord(uint16_t v) { return Variant(varWord, int64_t(v)); }
Variant Variant::fromLongWord(uint32_t v) { return Variant(varLongWord, int64_t(v)); }
Variant Variant::fromInt64(int64_t v) { return Variant(varInt64, v); }
// Needs the unsigned slot, since values above 9223372036854775807 do not fit the int64_t that the
// other integer kinds use.
Variant Variant::fromUInt64(uint64_t v) { return Variant(varUInt64, v); }
Variant Variant::fromSingle(float v) { return Variant(varSingle, double(v)); }
Variant Variant::fromDouble(double v) { return Variant(varDouble, v); }
// The value stays a double and is rounded, halves away from zero: 2.71828 becomes 27182.8, then
// 27183, then 2.7183.
Variant Variant::fromCurrency(double v) { return Variant(varCurrency, std::round(v * 10000.0) / 10000.0); }
Variant Variant::fromDate(double d) { return Variant(varDate, d); }
Variant Variant::fromString(const QString& v, VarType kind) { return Variant(uint16_t(kind), v); }
Variant Variant::fromBytes(const QByteArray& bytes) { return Variant(uint16_t(varArray | varByte), bytes); }
Variant Variant::array(const QVector<Variant>& elements) { return Variant(elements); }

// Only the kind changes; the payload keeps its slot unconverted. An Integer 5 relabelled varByte
// still reads as 5, but relabelled varDouble it would make std::get throw, so the new kind must
// belong to the same slot.
Variant Variant::withKind(uint16_t vt, const Variant& payload)
{
    Variant v = payload;
    v.vt_ = vt;
    return v;
}

bool Variant::isNumeric() const { return !isArray() && (isIntegralKind(kind()) || isFloatKind(kind())); }
bool Variant::isText() const { return !isArray() && isTextKind(kind()); }
bool Variant::isIntegral() const { return !isArray() && isIntegralKind(kind()); }

QString Variant::kindName(uint16_t vt)
{
    QString base;
    // The mask removes the array and by-ref flags for the lookup, and they return as prefixes
    // below: 0x2011 looks up 0x0011 and gives "Array Byte".
    switch (VarType(vt & varTypeMask)) {
    case varEmpty: base = QStringLiteral("Empty"); break;
    case varNull: base = QStringLiteral("Null"); break;
    case varSmallint: base = QStringLiteral("SmallInt"); break;
    case varInteger: base = QStringLiteral("Integer"); break;
    case varSingle: base = QStringLiteral("Single"); break;
    case varDouble: base = QStringLiteral("Double"); break;
    case varCurrency: base = QStringLiteral("Currency"); break;
    case varDate: base = QStringLiteral("Date"); break;
    case varOleStr: base = QStringLiteral("OleStr"); break;
    case varDispatch: base = QStringLiteral("Dispatch"); break;
    case varError: base = QStringLiteral("Error"); break;
    case varBoolean: base = QStringLiteral("Boolean"); break;
    case varVariant: base = QStringLiteral("Variant"); break;
    case varUnknown: base = QStringLiteral("Unknown"); break;
    case varDecimal: base = QStringLiteral("Decimal"); break;
    case varShortInt: base = QStringLiteral("ShortInt"); break;
    case varByte: base = QStringLiteral("Byte"); break;
    case varWord: base = QStringLiteral("Word"); break;
    case varLongWord: base = QStringLiteral("LongWord"); break;
    case varInt64: base = QStringLiteral("Int64"); break;
    case varUInt64: base = QStringLiteral("UInt64"); break;
    case varStrArg: base = QStringLiteral("StrArg"); break;
    case varUStrArg: base = QStringLiteral("UStrArg"); break;
    case varString: base = QStringLiteral("String"); break;
    case varUString: base = QStringLiteral("UnicodeString"); break;
    default: base = QStringLiteral("Unknown"); break;
    }
    if (vt & varArray) base = QStringLiteral("Array ") + base;
    if (vt & varByRef) base = QStringLiteral("ByRef ") + base;
    return base;
}

void Variant::castError(const char* target) const
{
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(kindName(vt_), QString::fromLatin1(target)));
}

int64_t Variant::toInt64() const
{
    return integerAs("Int64");
}

int64_t Variant::integerAs(const char* target) const
{
    if (isEmpty()) return 0;
    if (isArray() || isNull()) castError(target);
    const VarType k = kind();
    if (k == varUInt64) {
        const uint64_t u = std::get<uint64_t>(v_);
        // A larger value would turn negative in the cast, so it raises instead.
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) castError(target);
        return int64_t(u);
    }
    if (isIntegralKind(k)) return std::get<int64_t>(v_);
    if (k == varBoolean) return std::get<bool>(v_) ? -1 : 0;
    double d = 0;
    if (isFloatKind(k)) d = std::get<double>(v_);
    else if (isTextKind(k)) {
        if (!textToDouble(std::get<QString>(v_), d)) castError(target);
    } else castError(target);
    // So 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(d);  // half to even under the default rounding mode
    // The upper bound is exclusive because 2^63 is a double but not an int64_t. The test is a
    // negated range so that NaN, which fails both comparisons, raises too instead of reaching an
    // undefined cast.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) castError(target);
    return int64_t(r);
}

int32_t Variant::toInt32() const
{
    const int64_t v = integerAs("Integer");
    // The range is tested after rounding: 2147483647.4 passes as 2147483647, while 2147483647.5
    // rounds to 2147483648 and raises.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) castError("Integer");
    return int32_t(v);
}

double Variant::toDouble() const
{
    if (isEmpty()) return 0.0;
    if (isArray() || isNull()) castError("Double");
    const VarType k = kind();
    if (isFloatKind(k)) return std::get<double>(v_);
    // Must come before the integral test, which also accepts varUInt64 but reads the signed slot.
    if (k == varUInt64) return double(std::get<uint64_t>(v_));
    if (isIntegralKind(k)) return double(std::get<int64_t>(v_));
    if (k == varBoolean) return std::get<bool>(v_) ? -1.0 : 0.0;
    if (isTextKind(k)) {
        double d = 0;
        if (textToDouble(std::get<QString>(v_), d)) return d;
    }
    castError("Double");
}

QString Variant::toString() const
{
    if (isAbsent()) return QString();
    if (isArray()) castError("String");
    const VarType k = kind();
    if (isTextKind(k)) return std::get<QString>(v_);
    if (k == varUInt64) return QString::number(std::get<uint64_t>(v_));
    if (isIntegralKind(k)) return QString::number(std::get<int64_t>(v_));
    // Must precede the float test, which includes varDate and would print the bare day number.
    if (k == varDate) return DateTimeToStr(std::get<double>(v_));
    if (isFloatKind(k)) return FloatToStr(std::get<double>(v_));
    if (k == varBoolean) return std::get<bool>(v_) ? QStringLiteral("True") : QStringLiteral("False");
    castError("String");
}

bool Variant::toBool() const
{
    if (isEmpty()) return false;
    if (kind() == varBoolean && !isArray()) return std::get<bool>(v_);
    if (isText()) {
        const QString t = Trim(std::get<QString>(v_));
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    }
    if (isNumeric() || isText()) return toDouble() != 0.0;
    castError("Boolean");
}

QByteArray Variant::toBytes() const
{
    // Null gives an empty array here, as it gives an empty text in toString, where the numeric
    // conversions raise.
    if (isAbsent()) return QByteArray();
    if (isBytes()) return std::get<QByteArray>(v_);
    if (isText()) return std::get<QString>(v_).toUtf8();
    castError("Array Byte");
}

const QVector<Variant>& Variant::elements() const
{
    // A byte array carries the array flag too but stores a QByteArray, so it is turned away before
    // std::get asks for the element vector.
    if (!isArray() || isBytes()) castError("Array Variant");
    return std::get<QVector<Variant>>(v_);
}

QVector<Variant>& Variant::elements()
{
    if (!isArray() || isBytes()) castError("Array Variant");
    return std::get<QVector<Variant>>(v_);
}

bool Variant::operator==(const Variant& o) const
{
    if (isEmpty() || o.isEmpty()) return isEmpty() && o.isEmpty();
    if (isNull() || o.isNull()) return isNull() && o.isNull();
    if (isBytes() || o.isBytes()) return isBytes() && o.isBytes() && std::get<QByteArray>(v_) == std::get<QByteArray>(o.v_);
    if (isArray() || o.isArray()) return isArray() && o.isArray() && elements() == o.elements();
    // Two texts are compared as written, so "05" and "5" differ although each equals the number 5.
    if (isText() && o.isText()) return std::get<QString>(v_) == std::get<QString>(o.v_);
    const bool numberLike = isNumeric() || kind() == varBoolean;
    const bool otherNumberLike = o.isNumeric() || o.kind() == varBoolean;
    // Compared as integers because a double is exact for whole numbers only up to 2^53:
    // 9007199254740993 would otherwise equal 9007199254740992. varUInt64 sits in another slot, so
    // these std::get calls must not see it.
    if (isIntegral() && o.isIntegral() && kind() != varUInt64 && o.kind() != varUInt64)
        return std::get<int64_t>(v_) == std::get<int64_t>(o.v_);
    if ((numberLike || isText()) && (otherNumberLike || o.isText())) {
        double a = 0, b = 0;
        // The comma expression assigns the number and yields false, so the early return happens
        // only for a text that is no number. Thus "5" equals 5, "-1" equals True, and "abc" equals
        // no number.
        if (isText() ? !textToDouble(std::get<QString>(v_), a) : (a = toDouble(), false)) return false;
        if (o.isText() ? !textToDouble(std::get<QString>(o.v_), b) : (b = o.toDouble(), false)) return false;
        return a == b;
    }
    return false;
}
