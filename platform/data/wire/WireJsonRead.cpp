// Decoding the wire's JSON (see WireJson.h and server/PROTOCOL.md). One reader walks the bytes
// of a message and builds the wire types directly, without a JSON document in between, which
// was most of what decoding a request cost; the decoders that take Qt JSON values hand their
// compact text to the same reader, and the bodies read as Qt JSON values (login, logout, error
// answers) are built by it too, so every body has one set of rules. Any bytes are safe to
// read: what is not a well-formed message raises AppServerError(BadRequest) naming what was
// wrong.
#include "platform/data/wire/WireJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace wire {
namespace {

// A byte array carries both bits, varArray and varByte, so valueOfKind has to test for this exact
// kind before its general varArray branch. Bytes travel as one base64 text, other arrays as a list
// of variants.
constexpr uint16_t kBytes = varArray | varByte;
constexpr int kMaxDepth = 64;  // nested arrays and objects; deeper input is refused, not recursed into

// Since this does not return, functions with a result, such as boolean() and floating(), can end
// in a call to it without a return statement.
[[noreturn]] void malformed(const QString& what)
{
    throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Mensaje mal formado: %1").arg(what));
}

[[noreturn]] void missing(const char* member) { malformed(QStringLiteral("falta \"%1\"").arg(QLatin1String(member))); }

// Cursor over the bytes of one message. The decoders below drive it through callbacks: object()
// and array() handle the punctuation, and the callback must consume exactly one value before it
// returns. A syntax error raises at once. No function here catches it, so a half-read Reader is
// dropped together with the partly built result.
class Reader {
public:
    // Keeps raw pointers into bytes and copies nothing, so the QByteArray must stay alive and
    // unchanged for as long as the Reader is used.
    explicit Reader(const QByteArray& bytes) : begin_(bytes.constData()), p_(begin_), end_(begin_ + bytes.size()) {}

    // The message: one object, and nothing but blanks after it.
    template <typename OnMember>
    void message(OnMember&& onMember)
    {
        // The leading blanks are skipped here because object() expects to stand directly on the
        // brace.
        ws();
        if (peek() != '{') malformed(QStringLiteral("se esperaba un objeto JSON"));
        object(onMember);
        end();
    }

    // Any one value, and nothing but blanks around it.
    QJsonValue document()
    {
        ws();
        const QJsonValue whole = value();
        end();
        return whole;
    }

    // Calls onMember(key) for each member; it must read or skip the member's value.
    template <typename OnMember>
    void object(OnMember&& onMember)
    {
        // Counts this object as open until the function is left, by return or by exception.
        const Level level(*this);
        expect('{');
        ws();
        // The empty object needs its own exit because the loop below insists on a key. For the
        // same reason a trailing comma, as in {"a":1,}, is refused: after the comma keyText()
        // finds } instead of a quote.
        if (peek() == '}') {
            ++p_;
            return;
        }
        for (;;) {
            ws();
            const std::string_view key = keyText();
            ws();
            expect(':');
            ws();
            // The reader stands on the first byte of the value here. If the callback consumed
            // nothing, the check for a comma or brace below would meet the value itself and raise.
            onMember(key);
            ws();
            if (peek() == ',') {
                ++p_;
                continue;
            }
            expect('}');
            return;
        }
    }

    // Calls onElement() for each element, positioned on it.
    template <typename OnElement>
    void array(OnElement&& onElement)
    {
        const Level level(*this);
        expect('[');
        ws();
        // Without this exit [] would reach onElement() standing on the closing bracket, where
        // there is no element to read.
        if (peek() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            ws();
            onElement();
            ws();
            if (peek() == ',') {
                ++p_;
                continue;
            }
            expect(']');
            return;
        }
    }

    // Counts the arrays and objects open around the reading position: the message itself is
    // level 1, and nothing deeper than kMaxDepth levels is read.
    class Level {
    public:
        explicit Level(Reader& r) : r_(r)
        {
            // The count rises before the comparison, so 64 open levels are accepted and opening
            // the 65th raises.
            if (++r_.levels_ > kMaxDepth) malformed(QStringLiteral("anidamiento demasiado profundo"));
        }
        ~Level() { --r_.levels_; }

    private:
        Reader& r_;
    };

