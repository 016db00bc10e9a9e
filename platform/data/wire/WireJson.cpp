// Encoding the wire types as JSON, and the error kinds; see WireJson.h and server/PROTOCOL.md
// for the shapes. Decoding is in WireJsonRead.cpp.
#include "platform/data/wire/WireJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cmath>
#include <limits>

namespace wire {
namespace {

// The type tag of a byte array. It contains the varArray bit, so code that tells the two apart
// must test for this exact value first.
constexpr uint16_t kBytes = varArray | varByte;

// Writes the wire's JSON straight into bytes: no QJsonObject is built on the way, which is most
// of what a request costs otherwise. One writer serves every encoder, so each shape has one
// definition. Numbers use the shortest form that reads back to the same double.
class Writer {
public:
    // The text so far. The methods only append, so the caller supplies keys, commas and brackets
    // in the right order; nothing here checks that the result is whole JSON.
    QByteArray out;

    Writer() { out.reserve(256); }

    // Appends without escaping, so it is for literals and text known to need none. Names, messages
    // and other free text go through string().
    void raw(const char* text) { out.append(text); }

    void string(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        out.append('"');
        for (const char c : utf8) {
            // Plain char may be signed: a UTF-8 byte such as 0xC3 would then be negative and pass
            // for a control character below. As unsigned it is copied unchanged.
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
        // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no
        // terminating zero, so the length comes from the end pointer.
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        out.append(buffer, int(end - buffer));
    }

    void number(double d)
    {
        // JSON has no literal for NaN or the infinities, so they travel as strings in the place of
        // the number.
        if (std::isnan(d)) return raw("\"NaN\"");
        if (std::isinf(d)) return raw(d > 0 ? "\"Infinity\"" : "\"-Infinity\"");
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
        out.append(buffer, int(end - buffer));
    }

    void variant(const Variant& value)
    {
        // The by-reference flag is dropped: an argument passed by reference travels under the tag
        // of the value it refers to.
        const uint16_t vt = value.vt() & ~uint16_t(varByRef);
        raw("{\"t\":");
        integer(vt);
        // This must come before the general array test, which byte arrays also pass: they would
        // then be written as one tagged object per byte instead of a single base64 string.
        if (vt == kBytes) {
            raw(",\"v\":\"");
            out.append(value.toBytes().toBase64());
            raw("\"}");
            return;
        }
        if (vt & varArray) {
            raw(",\"v\":");
            // Each element carries its own tag, so an array may mix types or hold further arrays,
            // which come back through this method.
            variants(value.elements());
            raw("}");
            return;
        }
        switch (VarType(vt)) {
        // Empty and null have no "v"; the tag alone tells them apart.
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
            // 64-bit integers are quoted, because a JSON reader that keeps numbers as doubles
            // would lose digits beyond 2^53: 9007199254740993 would become 9007199254740992.
            raw(",\"v\":\"");
            // An unsigned value may lie above the signed range: its decimal text, not toInt64.
            vt == varInt64 ? integer(value.toInt64()) : (void)out.append(value.toString().toLatin1());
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
            // Raised with the text half written. The exception leaves the encoder too, so no
            // partial JSON is returned.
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
        // Rows hold values only, matched to the fields by position, so a row must keep the order
        // of p.fields. No names are repeated per row.
        raw("{\"fields\":[");
        for (int i = 0; i < p.fields.size(); ++i) {
            const FieldDef& f = p.fields[i];
            raw(i ? ",{\"name\":" : "{\"name\":");
            string(f.name);
            raw(",\"type\":\"");
            out.append(fieldTypeName(f.type).toLatin1());
            raw("\"");
            // Size, fixed and required are written only when they differ from the FieldDef
            // defaults (0 and false), so a plain integer column has just its name and type.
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
            // The value carries its own variant tag beside the declared field type. A null
            // parameter therefore still tells the server its type.
            variant(params[i].value);
            raw("}");
        }
        out.append(']');
    }
};

// The writer's text as a Qt JSON value, for the encoders that hand out Qt JSON values.
template <typename Write>
QJsonValue written(Write&& write)
{
    Writer w;
    write(w);
    // Parsing the finished text keeps the shape defined in the writer alone, at the price of a
    // second pass. The request and answer encoders below return the bytes directly and skip it.
    return parseValue(w.out);
}

}  // namespace

// The conversion must match the outer bracket of the text: a variant and a packet are objects, the
// two lists are arrays. Qt returns an empty container for the wrong one.
QJsonObject variantToJson(const Variant& value) { return written([&](Writer& w) { w.variant(value); }).toObject(); }
QJsonArray variantsToJson(const QVector<Variant>& values) { return written([&](Writer& w) { w.variants(values); }).toArray(); }
QJsonObject packetToJson(const Packet& packet) { return written([&](Writer& w) { w.packet(packet); }).toObject(); }
QJsonArray paramsToJson(const QVector<ParamValue>& params) { return written([&](Writer& w) { w.params(params); }).toArray(); }

QByteArray recordsRequest(const QString& provider, const QString& commandText, const QVector<ParamValue>& params)
{
    Writer w;
    w.raw("{\"provider\":");
    w.string(provider);
    // An empty command text leaves the key out, as for a provider that runs its own query.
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

// Without a changed list all arguments are sent. With one, even an empty one, args keeps its full
// length but only the listed positions carry their values, and the list follows so that the reader
// knows which to take.
QByteArray invokeAnswer(const Variant& result, const QVector<Variant>& args, const std::optional<QVector<int>>& changed)
{
    Writer w;
    w.raw("{\"result\":");
    w.variant(result);
    w.raw(",\"args\":");
    if (!changed) {
        w.variants(args);
        w.raw("}");
        return w.out;
    }
    // Starts as default variants. For three arguments and changed = {2}, positions 0 and 1 stay
    // blank and only the third value is copied; a position outside args is not copied.
    QVector<Variant> sent(args.size());
    for (int i : *changed)
        if (i >= 0 && i < args.size()) sent[i] = args[i];
    w.variants(sent);
    w.raw(",\"changed\":[");
    for (int i = 0; i < changed->size(); ++i) {
        if (i) w.raw(",");
        w.raw(QByteArray::number((*changed)[i]).constData());
    }
    w.raw("]}");
    return w.out;
}

// Only these travel back, so a by-value argument such as a session text with its password is
// not echoed.
QVector<int> changedPositions(const QVector<Variant>& sent, const QVector<Variant>& after)
{
    QVector<int> changed;
    // The size test comes first, so sent is not read past its end. A different type counts as a
    // change even where the values compare equal. Sent (1, "a") and after (1, "b", 0) give {1, 2}.
    for (int i = 0; i < after.size(); ++i)
        if (i >= sent.size() || after[i].vt() != sent[i].vt() || !(after[i] == sent[i])) changed.append(i);
    return changed;
}

QByteArray batchRequest(const QString& runId, const QVector<BatchItem>& items)
{
    Writer w;
    // A rough guess to spare regrowth, not a limit: ten items reserve 3064 bytes, and longer text
    // still grows the buffer.
    w.out.reserve(64 + items.size() * 300);
    w.raw("{");
    // Without a run the key is absent, and the batch is then read in a transaction of its own.
    if (!runId.isEmpty()) {
        w.raw("\"run\":");
        w.string(runId);
        w.raw(",");
    }
    w.raw("\"items\":[");
    for (int i = 0; i < items.size(); ++i) {
        const BatchItem& item = items[i];
        if (i) w.raw(",");
        // No kind is written: the key "provider" or "method" tells the reader which sort of item
        // it is. Both shapes match the single requests above.
        if (item.kind == BatchItem::Records) {
            w.raw("{\"provider\":");
            w.string(item.name);
            if (!item.commandText.isEmpty()) {
                w.raw(",\"commandText\":");
                w.string(item.commandText);
            }
            w.raw(",\"params\":");
            w.params(item.params);
        } else {
            w.raw("{\"method\":");
            w.string(item.name);
            w.raw(",\"args\":");
            w.variants(item.args);
        }
        w.raw("}");
    }
    w.raw("]}");
    return w.out;
}

QByteArray batchAnswer(const QVector<BatchItem>& items, const QVector<BatchResult>& results)
{
    Writer w;
    w.raw("{\"results\":[");
    for (int i = 0; i < results.size(); ++i) {
        const BatchResult& r = results[i];
        if (i) w.raw(",");
        // The error is tested first, since a failed item has no usable packet or result. It takes
        // that item's place in the list, so results stay aligned with items.
        if (r.error) {
            w.raw("{\"error\":{\"kind\":");
            // The kind is held as a plain int; a number that matches no kind is named "Internal".
            w.string(errorKindName(AppServerErrorKind(r.error->kind)));
            w.raw(",\"message\":");
            w.string(r.error->message);
            w.raw("}}");
        } else if (i < items.size() && items[i].kind == BatchItem::Invoke) {
            // A result does not say its own kind, so items must be the list that was asked, in the
            // same order. Its arguments are also what the changes are measured against.
            const QVector<int> changed = changedPositions(items[i].args, r.args);
            QVector<Variant> sent(r.args.size());
            // These positions come from r.args itself, so they need no range check, unlike the
            // caller's list in invokeAnswer.
            for (int c : changed) sent[c] = r.args[c];
            w.raw("{\"result\":");
            w.variant(r.result);
            w.raw(",\"args\":");
            w.variants(sent);
            w.raw(",\"changed\":[");
            for (int c = 0; c < changed.size(); ++c) {
                if (c) w.raw(",");
                w.integer(changed[c]);
            }
            w.raw("]}");
        } else {
            w.raw("{\"packet\":");
            w.packet(r.packet);
            w.raw("}");
        }
    }
    w.raw("]}");
    return w.out;
}

QByteArray runAnswer(const RunInfo& run)
{
    Writer w;
    w.raw("{\"run\":");
    w.string(run.id);
    // The list is written even when empty, so the key is present in every answer.
    w.raw(",\"reusable\":[");
    for (int i = 0; i < run.reusableMethods.size(); ++i) {
        if (i) w.raw(",");
        w.string(run.reusableMethods[i]);
    }
    w.raw("]}");
    return w.out;
}

QByteArray runRequest(const QString& runId)
{
    Writer w;
    // The id is written even when empty, whereas batchRequest leaves it out.
    w.raw("{\"run\":");
    w.string(runId);
    w.raw("}");
    return w.out;
}

namespace {
// Read in both directions, like the field type names. A new kind needs a row, or it travels as
// "Internal" and the receiver cannot tell it apart.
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
    // An unknown name is reported as such instead of becoming Internal, so the caller chooses what
    // to make of it.
    return std::nullopt;
}

QJsonObject errorToJson(AppServerErrorKind kind, const QString& message)
{
    // The same error object that batchAnswer writes for a failed item, here as the whole answer.
    return {{QStringLiteral("error"),
             QJsonObject{{QStringLiteral("kind"), errorKindName(kind)}, {QStringLiteral("message"), message}}}};
}

namespace {

// Qt writes a whole double at or beyond 2^53 with its shortest digits padded with zeros
// (92233724567890128.0 as 92233724567890130), which reads back as another integer. Such a
// double that fits 64 bits is handed to Qt as the integer of the same value, written exactly.
QJsonValue exactForWriting(const QJsonValue& value)
{
    constexpr double kExactDoubles = 9007199254740992.0;  // 2^53
    constexpr double kBeyondInt64 = 9223372036854775808.0;  // 2^63
    if (value.isObject()) {
        // Works on a copy and descends into each member, so numbers at any depth are treated and
        // the caller's value stays as it was.
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) *it = exactForWriting(*it);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it) *it = exactForWriting(*it);
        return array;
    }
    // Qt holds a number read as an integer as one (exact to 64 bits): only a double is changed.
    if (value.isDouble() && value.toVariant().typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        // The range is checked before the cast, which is undefined for a double outside 64 bits.
        // The upper bound is excluded because 2^63 is one more than the largest qint64; -2^63 fits
        // exactly and is included.
        if (std::fabs(d) >= kExactDoubles && d >= -kBeyondInt64 && d < kBeyondInt64 && d == std::floor(d))
            return QJsonValue(qint64(d));
    }
    return value;
}

}  // namespace

QByteArray serialize(const QJsonObject& object)
{
    // An object comes back from exactForWriting as an object, so toObject loses nothing. Text
    // built by Writer does not pass here; it writes its integers exactly by itself.
    return QJsonDocument(exactForWriting(object).toObject()).toJson(QJsonDocument::Compact);
}

}  // namespace wire
