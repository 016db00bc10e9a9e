// The launch of a lookup (see EjecutarCaptura.h): loads the single dialog with the button's
// configuration, prepares its dataset and query-by-example button, opens the dataset once
// without rows so its fields are known, runs the dialog modally and hands the values back.
#include "lookup/EjecutarCaptura.h"

#include "host/framework/Components.h"
#include "lookup/DLLUFORM.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace {

// Closes the dialog's dataset when the lookup ends, however it ends.
struct CierreAlSalir {
    SClientDataSet* dataset;
    ~CierreAlSalir() { dataset->Close(); }
};

}  // namespace

bool ConsultaTieneWhere(const QStringList& pSlSQL) {
    for (const QString& linea : pSlSQL)
        if (UpperCase(linea).contains(QLatin1String("WHERE"))) return true;
    return false;
}

bool AbrirCaptura(TQPField* pBoton) {
    Captura->FBoAbrir = pBoton->Tag == 0;
    return EjecutarCaptura(pBoton->Conexion, pBoton->SQL, pBoton->Variables, pBoton->Valores, pBoton->Titulos,
                           pBoton->Titulo);
}

bool EjecutarCaptura(SDCOMConnection* pCnServidor, const QStringList& pSlSQL, const QStringList& pSlVariables,
                     QStringList& pSlValores, const QStringList& pSlTitulos, const QString& pStTitulo) {
    bool result = false;
    gBoAceptado = false;
    Captura->FVariables.clear();
    Captura->FValores.clear();
    Captura->FVariables.append(pSlVariables);
    Captura->setWindowTitle(pStTitulo);

    SClientDataSet* dataset = Captura->CdsTmp;
    CierreAlSalir cierre{dataset};
    dataset->SetRemoteServer(pCnServidor);
    dataset->SetCommandText(QString());
    dataset->SetSQL(pSlSQL);

    TQSDBQbe* qbe = Captura->QSDBQbe1;
    qbe->SetDataset(dataset);
    gSlTitulos = &pSlTitulos;
    qbe->Tag = ConsultaTieneWhere(pSlSQL) ? 1 : 0;

    // The process-wide format belongs to the run-time library: a blank one is fixed for good.
    if (Trim(FormatSettings.ShortDateFormat).isEmpty()) FormatSettings.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    qbe->FormatoFecha = FormatSettings.ShortDateFormat;
    qbe->FormatearFechas = true;
    qbe->Inicializar(false);

    // Fields only: the always-false condition transfers no row.
    qbe->Qquery(qbe->Tag == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));

    Captura->DBGrid1->setEnabled(true);
    std::exception_ptr falloAlMostrar;
    Captura->FFalloAlMostrar = &falloAlMostrar;
    const int respuesta = Captura->exec();
    Captura->FFalloAlMostrar = nullptr;
    if (falloAlMostrar) std::rethrow_exception(falloAlMostrar);
    if (respuesta == QDialog::Accepted) result = true;
    if (gBoAceptado) result = true;

    if (!Captura->FValores.isEmpty()) pSlValores = Captura->FValores;
    return result;
}