    // The end of input reads as '\0', which matches no JSON token, so callers can compare without
    // a bounds check of their own. A real zero byte looks the same here, but end() compares
    // pointers and therefore still refuses one after the message.
    char peek() const { return p_ < end_ ? *p_ : '\0'; }
    const char* position() const { return p_; }
    // Moves the cursor without touching the level count. variant() uses it to go back to a value
    // it has already skipped and then to return behind it.
    void seek(const char* at) { p_ = at; }
    bool atString() const { return peek() == '"'; }
    bool atNumber() const { return peek() == '-' || (peek() >= '0' && peek() <= '9'); }

    // Passes over one value by parsing it in full, so members that are ignored must still be valid
    // JSON. It also lets variant() come back later to a value whose syntax has been checked.
    void skip()
    {
        switch (peek()) {
        case '{': object([&](std::string_view) { skip(); }); break;
        case '[': array([&] { skip(); }); break;
        case '"': string(); break;
        case 't': literal("true"); break;
        case 'f': literal("false"); break;
        case 'n': literal("null"); break;
        // A byte that starts no other kind of value lands here too, and number() raises for it.
        default: number();
        }
    }

    // Reads a quoted text in one of two ways. Without escapes, the bytes between the quotes are
    // converted directly from the message. Otherwise the loop below builds a decoded copy. Both
    // refuse raw control characters below 0x20.
    QString string()
    {
        expect('"');
        const char* start = p_;
        while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
        if (peek() == '"') {
            const QString text = QString::fromUtf8(start, p_ - start);
            ++p_;
            return text;
        }
        // The scan stopped at a backslash, a control character or the end of input. What it passed
        // so far is kept as the start of the copy, and the loop goes on from there, raising in the
        // last two cases.
        QByteArray utf8(start, p_ - start);  // escapes: decode into UTF-8, then convert once
        for (;;) {
            // The end is checked before each byte is taken, so a text without its closing quote
            // raises instead of reading past the buffer.
            if (p_ >= end_ || static_cast<unsigned char>(*p_) < 0x20) invalid();
            const char c = *p_++;
            if (c == '"') break;
            if (c != '\\') {
                utf8.append(c);
                continue;
            }
            if (p_ >= end_) invalid();
            switch (*p_++) {
            case '"': utf8.append('"'); break;
            case '\\': utf8.append('\\'); break;
            case '/': utf8.append('/'); break;
            case 'b': utf8.append('\b'); break;
            case 'f': utf8.append('\f'); break;
            case 'n': utf8.append('\n'); break;
            case 'r': utf8.append('\r'); break;
            case 't': utf8.append('\t'); break;
            case 'u': appendCodePoint(utf8); break;
            default: invalid();
            }
        }
        // The conversion waits until the bytes are complete, because a character of several UTF-8
        // bytes converted piece by piece would be broken apart.
        return QString::fromUtf8(utf8);
    }

    // Walks the JSON number grammar by hand first, since from_chars alone would also accept forms
    // such as "inf" or "1.". The result can be infinite for input such as 1e999, so callers that
    // need a finite value must check it.
    double number()
    {
        const char* start = p_;
        if (peek() == '-') ++p_;
        // A leading zero stands alone: for 012 this consumes just the 0, and the caller then fails
        // on the 1 where it expects a comma, a bracket or the end.
        if (peek() == '0') {
            ++p_;
        } else if (peek() >= '1' && peek() <= '9') {
            digits();
        } else {
            invalid();
        }
        if (peek() == '.') {
            ++p_;
            if (!(peek() >= '0' && peek() <= '9')) invalid();
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++p_;
            if (peek() == '+' || peek() == '-') ++p_;
            if (!(peek() >= '0' && peek() <= '9')) invalid();
            digits();
        }
        double d = 0;
        const auto [end, error] = std::from_chars(start, p_, d);
        // from_chars leaves d unchanged when out of range and does not tell too large from too
        // small. strtod does: 1e999 gives infinity and 1e-999 gives 0. It needs a terminated
        // string, hence the copy of just the number's bytes.
        if (error == std::errc::result_out_of_range) return std::strtod(std::string(start, p_).c_str(), nullptr);  // inf or 0
        if (error != std::errc() || end != p_) invalid();
        return d;
    }

