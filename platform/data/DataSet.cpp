// Records, cursor, field binding and events of a dataset (see DataSet.h for the semantics).
// Records stay as the packet delivered them (rows of variants); calculated values are kept
// per record, so a grid can show what was computed when the record was last current.
#include "platform/data/DataSet.h"

#include "platform/data/DatabaseError.h"
#include "platform/data/FieldValue.h"

#include <QStringList>

#include <algorithm>

namespace {

// Runs a dataset event when one is set.
void fire(const TDataSet::Event& event, TDataSet* dataSet)
{
    if (event) event(dataSet);
}

bool textMatches(const QString& stored, const QString& wanted, TLocateOptions options)
{
    const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (options & loPartialKey) return stored.startsWith(wanted, cs);
    return stored.compare(wanted, cs) == 0;
}

bool valueMatches(const Variant& stored, const Variant& wanted, TLocateOptions options)
{
    if (wanted.isAbsent() || stored.isAbsent()) return wanted.isAbsent() && stored.isAbsent();
    if (stored.isText() && wanted.isText()) return textMatches(stored.toString(), wanted.toString(), options);
    return stored == wanted;
}

// Whether a kept dynamic field can stand for a result column as it is.
bool sameDefinition(const TField& field, const FieldDef& def)
{
    return field.DataType == def.type && field.Size == def.size && field.Fixed == def.fixed &&
           field.Required == def.required && field.FieldName == def.name;
}

// The order of the local index: Null (and unassigned) first, then numbers and dates by value,
// then texts by their characters' codes. Negative, 0 or positive as a is before, with or after b.
int compareForIndex(const Variant& a, const Variant& b)
{
    if (a.isAbsent() || b.isAbsent()) return int(b.isAbsent()) - int(a.isAbsent());
    if (a.isNumeric() && b.isNumeric()) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.isNumeric() != b.isNumeric()) return a.isNumeric() ? -1 : 1;
    return a.toString().compare(b.toString());
}

}  // namespace

TDataSet::TDataSet(QObject* owner) : QObject(owner) {}

TDataSet::~TDataSet() = default;

void TDataSet::SetName(const QString& name) { setObjectName(name); }

void TDataSet::RaiseError(const QString& message) const { DatabaseError(message, Name()); }

