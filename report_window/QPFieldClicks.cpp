// The report window's two lookup buttons: their design-time configuration (dialog caption,
// fields to return, column titles), and the clicks: each writes the lookup query into its
// button, with the current company's code, runs the lookup dialog and copies the picked code
// and name into the window's edit boxes. The company code is the integer the host keeps in the
// application object, written by the program; no text the user typed becomes part of the query.
#include "report_window/UNmRPrCe.h"

#include "host/framework/Application.h"
#include "host/framework/QPField.h"
#include "lookup/EjecutarCaptura.h"

#include <QLineEdit>

namespace {

// The query line that restricts a lookup to the current company.
QString lineaEmpresa() { return QStringLiteral("where cod_empr = ") + QString::number(Application()->Tag); }

// Runs the lookup of pBoton with pSlSQL as its query. After an acceptance the code box gets the
// first value (its change handler looks the name up) and the name box the second; when the
// lookup returned only the code, the code stays and no name is shown. A cancelled lookup
// changes nothing.
void capturarCodigo(TQPField* pBoton, const QStringList& pSlSQL, QLineEdit* pEdtCodigo, QLineEdit* pEdtNombre) {
    pBoton->SQL = pSlSQL;
    if (!AbrirCaptura(pBoton) || pBoton->Valores.isEmpty()) return;
    pEdtCodigo->setText(pBoton->Valores.at(0));
    pEdtNombre->setText(pBoton->Valores.size() > 1 ? pBoton->Valores.at(1) : QString());
}

}  // namespace

void TFrmNmRPrCe::configurarLupas() {
    QPField1->Titulo = QStringLiteral(" Lista de Prototipos");
    QPField1->Variables = {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")};
    QPField1->Titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")};
    QPField2->Titulo = QStringLiteral(" Lista de Provisiones/Aportes");
    QPField2->Variables = {QStringLiteral("cod_prov"), QStringLiteral("nom_prov")};
    QPField2->Titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")};
}

void TFrmNmRPrCe::QPField1Click(QObject* Sender) {
    capturarCodigo(QPField1,
                   {QStringLiteral("select cod_prot, nom_prot from nm_tprot"), lineaEmpresa(),
                    QStringLiteral("  and tip_prot = 'B'")},
                   EdtCodProt, EdtNomProt);
}

void TFrmNmRPrCe::QPField2Click(QObject* Sender) {
    capturarCodigo(QPField2, {QStringLiteral("select cod_prov, nom_prov from nm_bepro"), lineaEmpresa()}, EdtCodProv,
                   EdtNomProv);
}