    // Any JSON value as a Qt JSON value. Numbers written as integers that fit 64 bits stay
    // integers, as Qt's own reader keeps them; a number beyond the double range is refused,
    // since a Qt JSON value cannot hold it.
    QJsonValue value()
    {
        switch (peek()) {
        case '{': {
            QJsonObject members;
            object([&](std::string_view key) {
                members.insert(QString::fromUtf8(key.data(), qsizetype(key.size())), value());
            });
            return members;
        }
        case '[': {
            QJsonArray elements;
            array([&] { elements.append(value()); });
            return elements;
        }
        case '"': return string();
        case 't':
        case 'f': return boolean();
        case 'n': literal("null"); return QJsonValue(QJsonValue::Null);
        default: return numberValue();
        }
    }

    bool boolean()
    {
        if (peek() == 't') {
            literal("true");
            return true;
        }
        if (peek() == 'f') {
            literal("false");
            return false;
        }
        malformed(QStringLiteral("se esperaba un valor lógico"));
    }

private:
    // The position is a byte offset from the start of the message, counted from 0, not a character
    // index.
    [[noreturn]] void invalid() const
    {
        malformed(QStringLiteral("JSON no válido en la posición %1").arg(p_ - begin_));
    }

    // Refuses leftovers after the value, so {"run":"a"} followed by a second object raises instead
    // of being read in part.
    void end()
    {
        ws();
        if (p_ != end_) invalid();
    }

    void ws()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    void expect(char c)
    {
        if (peek() != c) invalid();
        ++p_;
    }

    QJsonValue numberValue()
    {
        const char* start = p_;
        const double d = number();
        const std::string_view text(start, size_t(p_ - start));
        // Decides by how the number is written, not by its value: 5 becomes an integer, while 5.0
        // and 5e0 stay doubles. 9223372036854775808 is one above the int64_t maximum, so
        // from_chars fails and the double is returned instead.
        if (text.find_first_of(".eE") == std::string_view::npos) {
            int64_t n = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (error == std::errc() && end == text.data() + text.size()) return QJsonValue(qint64(n));
        }
        if (!std::isfinite(d)) {
            // Goes back so that the message gives the position where the number starts rather than
            // where it ends.
            p_ = start;
            malformed(QStringLiteral("número fuera de rango en la posición %1").arg(p_ - begin_));
        }
        return d;
    }

    void digits()
    {
        while (peek() >= '0' && peek() <= '9') ++p_;
    }

    // Compares byte by byte and stops at the first difference, so "tru" at the end of input raises
    // at its fourth place. What follows the word is left to the caller.
    void literal(const char* word)
    {
        for (const char* w = word; *w; ++w)
            if (peek() != *w) invalid();
            else ++p_;
    }

    // Keys of the protocol are plain ASCII: read them in place; a key with escapes is decoded.
    std::string_view keyText()
    {
        if (peek() != '"') invalid();
        const char* start = p_ + 1;
        const char* q = start;
        while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
        if (q < end_ && *q == '"') {
            p_ = q + 1;
            return {start, size_t(q - start)};
        }
        // p_ has not moved yet, so string() starts again from the opening quote and raises if the
        // text is not closed or holds a control character.
        decodedKey_ = string().toStdString();
        return decodedKey_;
    }

    unsigned hex4()
    {
        // Checks for four bytes once, so the loop can advance without testing the end each time.
        if (end_ - p_ < 4) invalid();
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            value <<= 4;
            if (c >= '0' && c <= '9') value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
            else invalid();
        }
        return value;
    }