void TDataSet::checkActive() const
{
    if (!active_) RaiseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

TField* TDataSet::AddField(const QString& name, TFieldType type, int size, bool fixed, const QString& displayLabel)
{
    if (active_) RaiseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (!persistent_) fieldStore_.clear();  // the kept fields of earlier opens
    auto field = std::make_unique<TField>(this, name, type, fkData);
    field->Size = size;
    field->Fixed = fixed;
    field->DisplayLabel = displayLabel;
    persistent_ = true;
    fields_.append(field.get());
    fieldStore_.push_back(std::move(field));
    return fields_.back();
}

TField* TDataSet::AddCalculatedField(const QString& name, TFieldType type)
{
    TField* field = AddField(name, type);
    field->FieldKind = fkCalculated;
    field->column_ = calcFieldCount_++;
    return field;
}

TField* TDataSet::FindField(const QString& name) const
{
    for (TField* f : fields_)
        if (f->FieldName.compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* field = FindField(name);
    if (!field) RaiseError(QStringLiteral("Field '%1' not found").arg(name));
    return field;
}

// Persistent fields: find every data field's column first, so that a missing one leaves the
// fields as they were. A field's column of the previous open is tried before any search, so
// reopening a provider whose result keeps its shape costs one comparison per field.
// Without persistent fields: one field per column of the result, reusing the fields of the
// previous open when the columns are the same.
void TDataSet::bindFields(const Packet& packet)
{
    if (!persistent_) {
        createDynamicFields(packet.fields);
        return;
    }
    QVector<int> columns;
    columns.reserve(fields_.size());
    for (TField* f : std::as_const(fields_)) {
        if (f->Calculated()) {
            columns.append(f->column_);
            continue;
        }
        int column = f->column_;
        if (column < 0 || column >= packet.fields.size() ||
            packet.fields[column].name.compare(f->FieldName, Qt::CaseInsensitive) != 0)
            column = packet.fieldIndex(f->FieldName);
        if (column < 0) RaiseError(QStringLiteral("Field '%1' not found").arg(f->FieldName));
        const TFieldType actual = packet.fields[column].type;
        if (!fieldTypesCompatible(f->DataType, actual))
            RaiseError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                           .arg(f->FieldName, fieldTypeName(f->DataType), fieldTypeName(actual)));
        columns.append(column);
    }
    for (int i = 0; i < fields_.size(); ++i) {
        TField* f = fields_[i];
        f->column_ = columns[i];
        if (!f->Calculated()) f->coerce_ = packet.fields[f->column_].type != f->DataType;
    }
}

void TDataSet::createDynamicFields(const QVector<FieldDef>& defs)
{
    bool reusable = fieldStore_.size() == size_t(defs.size());
    for (int i = 0; reusable && i < defs.size(); ++i) reusable = sameDefinition(*fieldStore_[size_t(i)], defs[i]);
    fields_.clear();
    if (!reusable) {
        fieldStore_.clear();
        for (int i = 0; i < defs.size(); ++i) {
            const FieldDef& def = defs[i];
            auto field = std::make_unique<TField>(this, def.name, def.type, fkData);
            field->Size = def.size;
            field->Fixed = def.fixed;
            field->Required = def.required;
            field->column_ = i;
            fieldStore_.push_back(std::move(field));
        }
    }
    for (const auto& field : fieldStore_) {
        field->DisplayLabel.clear();  // a reused field starts as a new one would
        field->Visible = true;
        fields_.append(field.get());
    }
}

// A closed dataset without persistent fields shows none; their objects are kept for the next
// open (createDynamicFields).
void TDataSet::hideDynamicFields()
{
    if (!persistent_) fields_.clear();
}

void TDataSet::Open()
{
    if (active_) return;
    fire(BeforeOpen, this);
    Packet packet = FetchPacket();
    bindFields(packet);
    fieldDefs_ = std::move(packet.fields);
    try {
        orderByIndex(packet.rows);
    } catch (...) {
        hideDynamicFields();
        throw;
    }
    rows_ = VariantRows(std::move(packet.rows));
    if (calcFieldCount_ > 0) calcValues_ = QVector<QVector<Variant>>(calcFieldCount_, QVector<Variant>(rows_.size()));
    active_ = true;
    bof_ = true;
    eof_ = rows_.isEmpty();
    row_ = rows_.isEmpty() ? -1 : 0;
    try {
        if (row_ >= 0) calculateFields();
    } catch (...) {
        active_ = false;
        rows_.clear();
        calcValues_.clear();
        row_ = -1;
        eof_ = true;
        hideDynamicFields();
        throw;
    }
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
    fire(AfterOpen, this);
    fire(AfterScroll, this);
}

void TDataSet::orderByIndex(QVector<Row>& rows)
{
    QVector<int> columns;
    for (const QString& name : IndexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const TField* field = FieldByName(name.trimmed());
        if (!field->Calculated()) columns.append(field->column_);
    }
    if (columns.isEmpty()) return;
    auto value = [](const Row& row, int column) { return column >= 0 && column < row.size() ? row[column] : Variant(); };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (int column : columns)
            if (const int order = compareForIndex(value(a, column), value(b, column))) return order < 0;
        return false;
    });
}

void TDataSet::Close()
{
    if (!active_) return;
    fire(BeforeClose, this);
    active_ = false;
    rows_ = {};
    calcValues_ = {};
    row_ = -1;
    bof_ = eof_ = true;
    hideDynamicFields();
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
    fire(AfterClose, this);
}

