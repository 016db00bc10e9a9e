// JSON codec of the wire types; see WireJson.h and server/PROTOCOL.md for the shapes.
#include "platform/data/wire/WireJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <charconv>
#include <cmath>
#include <limits>

namespace wire {
namespace {

[[noreturn]] void malformed(const QString& what)
{
    throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Mensaje mal formado: %1").arg(what));
}

constexpr uint16_t kBytes = varArray | varByte;

double doubleFromJson(const QJsonValue& v)
{
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        const QString s = v.toString();
        if (s == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
        if (s == QLatin1String("Infinity")) return std::numeric_limits<double>::infinity();
        if (s == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
    }
    malformed(QStringLiteral("se esperaba un número"));
}

// Whole numbers travel as JSON numbers up to 2^53; 64-bit kinds as decimal text.
int64_t integerFromJson(const QJsonValue& v, int64_t lo, int64_t hi)
{
    if (!v.isDouble()) malformed(QStringLiteral("se esperaba un número entero"));
    const double d = v.toDouble();
    if (d != std::floor(d) || d < double(lo) || d > double(hi))
        malformed(QStringLiteral("entero fuera de rango: %1").arg(d));
    return int64_t(d);
}

QString textFromJson(const QJsonValue& v)
{
    if (!v.isString()) malformed(QStringLiteral("se esperaba un texto"));
    return v.toString();
}

Variant scalarFromJson(uint16_t vt, const QJsonValue& v)
{
    switch (vt) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: return Variant::fromSmallInt(int16_t(integerFromJson(v, INT16_MIN, INT16_MAX)));
    case varInteger: return Variant::fromInteger(int32_t(integerFromJson(v, INT32_MIN, INT32_MAX)));
    case varShortInt: return Variant::fromShortInt(int8_t(integerFromJson(v, INT8_MIN, INT8_MAX)));
    case varByte: return Variant::fromByte(uint8_t(integerFromJson(v, 0, UINT8_MAX)));
    case varWord: return Variant::fromWord(uint16_t(integerFromJson(v, 0, UINT16_MAX)));
    case varLongWord: return Variant::fromLongWord(uint32_t(integerFromJson(v, 0, UINT32_MAX)));
    case varInt64:
    case varUInt64: {
        bool ok = false;
        const QString s = textFromJson(v);
        if (vt == varInt64) {
            const qlonglong n = s.toLongLong(&ok);
            if (ok) return Variant::fromInt64(n);
        } else {
            const qulonglong n = s.toULongLong(&ok);
            if (ok) return Variant::fromUInt64(n);
        }
        malformed(QStringLiteral("entero de 64 bits no válido: \"%1\"").arg(s.left(40)));
    }
    case varSingle: return Variant::fromSingle(float(doubleFromJson(v)));
    case varDouble: return Variant::fromDouble(doubleFromJson(v));
    case varCurrency: return Variant::fromCurrency(doubleFromJson(v));
    case varDate: return Variant::fromDate(doubleFromJson(v));
    case varBoolean:
        if (!v.isBool()) malformed(QStringLiteral("se esperaba un valor lógico"));
        return Variant(v.toBool());
    case varOleStr:
    case varString:
    case varUString:
    case varStrArg:
    case varUStrArg: return Variant::fromString(textFromJson(v), VarType(vt));
    default: malformed(QStringLiteral("tipo de variante desconocido: %1").arg(vt));
    }
}

// Writes the wire's JSON straight into bytes: no QJsonObject is built on the way, which is most
// of what a request costs otherwise. One writer serves every encoder, so each shape has one
// definition. Numbers use the shortest form that reads back to the same double.
class Writer {
public:
    QByteArray out;

    Writer() { out.reserve(256); }

    void raw(const char* text) { out.append(text); }

    void string(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        out.append('"');
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out.append('\\').append(c);
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00").append(hex[u >> 4]).append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
        out.append('"');
    }

    void integer(int64_t n)
    {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        out.append(buffer, int(end - buffer));
    }

    void number(double d)
    {
        if (std::isnan(d)) return raw("\"NaN\"");
        if (std::isinf(d)) return raw(d > 0 ? "\"Infinity\"" : "\"-Infinity\"");
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
        out.append(buffer, int(end - buffer));
    }

