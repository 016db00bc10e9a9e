// Variant <-> QtSql value conversions; dates through the run-time layer's encode and decode.
#include "server/SqlValues.h"

#include "platform/data/wire/AppServer.h"
#include "platform/rtl/DateTime.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

// Chooses how a parameter of a declared type is bound. Unsigned 32-bit values go with the 64-bit
// kind because their upper half doesn't fit a signed 32-bit integer. Currency and BCD are bound as
// doubles. An unknown type gives Auto, which leaves the choice to the value itself.
BindKind bindKindOf(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte: return BindKind::Integer;
    case TFieldType::ftLongWord:
    case TFieldType::ftLargeint: return BindKind::Largeint;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftSingle:
    case TFieldType::ftBCD: return BindKind::Float;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return BindKind::Date;
    case TFieldType::ftString:
    case TFieldType::ftMemo: return BindKind::Text;
    case TFieldType::ftBoolean: return BindKind::Boolean;
    case TFieldType::ftBlob: return BindKind::Bytes;
    case TFieldType::ftUnknown: break;
    }
    return BindKind::Auto;
}

namespace {

// Used when the declared type says nothing. The order matters: the wide integer kinds are picked
// out before the general integral test, since Integer is bound through toInt32(), and whatever
// matches no test is bound as text.
BindKind kindOfVariant(const Variant& v)
{
    if (v.kind() == varDate) return BindKind::Date;
    if (v.kind() == varBoolean) return BindKind::Boolean;
    if (v.isBytes()) return BindKind::Bytes;
    if (v.kind() == varInt64 || v.kind() == varUInt64 || v.kind() == varLongWord) return BindKind::Largeint;
    if (v.isIntegral()) return BindKind::Integer;
    if (v.isNumeric()) return BindKind::Float;
    return BindKind::Text;
}

}  // namespace

// Writes "yyyy-MM-dd HH:mm:ss", with ".zzz" added only when there are milliseconds. For example,
// 45292.5 gives "2024-01-01 12:00:00". The fixed-width, zero-padded fields make the texts sort in
// date order.
QString oleDateToSql(double oleDate)
{
    int y, m, d, h, n, sec, ms;
    DecodeDate(oleDate, y, m, d);
    DecodeTime(oleDate, h, n, sec, ms);
    // Formatted by hand: this runs for every date parameter of every request.
    char text[24];
    // Fills the digits from right to left, so put(5, 7, 2) writes '7' at index 6 and then '0' at
    // index 5. The buffer gets no terminator, which is why the length is passed on at the end.
    auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + i] = char('0' + value % 10);
    };
    put(0, y, 4);
    text[4] = '-';
    put(5, m, 2);
    text[7] = '-';
    put(8, d, 2);
    text[10] = ' ';
    put(11, h, 2);
    text[13] = ':';
    put(14, n, 2);
    text[16] = ':';
    put(17, sec, 2);
    int length = 19;
    if (ms) {
        text[19] = '.';
        put(20, ms, 3);
        length = 23;
    }
    return QString::fromLatin1(text, length);
}

