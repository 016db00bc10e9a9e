// The lookup dialog's searching: the incremental search in the field chosen in the combo,
// the value search that feeds it, the undo of a search text that cannot be read as the field's
// type, and the emptying of both boxes when another field is chosen. Run through the
// framework's dispatcher (see DLLUFORM.cpp for the wiring).
#include "lookup/DLLUFORM.h"

#include "host/framework/Components.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

#include <QLineEdit>
#include <QLocale>

#include <optional>

namespace {

// The search text as a value of the field's type; nullopt when it cannot be one (a letter in
// a number, an impossible date, anything for a blob).
std::optional<Variant> valorDeBusqueda(const QString& texto, TFieldType tipo) {
    switch (tipo) {
        case TFieldType::ftString:
        case TFieldType::ftMemo:
        case TFieldType::ftUnknown:
            return Variant(texto);
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftLongWord:
        case TFieldType::ftShortint:
        case TFieldType::ftByte:
        case TFieldType::ftLargeint: {
            int32_t numero = 0;
            if (!TryStrToInt(texto, numero)) return std::nullopt;
            return Variant::fromInteger(numero);
        }
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftSingle:
        case TFieldType::ftBCD: {
            // Written with the regional decimal separator, read in the machine form.
            QString normal = Trim(texto);
            if (FormatSettings.DecimalSeparator != u'.') {
                if (normal.contains(u'.')) return std::nullopt;
                normal.replace(FormatSettings.DecimalSeparator, u'.');
            }
            bool ok = false;
            const double numero = QLocale::c().toDouble(normal, &ok);
            if (!ok) return std::nullopt;
            return Variant::fromDouble(numero);
        }
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime: {
            TDateTime fecha = 0;
            if (!TryStrToDate(texto, fecha)) return std::nullopt;
            return Variant::fromDate(fecha);
        }
        case TFieldType::ftBoolean:
            if (texto.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return Variant(true);
            if (texto.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return Variant(false);
            return std::nullopt;
        case TFieldType::ftBlob:
            return std::nullopt;
    }
    return std::nullopt;
}

bool esTexto(TFieldType tipo) {
    return tipo == TFieldType::ftString || tipo == TFieldType::ftMemo || tipo == TFieldType::ftUnknown;
}

}  // namespace

void TCaptura::CmbCamposClick(QObject* Sender) {
    edtBusqueda->clear();
    edtValor->clear();
}

void TCaptura::edtBusquedaKeyPress(QObject* Sender) { gStBusqueda = edtBusqueda->text(); }

void TCaptura::edtBusquedaChange(QObject* Sender) {
    const QString texto = edtBusqueda->text();
    if (texto.isEmpty()) return;
    // With no entry chosen in the combo there is no field to search in.
    const QString nombre = CmbCampos->CodigoActual();
    if (nombre.isEmpty() || !CdsTmp->Active()) return;
    const TField* campo = CdsTmp->FieldByName(nombre);

    const std::optional<Variant> valor = valorDeBusqueda(texto, campo->DataType);
    if (!valor) {
        // Back to the text before the keystroke; should that one not read either (it was
        // remembered from another field), the box is emptied instead of undoing forever.
        const QString previo = deshaciendo_ ? QString() : gStBusqueda;
        deshaciendo_ = true;
        edtBusqueda->setText(previo);
        deshaciendo_ = false;
        edtValor->clear();
        return;
    }
    const TLocateOptions opciones = esTexto(campo->DataType) ? (loCaseInsensitive | loPartialKey) : 0;
    CdsTmp->Locate(campo->FieldName, *valor, opciones);
}

void TCaptura::SpeedButton1Click(QObject* Sender) {
    gStBusqueda = edtBusqueda->text();
    edtBusqueda->setText(edtValor->text());
}
