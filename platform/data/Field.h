// A field of a dataset: one column of its records, with the definition the dataset layer and
// the grids need (name, type, size, display label, visibility) and typed reads of the current
// record's value. Data fields read the rows the provider delivered; calculated fields hold
// what the dataset's OnCalcFields handler set when the record became current. Created and owned
// by TDataSet (persistent fields by AddField / AddCalculatedField, the others at each open).
#pragma once

#include "platform/data/wire/FieldType.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QString>

class TDataSet;

enum TFieldKind { fkData, fkCalculated };

class TField {
public:
    TField(TDataSet* dataSet, const QString& fieldName, TFieldType dataType, TFieldKind kind);

    QString FieldName;
    TFieldType DataType;
    int Size = 0;             // characters of a string field
    bool Fixed = false;       // fixed-width character column
    bool Required = false;
    QString DisplayLabel;     // grid header; DisplayName() falls back to FieldName when empty
    bool Visible = true;      // shown by grids
    TFieldKind FieldKind;

    TDataSet* DataSet() const { return dataSet_; }
    int Index() const;                  // position in the dataset's Fields()
    QString DisplayName() const;        // DisplayLabel, or FieldName when it is empty
    bool Calculated() const { return FieldKind == fkCalculated; }

    // The current record's value (Null when the dataset is closed, empty or on no record).
    // A persistent field whose column arrived with another type of the same family reads in
    // its own type (a SmallInt field over an integer column gives a SmallInt variant).
    Variant Value() const;
    bool IsNull() const;
    // Default text form: numbers in the general form (FloatToStr), dates by DateTimeToStr,
    // Booleans "True" / "False", strings unchanged (untrimmed), Null "".
    QString AsString() const;
    // Null reads as 0 / 0.0 / false / 0 (a date of 0); raise EVariantError when the value has
    // no such form (a text that is no number).
    int32_t AsInteger() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;  // a blob's bytes; a text field's UTF-8; empty for Null
    QString DisplayText() const { return AsString(); }

    // Sets a calculated field's value for the record being calculated; allowed only inside
    // the dataset's OnCalcFields. Anything else raises EDatabaseError
    // "Field '<name>' cannot be modified".
    void SetValue(const Variant& value);

    // The default text form of a value of this field (what AsString gives for it); grids use
    // it on stored values of any row.
    QString TextOf(const Variant& value) const;

private:
    friend class TDataSet;
    TDataSet* dataSet_;
    int column_ = -1;       // data field: column in the packet; calculated: slot among calc fields
    bool coerce_ = false;   // the packet's column type differs from DataType
};