bool TDataSet::IsEmpty() const { return !active_ || rows_.isEmpty(); }

int TDataSet::RecordCount() const { return active_ ? int(rows_.size()) : 0; }

int TDataSet::RecNo() const { return active_ && row_ >= 0 ? row_ + 1 : 0; }

// Makes row current: BeforeScroll, calc, DataChanged, AfterScroll. A move to the record the
// cursor already stands on counts only when always is set (First, Last, Locate).
void TDataSet::moveTo(int row, bool always)
{
    if (row == row_ && !always) return;
    fire(BeforeScroll, this);
    row_ = row;
    calculateFields();
    Q_EMIT DataChanged();
    fire(AfterScroll, this);
}

void TDataSet::First()
{
    checkActive();
    bof_ = true;
    eof_ = rows_.isEmpty();
    if (!rows_.isEmpty()) moveTo(0, true);
}

void TDataSet::Last()
{
    checkActive();
    eof_ = true;
    bof_ = rows_.isEmpty();
    if (!rows_.isEmpty()) moveTo(int(rows_.size()) - 1, true);
}

void TDataSet::Next()
{
    checkActive();
    if (row_ < 0 || row_ + 1 >= rows_.size()) {
        eof_ = true;
        return;
    }
    bof_ = eof_ = false;
    moveTo(row_ + 1, false);
}

void TDataSet::Prior()
{
    checkActive();
    if (row_ <= 0) {
        bof_ = true;
        return;
    }
    bof_ = eof_ = false;
    moveTo(row_ - 1, false);
}

void TDataSet::SetRecNo(int recNo)
{
    checkActive();
    if (rows_.isEmpty()) return;
    const int row = std::clamp(recNo - 1, 0, int(rows_.size()) - 1);
    bof_ = eof_ = false;
    moveTo(row, false);
}

bool TDataSet::Locate(const QString& fieldNames, const Variant& value, TLocateOptions options)
{
    checkActive();
    QVector<TField*> keys;
    for (const QString& name : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        keys.append(FieldByName(name.trimmed()));
    if (keys.isEmpty()) RaiseError(QStringLiteral("Field '%1' not found").arg(fieldNames));
    QVector<Variant> wanted{value};
    if (keys.size() > 1) {
        wanted = value.isArray() ? value.elements() : QVector<Variant>{};
        if (wanted.size() != keys.size())
            RaiseError(QStringLiteral("Locate on %1 fields needs as many values").arg(keys.size()));
    }
    for (int row = 0; row < rows_.size(); ++row) {
        bool all = true;
        for (int k = 0; k < keys.size() && all; ++k) all = valueMatches(ValueAt(row, keys[k]), wanted[k], options);
        if (all) {
            bof_ = eof_ = false;
            moveTo(row, true);
            return true;
        }
    }
    return false;
}

Variant TDataSet::ValueAt(int row, const TField* field) const
{
    if (!active_ || row < 0 || row >= rows_.size() || !field || field->dataSet_ != this) return Variant::Null();
    if (field->Calculated()) {
        const Variant& v = calcValues_[field->column_][row];
        return v.isEmpty() ? Variant::Null() : v;
    }
    const Variant v = rows_.at(row, field->column_, Variant::Null());
    if (!field->coerce_ || v.isAbsent()) return v;
    try {
        return convertToFieldType(v, field->DataType);
    } catch (const EVariantError&) {
        return v;  // a value the field's type cannot hold is shown as delivered
    }
}

Variant TDataSet::currentValue(const TField* field) const { return ValueAt(row_, field); }

void TDataSet::calculateFields()
{
    if (calcFieldCount_ == 0) return;
    for (auto& column : calcValues_) column[row_] = Variant::Null();
    calculating_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{calculating_};
    fire(OnCalcFields, this);
}

void TDataSet::setCalcValue(const TField* field, const Variant& value) { calcValues_[field->column_][row_] = value; }