    void appendCodePoint(QByteArray& utf8)
    {
        char32_t cp = hex4();
        // Six bytes are the length of a whole second escape, so p_[0] and p_[1] can be read and
        // hex4() finds its four digits' worth of input.
        if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const char* back = p_;
            p_ += 2;
            const unsigned low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else p_ = back;
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate
        utf8.append(QString::fromUcs4(&cp, 1).toUtf8());
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    int levels_ = 0;  // see Level
    std::string decodedKey_;
};

// Reads a whole number between lo and hi, both included. It goes by value, so 5.0 and 1e2 are
// accepted as 5 and 100. The calls here use limits of at most 32 bits, which a double holds
// exactly; 64-bit limits would be rounded and need the text form used for varInt64.
int64_t integer(Reader& r, int64_t lo, int64_t hi)
{
    if (!r.atNumber()) malformed(QStringLiteral("se esperaba un número entero"));
    const double d = r.number();
    // An infinite value equals its own floor, so it is the range comparison that refuses it,
    // before the cast, which would be undefined for it.
    if (d != std::floor(d) || d < double(lo) || d > double(hi)) malformed(QStringLiteral("entero fuera de rango: %1").arg(d));
    return int64_t(d);
}

// JSON has no number for NaN or the infinities, so they are accepted as these three exact texts.
// Another text falls through to the error at the end, like a value of another type.
double floating(Reader& r)
{
    if (r.atNumber()) return r.number();
    if (r.atString()) {
        const QString s = r.string();
        if (s == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
        if (s == QLatin1String("Infinity")) return std::numeric_limits<double>::infinity();
        if (s == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
    }
    malformed(QStringLiteral("se esperaba un número"));
}

QString text(Reader& r)
{
    if (!r.atString()) malformed(QStringLiteral("se esperaba un texto"));
    return r.string();
}

// Declared ahead because the decoders call each other: valueOfKind() reads arrays through
// variants(), which reads each element through variant() and so returns to valueOfKind().
QVector<Variant> variants(Reader& r);

// The value of "v" for kind vt, the reader on it.
Variant valueOfKind(Reader& r, uint16_t vt)
{
    if (vt == kBytes) {
        const QString encoded = text(r);
        const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) malformed(QStringLiteral("bytes en base64 no válidos"));
        return Variant::fromBytes(*decoded);
    }
    if (vt & varArray) {
        const QVector<Variant> elements = variants(r);
        // The elements come with kinds of their own, so an array of variants is complete as read.
        // An array of another element kind is built the same way and then given its kind by
        // withKind().
        if (vt == (varArray | varVariant)) return Variant::array(elements);
        return Variant::withKind(vt, Variant::array(elements));
    }
    switch (vt) {
    // Empty and Null are defined by their kind alone. The value is skipped, not checked, and may
    // be anything that is valid JSON.
    case varEmpty: r.skip(); return Variant();
    case varNull: r.skip(); return Variant::Null();
    // The limits passed to integer() match the target type, so the narrowing cast cannot change
    // the value. For varByte, 255 passes and 256 raises. The integer cases below work the same
    // way.
    case varSmallint: return Variant::fromSmallInt(int16_t(integer(r, INT16_MIN, INT16_MAX)));
    case varInteger: return Variant::fromInteger(int32_t(integer(r, INT32_MIN, INT32_MAX)));
    case varShortInt: return Variant::fromShortInt(int8_t(integer(r, INT8_MIN, INT8_MAX)));
    case varByte: return Variant::fromByte(uint8_t(integer(r, 0, UINT8_MAX)));
    case varWord: return Variant::fromWord(uint16_t(integer(r, 0, UINT16_MAX)));
    case varLongWord: return Variant::fromLongWord(uint32_t(integer(r, 0, UINT32_MAX)));
    // 64-bit integers travel as texts because a double is exact only up to 2^53: 9007199254740993
    // read as a number would become 9007199254740992.
    case varInt64:
    case varUInt64: {
        bool ok = false;
        const QString s = text(r);
        if (vt == varInt64) {
            const qlonglong n = s.toLongLong(&ok);
            if (ok) return Variant::fromInt64(n);
        } else {
            const qulonglong n = s.toULongLong(&ok);
            if (ok) return Variant::fromUInt64(n);
        }
        // Reached when the text does not convert to the requested type, for example "-1" for
        // varUInt64. Just the first 40 characters are quoted, which keeps the message short for
        // long input.
        malformed(QStringLiteral("entero de 64 bits no válido: \"%1\"").arg(s.left(40)));
    }
    case varSingle: return Variant::fromSingle(float(floating(r)));
    case varDouble: return Variant::fromDouble(floating(r));
    case varCurrency: return Variant::fromCurrency(floating(r));
    case varDate: return Variant::fromDate(floating(r));
    case varBoolean: return Variant(r.boolean());
    case varOleStr:
    case varString:
    case varUString:
    case varStrArg:
    // The string kinds share one encoding, and the kind received is passed on so that the variant
    // keeps it.
    case varUStrArg: return Variant::fromString(text(r), VarType(vt));
    default: malformed(QStringLiteral("tipo de variante desconocido: %1").arg(vt));
    }
}

// {"t": kind, "v": value}, the members in either order.
Variant variant(Reader& r)
{
    if (r.peek() != '{') malformed(QStringLiteral("se esperaba una variante {\"t\":…}"));
    bool hasKind = false;
    uint16_t vt = 0;
    const char* valueAt = nullptr;
    r.object([&](std::string_view key) {
        if (key == "t") {
            if (!r.atNumber()) malformed(QStringLiteral("variante sin tipo \"t\""));
            vt = uint16_t(integer(r, 0, varTypeMask | varArray));
            hasKind = true;
        } else {
            if (key == "v") valueAt = r.position();
            r.skip();
        }
    });
    if (!hasKind) malformed(QStringLiteral("variante sin tipo \"t\""));
    if (!valueAt) {
        // No "v": read it as null, which gives each kind its own complaint.
        static const QByteArray kNull("null");
        // A second Reader is used so that the message's own position stays untouched. Empty and
        // Null accept the null, while varInteger, for example, raises that a whole number was
        // expected.
        Reader absent(kNull);
        return valueOfKind(absent, vt);
    }
    const char* after = r.position();
    r.seek(valueAt);
    Variant v = valueOfKind(r, vt);
    // Returns behind the variant's closing brace, where the enclosing array or object expects to
    // continue. Without this, reading would resume inside the variant, right after its value.
    r.seek(after);
    return v;
}

QVector<Variant> variants(Reader& r)
{
    if (r.peek() != '[') malformed(QStringLiteral("se esperaba una lista de variantes"));
    QVector<Variant> values;
    r.array([&] { values.append(variant(r)); });
    return values;
}

// A member that must be a text: "name", "provider", "method".
QString textMember(Reader& r, const char* member)
{
    if (!r.atString()) malformed(QStringLiteral("\"%1\" debe ser un texto").arg(QLatin1String(member)));
    return r.string();
}

// Reads one column definition. "name" and "type" are required; "size", "fixed" and "required" keep
// the defaults of FieldDef when absent.
FieldDef fieldDef(Reader& r)
{
    if (r.peek() != '{') malformed(QStringLiteral("definición de campo no válida"));
    FieldDef def;
    bool hasName = false, hasType = false;
    QString typeName;
    r.object([&](std::string_view key) {
        if (key == "name") {
            def.name = textMember(r, "name");
            hasName = true;
        } else if (key == "type") {
            typeName = textMember(r, "type");
            hasType = true;
        } else if (key == "size") {
            def.size = int(integer(r, 0, INT32_MAX));
        } else if ((key == "fixed" || key == "required") && (r.peek() == 't' || r.peek() == 'f')) {
            bool& flag = key == "fixed" ? def.fixed : def.required;
            flag = r.boolean();
        } else {
            r.skip();
        }
    });
    if (!hasName) missing("name");
    if (!hasType) missing("type");
    // Resolved after the object is read, so a missing "type" is reported as missing and not as an
    // unknown name.
    def.type = fieldTypeFromName(typeName);
    // ftUnknown is both the answer for a name that is not recognised and a type of its own,
    // spelled "unknown". Only that spelling may produce it.
    if (def.type == TFieldType::ftUnknown && typeName != QLatin1String("unknown"))
        malformed(QStringLiteral("tipo de campo desconocido: \"%1\"").arg(typeName.left(40)));
    return def;
}

Packet packet(Reader& r)
{
    if (r.peek() != '{') malformed(QStringLiteral("se esperaba un paquete"));
    Packet p;
    bool hasFields = false, hasRows = false;
    r.object([&](std::string_view key) {
        if (key == "fields" || key == "rows") {
            if (r.peek() != '[') malformed(QStringLiteral("\"fields\" y \"rows\" deben ser listas"));
            if (key == "fields") {
                // Cleared first so that a repeated "fields" replaces the earlier list instead of
                // extending it; "rows" is treated the same way.
                p.fields.clear();
                r.array([&] { p.fields.append(fieldDef(r)); });
                hasFields = true;
            } else {
                p.rows.clear();
                r.array([&] { p.rows.append(variants(r)); });
                hasRows = true;
            }
        } else {
            r.skip();
        }
    });
    if (!hasFields) missing("fields");
    if (!hasRows) missing("rows");
    // Row widths are checked once both lists are in, because "rows" may come before "fields".
    // After this, code using the packet can index a row by field position. A packet without rows
    // passes.
    for (const Row& row : p.rows)
        if (row.size() != p.fields.size())
            malformed(QStringLiteral("una fila tiene %1 valores para %2 campos").arg(row.size()).arg(p.fields.size()));
    return p;
}

// Reads the parameter list in the order sent. Each entry needs a name and a value; "type" is
// optional, and one that is not a text is skipped, leaving the default of ParamValue.
QVector<ParamValue> params(Reader& r)
{
    if (r.peek() != '[') malformed(QStringLiteral("\"params\" debe ser una lista"));
    QVector<ParamValue> list;
    r.array([&] {
        if (r.peek() != '{') malformed(QStringLiteral("parámetro no válido"));
        ParamValue p;
        // Declared inside the element callback, so they start as false for each parameter and a
        // complete one cannot hide a gap in the next.
        bool hasName = false, hasValue = false;
        r.object([&](std::string_view key) {
            if (key == "name") {
                p.name = textMember(r, "name");
                hasName = true;
            } else if (key == "type" && r.atString()) {
                p.type = fieldTypeFromName(r.string());
            } else if (key == "value") {
                p.value = variant(r);
                hasValue = true;
            } else {
                r.skip();
            }
        });
        if (!hasName) missing("name");
        if (!hasValue) missing("value");
        list.append(std::move(p));
    });
    return list;
}

// The compact text of a Qt JSON object or array, for the reader.
QByteArray compact(const QJsonValue& json)
{
    return json.isObject() ? QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
}

// Reads one value from a Qt JSON value with decode; shape checks come first, as the reader
// would make them.
template <typename Decode>
auto fromJson(const QJsonValue& json, bool wantObject, const QString& wrongShape, Decode&& decode)
{
    if (wantObject ? !json.isObject() : !json.isArray()) malformed(wrongShape);
    // Held in a local because the Reader points into it while decode runs. The value decoded is at
    // level 1 here, although it may sit deeper inside a whole message.
    const QByteArray bytes = compact(json);
    Reader r(bytes);
    return decode(r);
}

}  // namespace

Variant variantFromJson(const QJsonValue& json)
{
    return fromJson(json, true, QStringLiteral("se esperaba una variante {\"t\":…}"), [](Reader& r) { return variant(r); });
}

QVector<Variant> variantsFromJson(const QJsonValue& json)
{
    return fromJson(json, false, QStringLiteral("se esperaba una lista de variantes"), [](Reader& r) { return variants(r); });
}

Packet packetFromJson(const QJsonValue& json)
{
    return fromJson(json, true, QStringLiteral("se esperaba un paquete"), [](Reader& r) { return packet(r); });
}

QVector<ParamValue> paramsFromJson(const QJsonValue& json)
{
    return fromJson(json, false, QStringLiteral("\"params\" debe ser una lista"), [](Reader& r) { return params(r); });
}

// Only "provider" is required. Absent "params" gives an empty list, and a "commandText" that is
// not a text, such as null, is skipped and leaves the command empty.
RecordsRequest readRecordsRequest(const QByteArray& body)
{
    Reader r(body);
    RecordsRequest request;
    bool hasProvider = false;
    r.message([&](std::string_view key) {
        if (key == "provider") {
            request.provider = textMember(r, "provider");
            hasProvider = true;
        } else if (key == "commandText" && r.atString()) {
            request.commandText = r.string();
        } else if (key == "params") {
            request.params = params(r);
        } else {
            r.skip();
        }
    });
    if (!hasProvider) missing("provider");
    return request;
}

InvokeRequest readInvokeRequest(const QByteArray& body)
{
    Reader r(body);
    InvokeRequest request;
    bool hasMethod = false, hasArgs = false;
    r.message([&](std::string_view key) {
        if (key == "method") {
            request.method = textMember(r, "method");
            hasMethod = true;
        } else if (key == "args") {
            request.args = variants(r);
            hasArgs = true;
        } else {
            r.skip();
        }
    });
    // A call without arguments must still send "args" as []. When both members are absent, this is
    // the one reported.
    if (!hasArgs) missing("args");
    if (!hasMethod) missing("method");
    return request;
}

Packet readRecordsAnswer(const QByteArray& body)
{
    Reader r(body);
    Packet p;
    bool hasPacket = false;
    r.message([&](std::string_view key) {
        if (key == "packet") {
            p = packet(r);
            hasPacket = true;
        } else {
            r.skip();
        }
    });
    if (!hasPacket) missing("packet");
    return p;
}

InvokeAnswer readInvokeAnswer(const QByteArray& body)
{
    Reader r(body);
    InvokeAnswer answer;
    bool hasResult = false, hasArgs = false;
    r.message([&](std::string_view key) {
        if (key == "result") {
            answer.result = variant(r);
            hasResult = true;
        } else if (key == "args") {
            answer.args = variants(r);
            hasArgs = true;
        } else if (key == "changed") {
            // A present but empty list differs from an absent one: [] means that no argument came
            // back, while without the member answer.changed stays unset and all of them did.
            QVector<int> positions;
            r.array([&] {
                if (!r.atNumber()) malformed(QStringLiteral("\"changed\" lleva posiciones numéricas"));
                const double position = r.number();
                // Written as a negated range test so that a value which compares false is refused
                // too. The upper bound keeps the cast to int below within range.
                if (!(position >= 0 && position <= 1e6) || position != std::floor(position))
                    malformed(QStringLiteral("posición no válida en \"changed\""));
                positions.append(int(position));
            });
            answer.changed = positions;
        } else {
            r.skip();
        }
    });
    if (!hasArgs) missing("args");
    if (!hasResult) missing("result");
    // The comparison with the arguments waits until the whole message is read, since "changed" may
    // come before "args".
    if (answer.changed)
        for (int position : *answer.changed)
            if (position >= answer.args.size()) malformed(QStringLiteral("posición no válida en \"changed\""));
    return answer;
}

QJsonObject parseObject(const QByteArray& body)
{
    Reader r(body);
    QJsonObject object;
    // Goes through message() rather than value(), so a body that is an array or a bare value is
    // refused. A name that appears twice keeps its last value.
    r.message([&](std::string_view key) { object.insert(QString::fromUtf8(key.data(), qsizetype(key.size())), r.value()); });
    return object;
}

QJsonValue parseValue(const QByteArray& text)
{
    Reader r(text);
    return r.document();
}

QJsonValue requireMember(const QJsonObject& object, const char* member)
{
    const QJsonValue v = object.value(QLatin1String(member));
    // Undefined means absent. A member written as null counts as present and is returned, and
    // requireString() then refuses it for its type.
    if (v.isUndefined()) missing(member);
    return v;
}

QString requireString(const QJsonObject& object, const char* member)
{
    const QJsonValue v = requireMember(object, member);
    if (!v.isString()) malformed(QStringLiteral("\"%1\" debe ser un texto").arg(QLatin1String(member)));
    return v.toString();
}

// Reads the items in order, which matters because answers are matched to items by position. "run"
// is optional and leaves runId empty; "items" is required but may be an empty list.
BatchRequest readBatchRequest(const QByteArray& body)
{
    Reader r(body);
    BatchRequest request;
    bool hasItems = false;
    r.message([&](std::string_view key) {
        if (key == "run") {
            request.runId = textMember(r, "run");
        } else if (key == "items") {
            hasItems = true;
            r.array([&] {
                BatchItem item;
                bool hasName = false;
                r.object([&](std::string_view member) {
                    if (member == "provider" || member == "method") {
                        // The member that gives the name also decides the kind of item. If an item
                        // has both, the later one sets the kind and the name together.
                        item.kind = member == "provider" ? BatchItem::Records : BatchItem::Invoke;
                        // The literals are chosen again because textMember() needs a terminated
                        // string, which a view into the message is not.
                        item.name = textMember(r, member == "provider" ? "provider" : "method");
                        hasName = true;
                    } else if (member == "commandText" && r.atString()) {
                        item.commandText = r.string();
                    } else if (member == "params") {
                        item.params = params(r);
                    } else if (member == "args") {
                        item.args = variants(r);
                    } else {
                        r.skip();
                    }
                });
                if (!hasName) missing("provider");
                request.items.append(std::move(item));
            });
        } else {
            r.skip();
        }
    });
    if (!hasItems) missing("items");
    return request;
}

// Rebuilds the complete argument list of each call from the items that were sent. The items must
// be the same ones, in the same order, as in the request, since results are paired with them by
// index alone.
QVector<BatchResult> readBatchAnswer(const QByteArray& body, const QVector<BatchItem>& items)
{
    Reader r(body);
    QVector<BatchResult> results;
    bool hasResults = false;
    r.message([&](std::string_view key) {
        if (key != "results") return r.skip();
        hasResults = true;
        r.array([&] {
            BatchResult result;
            std::optional<QVector<int>> changed;
            r.object([&](std::string_view member) {
                if (member == "packet") {
                    result.packet = packet(r);
                } else if (member == "result") {
                    result.result = variant(r);
                } else if (member == "args") {
                    result.args = variants(r);
                } else if (member == "changed") {
                    QVector<int> positions;
                    r.array([&] {
                        if (!r.atNumber()) malformed(QStringLiteral("\"changed\" lleva posiciones numéricas"));
                        positions.append(int(r.number()));
                    });
                    changed = positions;
                } else if (member == "error") {
                    // Starts as Internal, and a kind name that is not recognised also becomes
                    // Internal, so a failure is still reported as one when its kind is missing or
                    // unfamiliar.
                    BatchResult::Failure failure{int(AppServerErrorKind::Internal), {}};
                    r.object([&](std::string_view part) {
                        if (part == "kind")
                            failure.kind = int(errorKindFromName(textMember(r, "kind")).value_or(AppServerErrorKind::Internal));
                        else if (part == "message")
                            failure.message = textMember(r, "message");
                        else
                            r.skip();
                    });
                    result.error = failure;
                } else {
                    r.skip();
                }
            });
            // The result has not been appended yet, so the current size is its own index and also
            // that of the item it answers.
            const int i = int(results.size());
            // Merged after the object is read, because "changed" and "args" come in either order.
            // A failed item is left alone, and without "changed" the arguments stay as received.
            if (changed && !result.error) {
                if (i >= items.size()) malformed(QStringLiteral("más respuestas que lecturas"));
                // Starts from the arguments sent and overwrites the listed positions. With a, b, c
                // sent, args of empty, B, empty and changed [1], the result is a, B, c; the empty
                // placeholders are not copied.
                QVector<Variant> args = items[i].args;
                for (int position : *changed) {
                    // A position indexes both the sent and the received list, so it must lie
                    // within each of them.
                    if (position < 0 || position >= args.size() || position >= result.args.size())
                        malformed(QStringLiteral("posición no válida en \"changed\""));
                    args[position] = result.args[position];
                }
                result.args = std::move(args);
            }
            results.append(std::move(result));
        });
    });
    if (!hasResults) missing("results");
    // Catches answers that are too short, and also surplus ones without "changed", which the check
    // in the loop does not see. Callers can then rely on one result per item.
    if (results.size() != items.size()) malformed(QStringLiteral("%1 respuestas para %2 lecturas").arg(results.size()).arg(items.size()));
    return results;
}

RunInfo readRunAnswer(const QByteArray& body)
{
    Reader r(body);
    RunInfo run;
    bool hasRun = false;
    r.message([&](std::string_view key) {
        if (key == "run") {
            run.id = textMember(r, "run");
            hasRun = true;
        } else if (key == "reusable") {
            // "reusable" may be absent, which leaves the list empty. An element that is not a text
            // raises and is reported under the member's name.
            r.array([&] { run.reusableMethods.append(textMember(r, "reusable")); });
        } else {
            r.skip();
        }
    });
    if (!hasRun) missing("run");
    return run;
}

QString readRunRequest(const QByteArray& body)
{
    Reader r(body);
    QString id;
    r.message([&](std::string_view key) {
        if (key == "run")
            id = textMember(r, "run");
        else
            r.skip();
    });
    // Testing the text instead of keeping a flag treats an empty identifier like an absent one, so
    // callers receive a non-empty id.
    if (id.isEmpty()) missing("run");
    return id;
}

}  // namespace wire
