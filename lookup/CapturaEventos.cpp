// The lookup dialog's handlers for showing, opening, acceptance and cancelling: the version
// line and the fetch of the rows when the dialog shows, the column titles after every opening
// of its dataset, enabling "Aceptar", and the collection of the asked-for values from the
// current row. Run through the framework's dispatcher (see DLLUFORM.cpp for the wiring).
#include "lookup/DLLUFORM.h"

#include "host/framework/Components.h"
#include "lookup/MensajeCaptura.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

void TCaptura::FormShow(QObject* Sender) {
    QSDBQbe1->setFlat(false);
    const TDateTime hoy = Date();
    LblVersion->setText(QStringLiteral("Versión ") + FormatDateTime(QStringLiteral("yy"), hoy) + QStringLiteral(".0 ") +
                        FormatDateTime(QStringLiteral("yyyy"), hoy));
    // A text wider than the label's design width grows it evenly on both sides, so the line
    // stays centred under the logo and is never cut.
    const int ancho = std::max(67, LblVersion->fontMetrics().horizontalAdvance(LblVersion->text()) + 2);
    LblVersion->setGeometry(39 + (67 - ancho) / 2, 83, ancho, 12);

    if (FBoAbrir)
        QSDBQbe1->Qquery(QString());
    else
        QSDBQbe1->Click();

    // The field combo names every field of the result, by its title when titles were given;
    // a field beyond a too-short titles list (already reported) shows its own name.
    CmbCampos->Limpiar();
    const bool conTitulos = gSlTitulos != nullptr && !gSlTitulos->isEmpty();
    for (const TField* campo : CdsTmp->Fields()) {
        CmbCampos->Codigos.append(campo->FieldName);
        const int i = campo->Index();
        CmbCampos->addItem(conTitulos && i < gSlTitulos->size() ? gSlTitulos->at(i) : campo->FieldName);
    }
    if (CmbCampos->count() > 0) CmbCampos->setCurrentIndex(0);

    edtBusqueda->clear();
    edtValor->clear();
}

void TCaptura::CdsTmpAfterOpen() {
    // The data layer keeps a closed dataset's field objects for a reopening with the same
    // fields, titles included: start from the field names, so an earlier lookup's titles never
    // head a lookup that gives none (or a wrong count of them).
    for (TField* campo : CdsTmp->Fields()) campo->DisplayLabel.clear();
    if (gSlTitulos != nullptr && !gSlTitulos->isEmpty()) {
        if (gSlTitulos->size() != CdsTmp->FieldCount()) {
            MostrarMensajeCaptura(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
        } else {
            for (TField* campo : CdsTmp->Fields()) campo->DisplayLabel = gSlTitulos->at(campo->Index());
        }
    }
    // One pixel wider and back: the grid lays its columns out anew under the new headers.
    DBGrid1->resize(DBGrid1->width() + 1, DBGrid1->height());
    DBGrid1->resize(DBGrid1->width() - 1, DBGrid1->height());
}

void TCaptura::Datos1DataChange() {
    const bool conFilas = !CdsTmp->IsEmpty();
    // A hidden dialog drops the focus of "Aceptar" when it is disabled (the launch's empty
    // opening), so the next show starts at "Aceptar" again: left to itself, Qt would hand the
    // focus to "Cancelar", which would then take Enter.
    if (!conFilas && !isVisible() && focusWidget() == BitBtnAceptar) BitBtnAceptar->clearFocus();
    BitBtnAceptar->setEnabled(conFilas);
}

void TCaptura::DBGrid1DblClick(QObject* Sender) {
    if (CdsTmp->IsEmpty()) return;
    BitBtnAceptarClick(Sender);
    // Closes with the Cancel result; gBoAceptado makes the launch treat it as accepted.
    QDialog::reject();
    gBoAceptado = true;
}

void TCaptura::BitBtnAceptarClick(QObject* Sender) {
    // Each acceptance collects afresh: an earlier attempt that stopped at an error (the
    // dialog then stays open after a double-click) must not leave its values in front.
    FValores.clear();
    for (int n = 1; n <= FVariables.size(); ++n) {
        const QString nombre = UpperCase(Trim(FVariables.at(n - 1)));
        if (nombre.isEmpty()) {
            MostrarMensajeCaptura(QStringLiteral("[Error en VARIABLES][Linea (") + QString::number(n) +
                                  QStringLiteral(") vacia ]"));
            return;
        }
        FValores.append(CdsTmp->FieldByName(nombre)->AsString());
    }
}

void TCaptura::reject() {
    // Whatever an attempt at acceptance collected before it failed is not handed back.
    FValores.clear();
    QDialog::reject();
}
