// Variant <-> QtSql value conversions; dates through the run-time layer's encode and decode.
#include "server/SqlValues.h"

#include "platform/data/wire/AppServer.h"
#include "platform/rtl/DateTime.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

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

QString oleDateToSql(double oleDate)
{
    int y, m, d, h, n, s, ms;
    DecodeDate(oleDate, y, m, d);
    DecodeTime(oleDate, h, n, s, ms);
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(y, 4, 10, QLatin1Char('0'))
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(d, 2, 10, QLatin1Char('0'))
                       .arg(h, 2, 10, QLatin1Char('0'))
                       .arg(n, 2, 10, QLatin1Char('0'))
                       .arg(s, 2, 10, QLatin1Char('0'));
    if (ms) text += QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0'));
    return text;
}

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
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong: oleDate = value.toDouble(); return true;
    default: {
        static const QRegularExpression re(
            QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3})\\d*)?)?)?"));
        const auto m = re.match(value.toString());
        if (!m.hasMatch()) return false;
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (m.hasCaptured(4))
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                         m.captured(7).isEmpty() ? 0 : m.captured(7).leftJustified(3, QLatin1Char('0')).toInt());
    }
    }
    if (!date.isValid() || !time.isValid()) return false;
    TDateTime day = 0;
    if (!TryEncodeDate(date.year(), date.month(), date.day(), day)) return false;
    const double fraction = EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
    oleDate = day >= 0 ? day + fraction : day - fraction;
    return true;
}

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
        return Variant::Null();
    }
    case TFieldType::ftBlob: return Variant::fromBytes(value.toByteArray());
    case TFieldType::ftString:
        if (field.fixed && field.size > 0) return Variant(value.toString().leftJustified(field.size, QLatin1Char(' ')));
        return Variant(value.toString());
    case TFieldType::ftMemo:
    case TFieldType::ftUnknown: break;
    }
    return Variant(value.toString());
}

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
        f.type = TFieldType::ftDateTime;
    } else if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BYTEA"))) {
        f.type = TFieldType::ftBlob;
    } else if (t.contains(QLatin1String("BOOL"))) {
        f.type = TFieldType::ftBoolean;
    }
    return f;
}
