// The preview's "Verificar" for the report window: the shown report's run made again from its
// stamp (company, period, prototype, provision and the selection's criteria) into a report of
// its own, its figures and digest compared with the shown one's. The selection is the
// window's query-by-example button's, so the contracts are chosen as the first run chose them;
// the preview keeps showing the report it had, and the window gets its own selection, fields
// and columns back. The stamp's values are checked before use. Called by the preview through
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

// A value of the stamp within [menor, mayor]: a file's stamp is outside input.
int16_t valorSello(const PreparedStamp& sello, const char* nombre, int menor, int mayor) {
    const QString texto = sello.value(QString::fromLatin1(nombre));
    if (texto.isEmpty()) throw Exception(QStringLiteral("El sello del informe está incompleto: le falta %1").arg(QLatin1String(nombre)));
    bool ok = false;
    const int valor = texto.toInt(&ok);
    if (!ok || valor < menor || valor > mayor)
        throw Exception(QStringLiteral("El sello del informe no es válido: %1 = %2").arg(QLatin1String(nombre), texto));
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
    const int16_t mes = valorSello(sello, "mes", 1, 12), ano = valorSello(sello, "ano", 1, 9999);
    const int16_t prototipo = valorSello(sello, "prototipo", INT16_MIN, INT16_MAX);
    const int16_t provision = valorSello(sello, "provision", INT16_MIN, INT16_MAX);

    // The window's selection and run fields are the user's: they are given back afterwards,
    // whatever the check ends in.
    // The window's selection, run fields and concept columns are the user's: given back
    // afterwards, whatever the check ends in (on a failure its own error is the one told).
    TDtmNmRPrCe* datos = DtmNmRPrCe;
    const QVector<QbeCriterion> seleccion = DBQbe1->UltimosCriterios();
    const int16_t antes[] = {datos->gSmMesProc, datos->gSmAnoProc, datos->gSmCodProt, datos->gSmCodProv};
    const TDateTime inicio = datos->gDtFecInic, fin = datos->gDtFecFina;
    auto devolver = [&] {
        datos->gSmMesProc = antes[0], datos->gSmAnoProc = antes[1], datos->gSmCodProt = antes[2], datos->gSmCodProv = antes[3];
        datos->gDtFecInic = inicio, datos->gDtFecFina = fin;
        datos->CargarConceptos();
        if (DBQbe1->UltimosCriterios() != seleccion) DBQbe1->QqueryCriteria(seleccion);
    };
    TraceComparison comparacion;
    try {
        datos->gSmMesProc = mes;
        datos->gSmAnoProc = ano;
        datos->gSmCodProt = prototipo;
        datos->gSmCodProv = provision;
        datos->gDtFecInic = EncodeDate(ano, mes, 1);
        datos->gDtFecFina = UltimoDiaMes(datos->gDtFecInic);
        AbrirConsulta(datos->QryNmParco, {Variant::fromInteger(empresa)});
        datos->CargarConceptos();
        DBQbe1->QqueryCriteria(criterios);
        gBoCargarTitulos = true;

        datos->iniciarTraza();
        PreparedReport nuevo;
        if (!datos->frxRRPrCe->PrepareReportTo(nuevo)) throw Exception(QStringLiteral("La verificación fue cancelada."));
        datos->sellarReporte(nuevo, textos, CodiUsua());
        comparacion = compareReports(guardado, nuevo);
    } catch (...) {
        try {
            devolver();
        } catch (...) {
        }
        throw;
    }
    devolver();
    return comparacion;
}
