// What a report run says of itself: the header lines and file name of its exports
// (prepararExportaciones), and the trace of its printed figures with the stamp a saved report
// carries (iniciarTraza before the run, sellarReporte after it): the run's parameters, the
// selection's criteria, when, who, the server it read from (never a password) and the digest
// of every value it read. Called by the report launch.
#include "report_data/DNmRPrCe.h"

#include "host/framework/Application.h"
#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/DateTime.h"
#include "report_data/TrazaBases.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace {

// The current row's name when the list stands on the code, else the code alone.
QString codigoYNombre(SClientDataSet* lista, const char* campoCodigo, const char* campoNombre, int codigo) {
    QString texto = QString::number(codigo);
    if (lista->Active() && !lista->IsEmpty() && lista->FieldByName(QString::fromLatin1(campoCodigo))->AsInteger() == codigo)
        texto += QStringLiteral(" - ") + lista->FieldByName(QString::fromLatin1(campoNombre))->AsString().trimmed();
    return texto;
}

QString nombreEmpresa(SClientDataSet* empresa) {
    return empresa->Active() && !empresa->IsEmpty() ? empresa->FieldByName(QStringLiteral("NOM_EMPR"))->AsString().trimmed()
                                                    : QString::number(Application()->Tag);
}

// Where the data came from, without any password: the server's address, the SQLite file, or
// the PostgreSQL host and database of an embedded server.
QString servidor(const SDCOMConnection* conexion) {
    if (conexion == nullptr) return {};
    const ConnectionTarget& destino = conexion->Target();
    if (destino.protocol != u"embedded") return destino.protocol + QStringLiteral("://") + destino.server;
    const QString& texto = destino.server;
    if (texto.contains(QStringLiteral("://"))) {
        const QUrl url(texto);
        return QStringLiteral("PostgreSQL %1%2").arg(url.host(), url.path());
    }
    if (texto.contains(u'=')) {
        QStringList partes;
        static const QRegularExpression opcion(QStringLiteral(R"((\w+)\s*=\s*('[^']*'|\S+))"));
        for (const auto& m : opcion.globalMatch(texto))
            if (m.captured(1) == u"host" || m.captured(1) == u"port" || m.captured(1) == u"dbname")
                partes << m.captured(0);
        return QStringLiteral("PostgreSQL ") + partes.join(u' ');
    }
    // A SQLite file by its whole path, so a check from another folder names the same file.
    const QString archivo = texto.startsWith(QStringLiteral("sqlite:")) ? texto.mid(7) : texto;
    return QFileInfo(archivo).absoluteFilePath();
}

}  // namespace

void TDtmNmRPrCe::prepararExportaciones() {
    ReportTableDesign& tabla = frxRRPrCe->Template().table;
    const QString mes = QLocale(QLocale::Spanish).monthName(gSmMesProc);
    tabla.setHeader(QStringLiteral("Periodo"), QStringLiteral("%1 de %2 (%3 - %4)")
                                                   .arg(mes)
                                                   .arg(gSmAnoProc)
                                                   .arg(DateToStr(gDtFecInic), DateToStr(gDtFecFina)));
    tabla.setHeader(QStringLiteral("Prototipo"), codigoYNombre(QryNmTProt, "cod_prot", "nom_prot", gSmCodProt));
    tabla.setHeader(QStringLiteral("Provisión"), codigoYNombre(QryNmBepro, "cod_prov", "nom_prov", gSmCodProv));
    frxRRPrCe->ExportFileName = QStringLiteral("%1 - %2 - %3-%4")
                                    .arg(frxRRPrCe->Template().name, nombreEmpresa(QryGnEmpre))
                                    .arg(gSmAnoProc)
                                    .arg(gSmMesProc, 2, 10, QChar(u'0'));
}

void TDtmNmRPrCe::iniciarTraza() {
    const int codSuel = QryNmParco->Active() ? QryNmParco->FieldByName(QStringLiteral("cod_suel"))->AsInteger() : 0;
    traza_->iniciarCorrida(gLstConce, codSuel);
}

void TDtmNmRPrCe::sellarReporte(PreparedReport& report, const QStringList& criterios, const QString& usuario) {
    const QString empresa = QString::number(Application()->Tag);
    const QStringList parametros{empresa, QString::number(gSmMesProc), QString::number(gSmAnoProc),
                                 QString::number(gSmCodProt), QString::number(gSmCodProv)};
    PreparedStamp& sello = report.stamp();
    sello = {};
    sello.digest = traza_->entregar(report, parametros);
    const QDateTime hecho = QDateTime::currentDateTimeUtc();
    const QString desde = servidor(remoteServer_);
    sello.values = {{QStringLiteral("empresa"), empresa},
                    {QStringLiteral("mes"), parametros[1]},
                    {QStringLiteral("ano"), parametros[2]},
                    {QStringLiteral("prototipo"), parametros[3]},
                    {QStringLiteral("provision"), parametros[4]},
                    {QStringLiteral("hecho"), hecho.toString(Qt::ISODate)},
                    {QStringLiteral("usuario"), usuario},
                    {QStringLiteral("servidor"), desde}};
    for (const QString& criterio : criterios) sello.values.emplace_back(QStringLiteral("criterio"), criterio);
    sello.shown = {
        {QStringLiteral("Empresa"), empresa + QStringLiteral(" - ") + nombreEmpresa(QryGnEmpre)},
        {QStringLiteral("Periodo"), QStringLiteral("%1 de %2").arg(QLocale(QLocale::Spanish).monthName(gSmMesProc)).arg(gSmAnoProc)},
        {QStringLiteral("Prototipo"), codigoYNombre(QryNmTProt, "cod_prot", "nom_prot", gSmCodProt)},
        {QStringLiteral("Provisión"), codigoYNombre(QryNmBepro, "cod_prov", "nom_prov", gSmCodProv)},
        {QStringLiteral("Criterios"), criterios.isEmpty() ? QStringLiteral("ninguno") : criterios.join(QStringLiteral("; "))},
        {QStringLiteral("Hecho"), hecho.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))},
        {QStringLiteral("Usuario"), usuario},
        {QStringLiteral("Servidor"), desde}};
}