    void variant(const Variant& value)
    {
        const uint16_t vt = value.vt() & ~uint16_t(varByRef);
        raw("{\"t\":");
        integer(vt);
        if (vt == kBytes) {
            raw(",\"v\":\"");
            out.append(value.toBytes().toBase64());
            raw("\"}");
            return;
        }
        if (vt & varArray) {
            raw(",\"v\":");
            variants(value.elements());
            raw("}");
            return;
        }
        switch (VarType(vt)) {
        case varEmpty:
        case varNull: break;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
            raw(",\"v\":");
            integer(value.toInt64());
            break;
        case varInt64:
        case varUInt64:
            raw(",\"v\":\"");
            vt == varInt64 ? integer(value.toInt64()) : (void)out.append(QByteArray::number(qulonglong(value.toInt64())));
            raw("\"");
            break;
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate:
            raw(",\"v\":");
            number(value.toDouble());
            break;
        case varBoolean: raw(value.toBool() ? ",\"v\":true" : ",\"v\":false"); break;
        case varOleStr:
        case varString:
        case varUString:
        case varStrArg:
        case varUStrArg:
            raw(",\"v\":");
            string(value.toString());
            break;
        default:
            throw AppServerError(AppServerErrorKind::BadRequest,
                                 QStringLiteral("El tipo de variante %1 no puede viajar por la red").arg(Variant::kindName(vt)));
        }
        raw("}");
    }

    void variants(const QVector<Variant>& values)
    {
        out.append('[');
        for (int i = 0; i < values.size(); ++i) {
            if (i) out.append(',');
            variant(values[i]);
        }
        out.append(']');
    }

    void packet(const Packet& p)
    {
        raw("{\"fields\":[");
        for (int i = 0; i < p.fields.size(); ++i) {
            const FieldDef& f = p.fields[i];
            raw(i ? ",{\"name\":" : "{\"name\":");
            string(f.name);
            raw(",\"type\":\"");
            out.append(fieldTypeName(f.type).toLatin1());
            raw("\"");
            if (f.size) {
                raw(",\"size\":");
                integer(f.size);
            }
            if (f.fixed) raw(",\"fixed\":true");
            if (f.required) raw(",\"required\":true");
            raw("}");
        }
        raw("],\"rows\":[");
        for (int r = 0; r < p.rows.size(); ++r) {
            if (r) out.append(',');
            variants(p.rows[r]);
        }
        raw("]}");
    }

