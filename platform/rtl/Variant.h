// Variant: the automation variant that datasets, parameters and late-bound server calls carry.
// It keeps the OLE kind of its value (so conversions and the dataset opener's type tables can
// look at it) and converts to integer, float, text and Boolean, failing with EVariantError.
// Used everywhere above the run-time layer; values are small and copied freely.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <variant>

// OLE variant kinds, with their standard numeric codes.
enum VarType : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,  // 16-bit signed
    varInteger = 0x0003,   // 32-bit signed
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,  // 64-bit, scaled by 10,000
    varDate = 0x0007,      // OLE date: days since 1899-12-30
    varOleStr = 0x0008,
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varUnknown = 0x000D,
    varDecimal = 0x000E,
    varShortInt = 0x0010,  // 8-bit signed
    varByte = 0x0011,      // 8-bit unsigned
    varWord = 0x0012,      // 16-bit unsigned
    varLongWord = 0x0013,  // 32-bit unsigned
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varStrArg = 0x0048,    // string argument kinds of automation calls
    varUStrArg = 0x0049,
    varString = 0x0100,    // byte string
    varUString = 0x0102,   // Unicode string
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

class Variant {
public:
    Variant() = default;  // empty (unassigned)
    Variant(int value) : vt_(varInteger), v_(int64_t(value)) {}
    Variant(double value) : vt_(varDouble), v_(value) {}
    Variant(bool value) : vt_(varBoolean), v_(value) {}
    Variant(const QString& value) : vt_(varUString), v_(value) {}
    Variant(const char* utf8) : vt_(varUString), v_(QString::fromUtf8(utf8)) {}
    Variant(const QVector<Variant>& elements) : vt_(varArray | varVariant), v_(elements) {}

    static Variant Null();
    static Variant fromSmallInt(int16_t value);
    static Variant fromInteger(int32_t value);
    static Variant fromShortInt(int8_t value);
    static Variant fromByte(uint8_t value);
    static Variant fromWord(uint16_t value);
    static Variant fromLongWord(uint32_t value);
    static Variant fromInt64(int64_t value);
    static Variant fromUInt64(uint64_t value);
    static Variant fromSingle(float value);
    static Variant fromDouble(double value);
    static Variant fromCurrency(double value);  // rounded to four decimals
    static Variant fromDate(double oleDate);
    static Variant fromString(const QString& value, VarType kind = varUString);
    static Variant fromBytes(const QByteArray& bytes);  // a byte array (blob): varArray | varByte
    static Variant array(const QVector<Variant>& elements);  // lower bound 0
    // Any kind with a raw numeric payload, for decoders; flags (array/by-ref) kept.
    static Variant withKind(uint16_t vt, const Variant& payload);

    uint16_t vt() const { return vt_; }                // kind with flags
    VarType kind() const { return VarType(vt_ & varTypeMask); }
    bool isEmpty() const { return vt_ == varEmpty; }
    bool isNull() const { return vt_ == varNull; }
    bool isAbsent() const { return vt_ == varEmpty || vt_ == varNull; }  // unassigned or null
    bool isArray() const { return (vt_ & varArray) != 0; }
    bool isBytes() const { return vt_ == (varArray | varByte); }
    bool isNumeric() const;  // integer, float, currency or date kinds
    bool isText() const;     // any string kind
    bool isIntegral() const;

    // Conversions; each raises EVariantError when the value has no such form.
    // Empty converts to 0 / "" / false; Null raises, except toString (which gives "").
    int32_t toInt32() const;   // floats round half to even, out of range raises
    int64_t toInt64() const;
    double toDouble() const;
    QString toString() const;  // numbers in the general decimal form, with the regional separator
    bool toBool() const;
    QByteArray toBytes() const;
    const QVector<Variant>& elements() const;  // raises unless an array
    QVector<Variant>& elements();

    // Equality as the automation layer defines it: numbers compare by value whatever their
    // kinds, texts by content, a text against a number by the text's number; Empty equals
    // Empty, Null equals Null; anything else is unequal.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

    // Name of a kind for messages ("SmallInt", "Double", "UnicodeString"...).
    static QString kindName(uint16_t vt);

private:
    friend class VariantRows;  // packs and unpacks the storage as it is
    using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, QString, QVector<Variant>, QByteArray>;
    Variant(uint16_t vt, Storage v) : vt_(vt), v_(std::move(v)) {}
    [[noreturn]] void castError(const char* target) const;
    int64_t integerAs(const char* target) const;  // toInt64 naming `target` in its error

    uint16_t vt_ = varEmpty;
    Storage v_;
};
