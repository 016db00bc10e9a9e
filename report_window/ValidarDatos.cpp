// Validation of the report window's inputs and the launch of the report: BitBtnReporte (the
// preview button, the hidden print button and both menu items) refuses an empty employee
// selection, runs ValidarDatos (period, prototype and provision codes checked against the
// company's lists, reference datasets opened, concept columns loaded), checks that the
// provision was liquidated in the period, shows the report in the preview and drops the
// selection. Every refusal is an Exception with its fixed message; the dispatcher shows it and
// the window keeps its inputs and its selection.
#include "report_window/UNmRPrCe.h"

#include "host/framework/Application.h"
#include "host/framework/QSDBQbe.h"
#include "host/framework/SClientDataSet.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/SpinEdit.h"
#include "report_data/DNmRPrCe.h"
#include "report_data/ReportTexts.h"
#include "shared/AbrirConsulta.h"
#include "shared/UGnLibre.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

const char* const kSqlExistenProvisiones =
    "SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_EMPR = :CODEMPR AND COD_PROV = :CODPROV AND FEC_LIQU >= :FECINIC"
    " AND FEC_LIQU <= :FECFINA";

// The text as a 16-bit integer. A text that is no integer, or an integer outside -32768..32767
// (which a 16-bit store would turn into another code), raises mensajeFormato.
int16_t enteroCorto(const QString& texto, const char* mensajeFormato) {
    const std::optional<int16_t> codigo = StrToSmallInt(texto);
    if (!codigo) throw Exception(QString::fromUtf8(mensajeFormato));
    return *codigo;
}

// Opens a company list (prototypes, provision concepts) for the current company when it is
// closed or stands on another company's row.
void asegurarEmpresa(SClientDataSet* lista) {
    const int empresa = Application()->Tag;
    if (!lista->Active() || lista->FieldByName(QStringLiteral("cod_empr"))->Value() != Variant(empresa))
        AbrirConsulta(lista, {Variant::fromInteger(empresa)});
}

// Whether the current company liquidated the provision concept in the period: provisions of
// another company would pass the check and print a report whose every row is hidden.
void comprobarProvisiones(TDtmNmRPrCe* datos) {
    SClientDataSet* consulta = datos->QryTemporal;
    consulta->Close();
    consulta->SetCommandText(QString::fromLatin1(kSqlExistenProvisiones));
    consulta->Params.ParamByName(QStringLiteral("CODEMPR")).SetAsInteger(Application()->Tag);
    consulta->Params.ParamByName(QStringLiteral("CODPROV")).SetAsInteger(datos->gSmCodProv);
    consulta->Params.ParamByName(QStringLiteral("FECINIC")).SetAsDate(datos->gDtFecInic);
    consulta->Params.ParamByName(QStringLiteral("FECFINA")).SetAsDate(datos->gDtFecFina);
    consulta->Open();
    if (consulta->FieldCount() == 0 || consulta->Fields().at(0)->Value() != Variant(1))
        throw Exception(QStringLiteral("No Existen datos en Provisiones para Procesar"));
}

}  // namespace

void TFrmNmRPrCe::ValidarDatos() {
    TDtmNmRPrCe* datos = DtmNmRPrCe;
    const int empresa = Application()->Tag;

    const int mes = CmbBoxMonth->currentIndex();
    if (mes < 0) throw Exception(QStringLiteral("Mes de Proceso No Válido"));
    datos->gSmMesProc = int16_t(mes + 1);

    datos->gSmAnoProc = enteroCorto(SpnEdtYear->Text(), "Formato del Año de Proceso No Válido");

    datos->gDtFecInic = EncodeDate(datos->gSmAnoProc, datos->gSmMesProc, 1);
    datos->gDtFecFina = UltimoDiaMes(datos->gDtFecInic);

    // The prototype is searched in the current company's list, so a code that only another
    // company has is refused.
    const bool conPrototipo = !EdtCodProt->text().isEmpty();
    if (conPrototipo)
        datos->gSmCodProt = enteroCorto(EdtCodProt->text(), "Formato del Prototipo de Conceptos Base No Válido");
    asegurarEmpresa(datos->QryNmTProt);
    if (conPrototipo && !datos->QryNmTProt->Locate(QStringLiteral("cod_prot"), Variant::fromSmallInt(datos->gSmCodProt)))
        throw Exception(
            QStringLiteral("Prototipo de Conceptos Base No Existe en la Base de Datos o No es un Prototipo de Base"));

    if (!EdtCodProv->text().isEmpty()) {
        datos->gSmCodProv =
            enteroCorto(EdtCodProv->text(), "Formato del Concepto de Provisión/Aporte Parafiscal No Válido");
        asegurarEmpresa(datos->QryNmBepro);
        if (!datos->QryNmBepro->Locate(QStringLiteral("cod_prov"), Variant::fromSmallInt(datos->gSmCodProv)))
            throw Exception(QStringLiteral("Concepto de Provisión/Aporte Parafiscal No Existe en la Base de Datos"));
    }

    AbrirConsulta(datos->QryNmMdeja, {Variant::fromInteger(empresa)});
    AbrirConsulta(datos->QryNmParco, {Variant::fromInteger(empresa)});
    datos->CargarConceptos();
}

void TFrmNmRPrCe::BitBtnReporte(QObject* Sender) {
    TDtmNmRPrCe* datos = DtmNmRPrCe;
    if (datos->QryNmContr->IsEmpty()) throw Exception(QStringLiteral("No Ha Seleccionado Empleados para Procesar"));
    ValidarDatos();
    gBoCargarTitulos = true;
    comprobarProvisiones(datos);
    datos->prepararExportaciones();
    datos->iniciarTraza();

    // A run the user cancels shows nothing and keeps the selection for another try.
    if (!datos->frxRRPrCe->PrepareReport(true)) return;
    QStringList criterios;
    for (const QbeCriterion& criterio : DBQbe1->UltimosCriterios()) criterios << qbeCriterionText(criterio);
    datos->sellarReporte(datos->frxRRPrCe->PreparedPages(), criterios, CodiUsua());
    datos->frxRRPrCe->OnVerify = [this](const PreparedReport& mostrado) { return VerificarReporte(mostrado); };
    datos->frxRRPrCe->ShowPreparedReport();
    datos->frxRRPrCe->OnVerify = nullptr;
    datos->QryNmContr->Close();
}