    void params(const QVector<ParamValue>& params)
    {
        out.append('[');
        for (int i = 0; i < params.size(); ++i) {
            raw(i ? ",{\"name\":" : "{\"name\":");
            string(params[i].name);
            raw(",\"type\":\"");
            out.append(fieldTypeName(params[i].type).toLatin1());
            raw("\",\"value\":");
            variant(params[i].value);
            raw("}");
        }
        out.append(']');
    }
};

}  // namespace

QJsonObject variantToJson(const Variant& value)
{
    Writer w;
    w.variant(value);
    return QJsonDocument::fromJson(w.out).object();
}

Variant variantFromJson(const QJsonValue& json)
{
    if (!json.isObject()) malformed(QStringLiteral("se esperaba una variante {\"t\":…}"));
    const QJsonObject o = json.toObject();
    const QJsonValue t = o.value(QLatin1String("t"));
    if (!t.isDouble()) malformed(QStringLiteral("variante sin tipo \"t\""));
    const uint16_t vt = uint16_t(integerFromJson(t, 0, varTypeMask | varArray));
    const QJsonValue v = o.value(QLatin1String("v"));
    if (vt == kBytes) {
        const auto decoded = QByteArray::fromBase64Encoding(textFromJson(v).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) malformed(QStringLiteral("bytes en base64 no válidos"));
        return Variant::fromBytes(*decoded);
    }
    if (vt & varArray) {
        const QVector<Variant> elements = variantsFromJson(v);
        if (vt == (varArray | varVariant)) return Variant::array(elements);
        return Variant::withKind(vt, Variant::array(elements));
    }
    return scalarFromJson(vt, v);
}

QJsonArray variantsToJson(const QVector<Variant>& values)
{
    Writer w;
    w.variants(values);
    return QJsonDocument::fromJson(w.out).array();
}

QVector<Variant> variantsFromJson(const QJsonValue& json)
{
    if (!json.isArray()) malformed(QStringLiteral("se esperaba una lista de variantes"));
    const QJsonArray a = json.toArray();
    QVector<Variant> values;
    values.reserve(a.size());
    for (const QJsonValue& e : a) values.append(variantFromJson(e));
    return values;
}

QJsonObject packetToJson(const Packet& packet)
{
    Writer w;
    w.packet(packet);
    return QJsonDocument::fromJson(w.out).object();
}

Packet packetFromJson(const QJsonValue& json)
{
    if (!json.isObject()) malformed(QStringLiteral("se esperaba un paquete"));
    const QJsonObject o = json.toObject();
    const QJsonValue fields = requireMember(o, "fields");
    const QJsonValue rows = requireMember(o, "rows");
    if (!fields.isArray() || !rows.isArray()) malformed(QStringLiteral("\"fields\" y \"rows\" deben ser listas"));
    Packet p;
    for (const QJsonValue& fv : fields.toArray()) {
        if (!fv.isObject()) malformed(QStringLiteral("definición de campo no válida"));
        const QJsonObject f = fv.toObject();
        FieldDef def;
        def.name = requireString(f, "name");
        const QString typeName = requireString(f, "type");
        def.type = fieldTypeFromName(typeName);
        if (def.type == TFieldType::ftUnknown && typeName != QLatin1String("unknown"))
            malformed(QStringLiteral("tipo de campo desconocido: \"%1\"").arg(typeName.left(40)));
        def.size = int(integerFromJson(f.value(QLatin1String("size")).isUndefined() ? QJsonValue(0) : f.value(QLatin1String("size")), 0, INT32_MAX));
        def.fixed = f.value(QLatin1String("fixed")).toBool(false);
        def.required = f.value(QLatin1String("required")).toBool(false);
        p.fields.append(def);
    }
    const QJsonArray rowArray = rows.toArray();
    p.rows.reserve(rowArray.size());
    for (const QJsonValue& rv : rowArray) {
        Row row = variantsFromJson(rv);
        if (row.size() != p.fields.size())
            malformed(QStringLiteral("una fila tiene %1 valores para %2 campos").arg(row.size()).arg(p.fields.size()));
        p.rows.append(std::move(row));
    }
    return p;
}

QJsonArray paramsToJson(const QVector<ParamValue>& params)
{
    Writer w;
    w.params(params);
    return QJsonDocument::fromJson(w.out).array();
}

QByteArray recordsRequest(const QString& provider, const QString& commandText, const QVector<ParamValue>& params)
{
    Writer w;
    w.raw("{\"provider\":");
    w.string(provider);
    if (!commandText.isEmpty()) {
        w.raw(",\"commandText\":");
        w.string(commandText);
    }
    w.raw(",\"params\":");
    w.params(params);
    w.raw("}");
    return w.out;
}

QByteArray invokeRequest(const QString& method, const QVector<Variant>& args)
{
    Writer w;
    w.raw("{\"method\":");
    w.string(method);
    w.raw(",\"args\":");
    w.variants(args);
    w.raw("}");
    return w.out;
}

QByteArray recordsAnswer(const Packet& packet)
{
    Writer w;
    w.raw("{\"packet\":");
    w.packet(packet);
    w.raw("}");
    return w.out;
}

QByteArray invokeAnswer(const Variant& result, const QVector<Variant>& args)
{
    Writer w;
    w.raw("{\"result\":");
    w.variant(result);
    w.raw(",\"args\":");
    w.variants(args);
    w.raw("}");
    return w.out;
}

QVector<ParamValue> paramsFromJson(const QJsonValue& json)
{
    if (!json.isArray()) malformed(QStringLiteral("\"params\" debe ser una lista"));
    QVector<ParamValue> params;
    for (const QJsonValue& pv : json.toArray()) {
        if (!pv.isObject()) malformed(QStringLiteral("parámetro no válido"));
        const QJsonObject o = pv.toObject();
        ParamValue p;
        p.name = requireString(o, "name");
        const QJsonValue type = o.value(QLatin1String("type"));
        p.type = type.isString() ? fieldTypeFromName(type.toString()) : TFieldType::ftUnknown;
        p.value = variantFromJson(requireMember(o, "value"));
        params.append(std::move(p));
    }
    return params;
}

namespace {
constexpr std::pair<AppServerErrorKind, const char*> kKinds[] = {
    {AppServerErrorKind::BadRequest, "BadRequest"},   {AppServerErrorKind::Unauthorized, "Unauthorized"},
    {AppServerErrorKind::NotFound, "NotFound"},       {AppServerErrorKind::Unavailable, "Unavailable"},
    {AppServerErrorKind::Timeout, "Timeout"},         {AppServerErrorKind::Database, "Database"},
    {AppServerErrorKind::Internal, "Internal"},
};
}  // namespace

QString errorKindName(AppServerErrorKind kind)
{
    for (const auto& [k, name] : kKinds)
        if (k == kind) return QString::fromLatin1(name);
    return QStringLiteral("Internal");
}

std::optional<AppServerErrorKind> errorKindFromName(const QString& name)
{
    for (const auto& [k, n] : kKinds)
        if (name == QLatin1String(n)) return k;
    return std::nullopt;
}

QJsonObject errorToJson(AppServerErrorKind kind, const QString& message)
{
    return {{QStringLiteral("error"),
             QJsonObject{{QStringLiteral("kind"), errorKindName(kind)}, {QStringLiteral("message"), message}}}};
}

QJsonObject parseObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(QStringLiteral("JSON no válido en la posición %1 (%2)").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject()) malformed(QStringLiteral("se esperaba un objeto JSON"));
    return doc.object();
}

QByteArray serialize(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonValue requireMember(const QJsonObject& object, const char* member)
{
    const QJsonValue v = object.value(QLatin1String(member));
    if (v.isUndefined()) malformed(QStringLiteral("falta \"%1\"").arg(QLatin1String(member)));
    return v;
}

QString requireString(const QJsonObject& object, const char* member)
{
    const QJsonValue v = requireMember(object, member);
    if (!v.isString()) malformed(QStringLiteral("\"%1\" debe ser un texto").arg(QLatin1String(member)));
    return v.toString();
}

}  // namespace wire
