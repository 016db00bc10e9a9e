// Field definitions and typed reads of the current record (see Field.h). The values live in
// the dataset; a field only knows its column.
#include "platform/data/Field.h"

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/FieldValue.h"

// Gives typed access to one column by asking the owning dataset for the current record's value and
// converting it on each call. The typed readers test for an absent value first and return zero or
// false, so conversion errors arise just for values that are present. Writing is passed back to
// the dataset, which keeps the calculated values.
TField::TField(TDataSet* dataSet, const QString& fieldName, TFieldType dataType, TFieldKind kind)
    : FieldName(fieldName), DataType(dataType), FieldKind(kind), dataSet_(dataSet)
{
}

int TField::Index() const { return int(dataSet_->Fields().indexOf(const_cast<TField*>(this))); }

QString TField::DisplayName() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }

Variant TField::Value() const { return dataSet_->currentValue(this); }

bool TField::IsNull() const { return Value().isAbsent(); }

QString TField::AsString() const { return TextOf(Value()); }

QString TField::TextOf(const Variant& value) const { return fieldValueText(value, DataType); }

int32_t TField::AsInteger() const
{
    const Variant v = Value();
    return v.isAbsent() ? 0 : v.toInt32();
}

double TField::AsFloat() const
{
    const Variant v = Value();
    return v.isAbsent() ? 0.0 : v.toDouble();
}

TDateTime TField::AsDateTime() const
{
    const Variant v = Value();
    return v.isAbsent() ? 0.0 : convertToFieldType(v, TFieldType::ftDateTime).toDouble();
}

bool TField::AsBoolean() const
{
    const Variant v = Value();
    return v.isAbsent() ? false : v.toBool();
}

QByteArray TField::AsBytes() const { return Value().toBytes(); }

void TField::SetValue(const Variant& value)
{
    // Both conditions must hold: a data field is refused even while OnCalcFields runs, and a
    // calculated field is refused outside it.
    if (!Calculated() || !dataSet_->Calculating())
        DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(FieldName), dataSet_->Name());
    dataSet_->setCalcValue(this, value);
}