namespace {

// Reads "yyyy-MM-dd[( |T)HH:mm[:ss[.zzz...]]]" at the start of text; false when it is not so.
bool parseSqlDateText(QStringView t, QDate& date, QTime& time)
{
    // Checks bounds before reading and accepts ASCII digits only. It doesn't judge ranges:
    // "2024-13-01" parses here and is turned down by the validity check in sqlToOleDate.
    auto number = [&t](qsizetype at, int digits, int& out) {
        if (at + digits > t.size()) return false;
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const QChar c = t[at + i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            out = out * 10 + (c.unicode() - '0');
        }
        return true;
    };
    int y, m, d, h = 0, n = 0, s = 0, ms = 0;
    // The size test must stay ahead of t[4] and t[7]; short-circuit evaluation keeps those reads
    // inside the text.
    if (!number(0, 4, y) || t.size() < 10 || t[4] != QLatin1Char('-') || !number(5, 2, m) || t[7] != QLatin1Char('-') ||
        !number(8, 2, d))
        return false;
    // The time is optional: a bare date keeps the zeros set above and means midnight, and
    // "2024-01-15 08:30" leaves the seconds at 0.
    if (t.size() >= 16 && (t[10] == QLatin1Char(' ') || t[10] == QLatin1Char('T')) && number(11, 2, h) &&
        t[13] == QLatin1Char(':') && number(14, 2, n)) {
        if (t.size() >= 19 && t[16] == QLatin1Char(':') && number(17, 2, s) && t.size() > 20 && t[19] == QLatin1Char('.')) {
            int digits = 0;
            // Takes at most three fraction digits and pads shorter ones with zeros: ".5" becomes
            // 500 ms, while ".123456" is cut to 123.
            for (qsizetype i = 20; i < t.size() && digits < 3 && t[i].isDigit(); ++i, ++digits) ms = ms * 10 + t[i].digitValue();
            for (; digits < 3; ++digits) ms *= 10;
        }
    }
    date = QDate(y, m, d);
    time = QTime(h, n, s, ms);
    return true;
}

}  // namespace

// Accepts the forms a driver may return for a date: Qt date types, a number or text. On false,
// oleDate is left untouched.
bool sqlToOleDate(const QVariant& value, double& oleDate)
{
    QDate date;
    QTime time(0, 0);
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        date = dt.date();
        time = dt.time();
        break;
    }
    case QMetaType::QDate: date = value.toDate(); break;
    // A number is taken to be an OLE date already and passes through without a range check.
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong: oleDate = value.toDouble(); return true;
    default:
        if (!parseSqlDateText(value.toString(), date, time)) return false;
    }
    if (!date.isValid() || !time.isValid()) return false;
    TDateTime day = 0;
    if (!TryEncodeDate(date.year(), date.month(), date.day(), day)) return false;
    const double fraction = EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
    // In an OLE date the fraction counts away from zero, even before the epoch. Day -1
    // (1899-12-29) at 06:00 is -1.25; adding the fraction instead would give -0.75, which reads as
    // another day and time.
    oleDate = day >= 0 ? day + fraction : day - fraction;
    return true;
}

// An absent value becomes SQL NULL whatever the kind. Any conversion that throws, or date text
// that can't be read, ends at the single BadRequest below, which names the parameter and the
// value's kind but not its content.
QVariant bindValue(const Variant& value, BindKind kind, const QString& paramName)
{
    if (value.isAbsent()) return QVariant();
    if (kind == BindKind::Auto) kind = kindOfVariant(value);
    try {
        switch (kind) {
        case BindKind::Integer: return QVariant(value.toInt32());
        case BindKind::Largeint: return QVariant(qlonglong(value.toInt64()));
        case BindKind::Float: return QVariant(value.toDouble());
        case BindKind::Date: {
            // Date text is parsed and written again rather than passed through, so the database
            // sees one format: "2024-01-15T08:30" is bound as "2024-01-15 08:30:00".
            if (value.isText()) {
                double ole = 0;
                if (!sqlToOleDate(QVariant(value.toString()), ole)) break;
                return QVariant(oleDateToSql(ole));
            }
            return QVariant(oleDateToSql(value.toDouble()));
        }
        case BindKind::Boolean: return QVariant(value.toBool());
        case BindKind::Bytes: return QVariant(value.toBytes());
        case BindKind::Text:
        case BindKind::Auto: return QVariant(value.toString());
        }
    } catch (const Exception&) {
    }
    throw AppServerError(AppServerErrorKind::BadRequest,
                         QStringLiteral("Valor no válido para el parámetro %1 (%2)").arg(paramName, Variant::kindName(value.vt())));
}

