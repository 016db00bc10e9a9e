// Parameters of a dataset's open request: a named, typed value each, sent with the request and
// kept by the dataset between opens (also across Close). TParams is the ordered list; a
// command text's ":NAME" markers rebuild it (ParseSQL). Used by TClientDataSet, the dataset
// opener AbrirConsulta and every caller that assigns parameters by name.
#pragma once

#include "platform/data/wire/FieldType.h"
#include "platform/data/wire/Packet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput };

class TParam {
public:
    TParam(const QString& name, TFieldType dataType, TParamType paramType)
        : Name(name), DataType(dataType), ParamType(paramType) {}

    QString Name;
    TFieldType DataType;
    TParamType ParamType;
    Variant Value;  // Empty until assigned

    bool IsNull() const { return Value.isAbsent(); }  // unassigned or Null
    void Clear() { Value = Variant(); }

    // Typed setters: store the value in that kind and set DataType to match.
    void SetAsSmallInt(int16_t value);
    void SetAsInteger(int32_t value);
    void SetAsFloat(double value);
    void SetAsString(const QString& value);
    void SetAsDate(TDateTime value);
    void SetAsDateTime(TDateTime value);
    // Stores the value as it is and takes DataType from its kind (ftUnknown for kinds without
    // a field type; Empty / Null leave DataType unchanged).
    void SetValue(const Variant& value);
    // Stores the value converted to the declared DataType, which stays as it is (ftUnknown
    // stores it unchanged); Empty / Null clear to Null. Raises EVariantError when the value has
    // no such form, including an integer outside a SmallInt's range.
    void AssignValue(const Variant& value);

    ParamValue ToParamValue() const { return {Name, DataType, Value}; }
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams& other);
    TParams& operator=(const TParams& other);

    int Count() const { return int(items_.size()); }
    // Raises EListError "List index out of bounds (<index>)".
    TParam& operator[](int index);
    const TParam& operator[](int index) const;
    // Case-insensitive; ParamByName raises EDatabaseError "Parameter '<name>' not found"
    // (prefixed by the owner's name when it has one); FindParam gives nullptr.
    TParam& ParamByName(const QString& name);
    const TParam& ParamByName(const QString& name) const;
    TParam* FindParam(const QString& name);
    const TParam* FindParam(const QString& name) const;
    TParam& CreateParam(TFieldType dataType, const QString& name, TParamType paramType = ptInput);
    void Clear();

    // Rebuilds the list from the ":NAME" markers of a command text, in order of first
    // appearance (a name given twice is one parameter). Markers inside single or double quotes
    // or comments and "::" casts are not markers. Parameters of the same name (any letter case)
    // keep their type and value; new ones are ptInput of type ftUnknown without value.
    void ParseSQL(const QString& commandText);

    // What an open request sends: every parameter with its name, type and value.
    QVector<ParamValue> ToParamValues() const;

    // Name used to prefix the error messages (the owning dataset's component name).
    void SetOwnerName(const QString& name) { ownerName_ = name; }

private:
    std::vector<std::unique_ptr<TParam>> items_;
    QString ownerName_;
};

// The distinct ":NAME" markers of a command text, in order (what ParseSQL builds from).
QStringList ParameterMarkers(const QString& commandText);
