// The dataset opener of the shared unit (see AbrirConsulta.h): positional values converted by
// the parameter's declared type (or, for other types, by the value's kind), the check that every
// input parameter holds a value, and the comparison that spares an unchanged reopen.
#include "shared/AbrirConsulta.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace {

// Assignment for parameters whose declared type the first table does not cover: only the
// value's kind counts (array and by-reference flags play no part).
void asignarPorClase(TParam& param, const Variant& value)
{
    switch (value.kind()) {
    case varSmallint:
        param.SetAsSmallInt(int16_t(value.toInt32()));
        break;
    case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varUInt64:
        param.SetAsInteger(value.toInt32());
        break;
    case varSingle: case varDouble: case varCurrency:
        param.SetAsFloat(value.toDouble());
        break;
    case varDate:
        param.SetAsDateTime(value.toDouble());
        break;
    case varOleStr: case varString: case varUString: case varStrArg: case varUStrArg:
        param.SetAsString(value.toString());
        break;
    default:
        // The value as it is; an untyped parameter takes its type from it.
        if (param.DataType == TFieldType::ftUnknown) param.SetValue(value);
        else param.Value = value;
        break;
    }
}

void asignar(TParam& param, const Variant& value)
{
    switch (param.DataType) {
    case TFieldType::ftString:
        param.SetAsString(value.toString());
        break;
    case TFieldType::ftSmallint:
        param.SetAsSmallInt(LowWordSigned(value.toInt32()));
        break;
    case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftLongWord:
    case TFieldType::ftShortint: case TFieldType::ftByte:
        param.SetAsInteger(value.toInt32());
        break;
    case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftSingle:
        param.SetAsFloat(value.toDouble());
        break;
    case TFieldType::ftDate:
        param.SetAsDate(value.toDouble());
        break;
    case TFieldType::ftDateTime:
        param.SetAsDateTime(value.toDouble());
        break;
    default:
        asignarPorClase(param, value);
        break;
    }
}

}  // namespace

bool ParametrosIguales(TClientDataSet* dataset, const QVector<Variant>& values)
{
    if (values.isEmpty()) return false;
    for (int k = 0; k < values.size(); ++k) {
        if (values[k].isAbsent()) return false;
        if (dataset->Params[k].Value != values[k]) return false;
    }
    return true;
}

void AbrirConsulta(TClientDataSet* dataset, const QVector<Variant>& values)
{
    // More values than parameters: the list's index error, before anything is closed.
    if (values.size() > dataset->Params.Count()) (void)dataset->Params[dataset->Params.Count()];
    if (!(dataset->Active() && ParametrosIguales(dataset, values))) {
        dataset->Close();
        for (int k = 0; k < values.size(); ++k)
            if (!values[k].isAbsent()) asignar(dataset->Params[k], values[k]);
        for (int j = 0; j < dataset->Params.Count(); ++j) {
            const TParam& param = dataset->Params[j];
            if (param.ParamType == ptInput && param.IsNull())
                throw Exception(QStringLiteral("No se ha asignado el parámetro %1 de la consulta %2").arg(j + 1).arg(dataset->Name()));
        }
        dataset->Open();
    }
    if (dataset->Active() && !dataset->IsEmpty()) dataset->First();
}