// Converts by the field's declared type, not by what the driver returned, so a column keeps one
// variant type across its rows. NULL is handled first; otherwise the conversions below would turn
// it into 0 or an empty text.
Variant packetValue(const QVariant& value, const FieldDef& field)
{
    if (value.isNull()) return Variant::Null();
    switch (field.type) {
    case TFieldType::ftSmallint: return Variant::fromSmallInt(int16_t(value.toInt()));
    case TFieldType::ftInteger: return Variant::fromInteger(value.toInt());
    case TFieldType::ftWord: return Variant::fromWord(uint16_t(value.toUInt()));
    case TFieldType::ftLongWord: return Variant::fromLongWord(value.toUInt());
    case TFieldType::ftShortint: return Variant::fromShortInt(int8_t(value.toInt()));
    case TFieldType::ftByte: return Variant::fromByte(uint8_t(value.toUInt()));
    case TFieldType::ftLargeint: return Variant::fromInt64(value.toLongLong());
    case TFieldType::ftBoolean: return Variant(value.toBool());
    case TFieldType::ftFloat:
    case TFieldType::ftBCD: return Variant::fromDouble(value.toDouble());
    case TFieldType::ftSingle: return Variant::fromSingle(value.toFloat());
    case TFieldType::ftCurrency: return Variant::fromCurrency(value.toDouble());
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
        double ole = 0;
        if (sqlToOleDate(value, ole)) return Variant::fromDate(ole);
        // An unreadable date becomes Null, so one bad value doesn't fail the whole read.
        return Variant::Null();
    }
    case TFieldType::ftBlob: return Variant::fromBytes(value.toByteArray());
    case TFieldType::ftString:
        // Pads fixed-width text with blanks to the declared size: "AB" in a CHAR(5) column is sent
        // with three trailing blanks. Longer text is not cut.
        if (field.fixed && field.size > 0) return Variant(value.toString().leftJustified(field.size, QLatin1Char(' ')));
        return Variant(value.toString());
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown: break;
    }
    return Variant(value.toString());
}

// Maps a column's declared SQL type to a field by searching its name, so the order of the tests
// matters: the exact SMALLINT and BIGINT come before the general "INT" search, which would take
// both. An empty or unrecognised type keeps FieldDef's default type.
FieldDef fieldFromDeclaredType(const QString& name, const QString& declaredType)
{
    FieldDef f;
    f.name = name;
    const QString t = declaredType.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)"));
    const auto size = sizeRe.match(t);
    if (t.isEmpty()) return f;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB"))) {
        f.type = TFieldType::ftString;
        // Only text uses the captured number: VARCHAR(40) gives size 40, and CHAR(3) gives size 3
        // and is fixed. Without a number the size is 0 and the field can't be fixed. The 10 in
        // NUMERIC(10,2) is ignored.
        f.size = size.hasMatch() ? size.captured(1).toInt() : 0;
        f.fixed = (t.startsWith(QLatin1String("CHAR")) || t.startsWith(QLatin1String("NCHAR")) ||
                   t.startsWith(QLatin1String("CHARACTER("))) && f.size > 0;
    } else if (t == QLatin1String("SMALLINT") || t == QLatin1String("INT2")) {
        f.type = TFieldType::ftSmallint;
    } else if (t == QLatin1String("BIGINT") || t == QLatin1String("INT8")) {
        f.type = TFieldType::ftLargeint;
    } else if (t.contains(QLatin1String("INT"))) {
        f.type = TFieldType::ftInteger;
    } else if (t.contains(QLatin1String("DOUBLE")) || t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
               t.contains(QLatin1String("NUMERIC")) || t.contains(QLatin1String("DECIMAL"))) {
        f.type = TFieldType::ftFloat;
    } else if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME"))) {
        // DATE, TIME and TIMESTAMP all become date-time fields, so a plain date is delivered with
        // midnight as its time.
        f.type = TFieldType::ftDateTime;
    } else if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BYTEA"))) {
        f.type = TFieldType::ftBlob;
    } else if (t.contains(QLatin1String("BOOL"))) {
        f.type = TFieldType::ftBoolean;
    }
    return f;
}
