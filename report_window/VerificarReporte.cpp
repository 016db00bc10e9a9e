// The preview's "Verificar" for the report window: the shown report's run made again from its
// stamp (company, period, prototype, provision and the selection's criteria) into a report of
// its own, its figures and digest compared with the shown one's. The selection is the
// window's query-by-example button's, so the contracts are chosen as the first run chose them;
// the preview keeps showing the report it had. Called by the preview through
// TfrxReport::OnVerify, set by BitBtnReporte.
#include "report_window/UNmRPrCe.h"

#include "host/framework/Application.h"
#include "host/framework/QSDBQbe.h"
#include "host/framework/SClientDataSet.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "report_data/DNmRPrCe.h"
#include "report_data/ReportTexts.h"
#include "shared/AbrirConsulta.h"
#include "shared/UGnLibre.h"

namespace {

int16_t valorSello(const PreparedStamp& sello, const char* nombre) {
    bool ok = false;
    const int valor = sello.value(QString::fromLatin1(nombre)).toInt(&ok);
    if (!ok) throw Exception(QStringLiteral("El sello del informe está incompleto: le falta %1").arg(QLatin1String(nombre)));
    return int16_t(valor);
}

}  // namespace

TraceComparison TFrmNmRPrCe::VerificarReporte(const PreparedReport& guardado) {
    const PreparedStamp& sello = guardado.stamp();
    if (sello.empty()) throw Exception(QStringLiteral("El informe no tiene el sello de su corrida: no se puede verificar."));
    const int empresa = Application()->Tag;
    if (sello.value(QStringLiteral("empresa")) != QString::number(empresa))
        throw Exception(QStringLiteral("El informe es de la empresa %1: elíjala para verificarlo.")
                            .arg(sello.value(QStringLiteral("empresa"))));
    QVector<QbeCriterion> criterios;
    QStringList textos;
    for (const auto& [nombre, valor] : sello.values) {
        if (nombre != u"criterio") continue;
        QString error;
        const auto criterio = qbeCriterionFromText(valor, error);
        if (!criterio) throw Exception(QStringLiteral("El sello del informe tiene un criterio que no se lee: ") + error);
        criterios << *criterio;
        textos << valor;
    }

    TDtmNmRPrCe* datos = DtmNmRPrCe;
    datos->gSmMesProc = valorSello(sello, "mes");
    datos->gSmAnoProc = valorSello(sello, "ano");
    datos->gSmCodProt = valorSello(sello, "prototipo");
    datos->gSmCodProv = valorSello(sello, "provision");
    datos->gDtFecInic = EncodeDate(datos->gSmAnoProc, datos->gSmMesProc, 1);
    datos->gDtFecFina = UltimoDiaMes(datos->gDtFecInic);
    AbrirConsulta(datos->QryNmParco, {Variant::fromInteger(empresa)});
    datos->CargarConceptos();
    DBQbe1->QqueryCriteria(criterios);
    gBoCargarTitulos = true;

    datos->iniciarTraza();
    PreparedReport nuevo;
    if (!datos->frxRRPrCe->PrepareReportTo(nuevo)) throw Exception(QStringLiteral("La verificación fue cancelada."));
    datos->sellarReporte(nuevo, textos, CodiUsua());
    return compareTraces(sello, guardado.trace(), nuevo.stamp(), nuevo.trace());
}
