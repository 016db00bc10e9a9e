// Parameters and their list (see Params.h): typed setters, conversion to the declared type,
// lookup by name and the rebuilding of the list from a command text's ":NAME" markers.
#include "platform/data/Params.h"

#include "platform/data/DatabaseError.h"
#include "platform/data/FieldValue.h"
#include "platform/rtl/Exception.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps a command's parameters in step with the markers in its text and holds their typed values.
// ParseSQL scans the text through ParameterMarkers and reuses parameters whose names still occur,
// so values set earlier survive a change of text. Setters either fix the type themselves, derive
// it from the value's kind or convert the value to the type already declared. ToParamValues then
// delivers the list in its current order.
TFieldType typeOfKind(const Variant& value)
{
    if (value.isBytes()) return TFieldType::ftBlob;
    if (value.isArray()) return TFieldType::ftUnknown;
    switch (value.kind()) {
    case varSmallint: return TFieldType::ftSmallint;
    case varInteger: return TFieldType::ftInteger;
    case varShortInt: return TFieldType::ftShortint;
    case varByte: return TFieldType::ftByte;
    case varWord: return TFieldType::ftWord;
    case varLongWord: return TFieldType::ftLongWord;
    case varInt64: case varUInt64: return TFieldType::ftLargeint;
    case varSingle: case varDouble: return TFieldType::ftFloat;
    case varCurrency: return TFieldType::ftCurrency;
    case varDate: return TFieldType::ftDateTime;
    case varBoolean: return TFieldType::ftBoolean;
    case varOleStr: case varString: case varUString: case varStrArg: case varUStrArg: return TFieldType::ftString;
    default: return TFieldType::ftUnknown;
    }
}

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

void TParam::SetAsSmallInt(int16_t value) { DataType = TFieldType::ftSmallint; Value = Variant::fromSmallInt(value); }
void TParam::SetAsInteger(int32_t value) { DataType = TFieldType::ftInteger; Value = Variant::fromInteger(value); }
void TParam::SetAsFloat(double value) { DataType = TFieldType::ftFloat; Value = Variant::fromDouble(value); }
void TParam::SetAsString(const QString& value) { DataType = TFieldType::ftString; Value = Variant::fromString(value); }
void TParam::SetAsDate(TDateTime value) { DataType = TFieldType::ftDate; Value = Variant::fromDate(value); }
void TParam::SetAsDateTime(TDateTime value) { DataType = TFieldType::ftDateTime; Value = Variant::fromDate(value); }

void TParam::SetValue(const Variant& value)
{
    // An absent value says nothing about its type, so the declared DataType is kept.
    if (!value.isAbsent()) DataType = typeOfKind(value);
    Value = value;
}

// Unlike SetValue, this keeps DataType and bends the value to it: the text "12" given to an
// ftSmallint parameter is stored as SmallInt 12. Empty is stored as Null, and a value that does
// not fit raises before Value changes.
void TParam::AssignValue(const Variant& value)
{
    Value = value.isAbsent() ? Variant::Null() : convertToFieldType(value, DataType);
}

// Copies each parameter into a new object, so changes to one list do not reach the other.
TParams::TParams(const TParams& other) : ownerName_(other.ownerName_)
{
    for (const auto& p : other.items_) items_.push_back(std::make_unique<TParam>(*p));
}

TParams& TParams::operator=(const TParams& other)
{
    if (this != &other) {
        // The copy is completed before items_ is touched, so an exception while copying leaves
        // this list as it was.
        TParams copy(other);
        items_ = std::move(copy.items_);
        ownerName_ = other.ownerName_;
    }
    return *this;
}

// The non-const overloads here and below reuse the const lookup; casting const away is valid
// because this list itself is not const.
TParam& TParams::operator[](int index) { return const_cast<TParam&>(std::as_const(*this)[index]); }

const TParam& TParams::operator[](int index) const
{
    if (index < 0 || index >= Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *items_[size_t(index)];
}

TParam& TParams::ParamByName(const QString& name) { return const_cast<TParam&>(std::as_const(*this).ParamByName(name)); }

const TParam& TParams::ParamByName(const QString& name) const
{
    if (const TParam* p = FindParam(name)) return *p;
    DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name), ownerName_);
}

TParam* TParams::FindParam(const QString& name) { return const_cast<TParam*>(std::as_const(*this).FindParam(name)); }

const TParam* TParams::FindParam(const QString& name) const
{
    for (const auto& p : items_)
        if (p->Name.compare(name, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}

TParam& TParams::CreateParam(TFieldType dataType, const QString& name, TParamType paramType)
{
    items_.push_back(std::make_unique<TParam>(name, dataType, paramType));
    return *items_.back();
}

void TParams::Clear() { items_.clear(); }

// Rebuilds the list in the order the names first appear. Parameters no longer named are dropped,
// and new ones start as untyped inputs. Going from ":A :B" to ":b :C" keeps B's value and type
// under the spelling "b", drops A and adds C. The kept TParam objects are moved by pointer, so
// references to them stay valid.
void TParams::ParseSQL(const QString& commandText)
{
    std::vector<std::unique_ptr<TParam>> rebuilt;
    for (const QString& name : ParameterMarkers(commandText)) {
        auto same = std::find_if(items_.begin(), items_.end(), [&](const std::unique_ptr<TParam>& p) {
            // Entries already moved to the rebuilt list are null here, hence the test of p before
            // its name is read.
            return p && p->Name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != items_.end()) {
            (*same)->Name = name;
            rebuilt.push_back(std::move(*same));
        } else {
            rebuilt.push_back(std::make_unique<TParam>(name, TFieldType::ftUnknown, ptInput));
        }
    }
    items_ = std::move(rebuilt);
}

QVector<ParamValue> TParams::ToParamValues() const
{
    QVector<ParamValue> values;
    values.reserve(Count());
    for (const auto& p : items_) values.append(p->ToParamValue());
    return values;
}

// Walks the text once, jumping over quoted parts and comments so that colons inside them are not
// taken for markers. Names come back without the colon, in order of first appearance; ":COD"
// followed by ":cod" gives the single name "COD".
QStringList ParameterMarkers(const QString& text)
{
    QStringList names;
    const qsizetype n = text.size();
    // Lets the look-ahead run past the end of the text, where it gives a null character that
    // matches none of the tests.
    auto at = [&](qsizetype i) { return i < n ? text[i] : QChar(); };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(c, i + 1);
            // Stops on the closing quote, which the loop then steps over; an unclosed quote ends
            // the scan. A doubled quote inside a literal closes it and opens the next at once, so
            // 'it''s :x' is skipped whole.
            i = close < 0 ? n : close;
        } else if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            // Lands on the final slash of the comment, so the loop continues just after it.
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char(':')) {
            if (at(i + 1) == QLatin1Char(':')) {
                ++i;  // a "::" cast
                continue;
            }
            qsizetype end = i + 1;
            while (end < n && isNameChar(text[end])) ++end;
            // A colon with no name character after it, as in ":=", is no marker.
            if (end == i + 1) continue;
            const QString name = text.mid(i + 1, end - i - 1);
            if (!names.contains(name, Qt::CaseInsensitive)) names.append(name);
            // Steps back one because the loop adds one: in ":A,:B" the first name ends at 2, i
            // becomes 1 and the scan goes on at the comma.
            i = end - 1;
        }
    }
    return names;
}
