// The same data prints the same report, row for row and page for page, on every database and
// path: embedded on SQLite, the server over HTTP on SQLite, and embedded on PostgreSQL (when
// QX_PG_CONN names a server) after an update that moves a contract in the table's physical
// order and ANALYZE. Each database is the demo builder's with the same options.
#include "ReportDataFixture.h"

#include "PdfText.h"
#include "module/UCrearProceso.h"
#include "platform/data/remote/HttpTransport.h"
#include "server/DatabaseTarget.h"
#include "server/HttpService.h"
#include "server/demo/DemoData.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <thread>

using namespace demodb;

namespace {

DemoOptions mismosDatos() {
    DemoOptions options;
    options.contracts = 60;
    options.year = kAno;
    options.months = kMeses;
    return options;
}

void ejecutar(const QString& base, const QString& sql) {
    SqlConnection conexion(DatabaseTarget::parse(base), ConnectionRole::Owner);
    QSqlQuery q(conexion.db());
    q.exec(QStringLiteral("SET client_min_messages = warning"));
    if (!q.exec(sql)) throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
}

// Company 1's first contract updated to the values it has (PostgreSQL writes the row's new
// version at the end of the table), then the statistics refreshed.
void moverPrimerContrato(const QString& base) {
    ejecutar(base, QStringLiteral("UPDATE nm_contr SET act_esta = act_esta WHERE cod_empr = 1 AND cod_empl ="
                                  " (SELECT MIN(cod_empl) FROM nm_contr WHERE cod_empr = 1)"));
    ejecutar(base, QStringLiteral("ANALYZE"));
}

class OrdenFilasTest : public ReportDataTest {
protected:
    // The report's pages as text, the run's date and time left out.
    QStringList reporteEn(const QString& protocolo, const QString& servidor) {
        cargar(kEmpresa, protocolo, servidor);
        seleccionar(kEmpresa);
        parametros(2, QString::number(kAno), QString::number(kPrototipo3), QString::number(kCesantias));
        EXPECT_EQ(lanzar(), QStringList());
        QStringList paginas = pdfLayoutPages(pdf());
        for (QString& pagina : paginas) {
            pagina.replace(QRegularExpression(QStringLiteral("Fecha: \\S+")), QStringLiteral("Fecha:"));
            pagina.replace(QRegularExpression(QStringLiteral("Hora: \\S+")), QStringLiteral("Hora:"));
        }
        return paginas;
    }
};

TEST_F(OrdenFilasTest, TheSameDataPrintsTheSameReportOnEveryDatabaseAndPath) {
    QTemporaryDir dir;
    const QString sqlite = dir.filePath(QStringLiteral("mismos-datos.sqlite"));
    {
        SqlConnection owner(DatabaseTarget::parse(sqlite), ConnectionRole::Owner, true);
        buildDemoData(owner, mismosDatos());
    }
    moverPrimerContrato(sqlite);
    const QStringList embebido = reporteEn(QStringLiteral("embedded"), sqlite);
    ASSERT_GE(embebido.size(), 2) << "rows over more than one page";

    registerHttpTransports();
    HttpServiceOptions opciones;
    opciones.database = sqlite;
    opciones.port = 0;
    opciones.keepAliveSeconds = 1;
    HttpService servicio(opciones);
    const int puerto = servicio.bind();
    std::thread hilo([&servicio] { servicio.run(); });
    const QStringList porHttp = reporteEn(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(puerto));
    DescargarModulo();
    servicio.stop();
    hilo.join();
    EXPECT_EQ(porHttp, embebido) << "the server over HTTP on SQLite";

    const QString servidorPg = qEnvironmentVariable("QX_PG_CONN");
    if (servidorPg.isEmpty()) GTEST_SKIP() << "QX_PG_CONN is not set: PostgreSQL not compared";
    const QString nombre = QStringLiteral("qx_orden_%1").arg(QCoreApplication::applicationPid());
    const QString admin = QStringLiteral("postgresql:") + servidorPg;
    ejecutar(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nombre));
    ejecutar(admin, QStringLiteral("CREATE DATABASE %1").arg(nombre));
    const QString pg = QStringLiteral("postgresql:%1 dbname=%2").arg(servidorPg, nombre);
    {
        SqlConnection owner(DatabaseTarget::parse(pg), ConnectionRole::Owner, true);
        buildDemoData(owner, mismosDatos());
    }
    moverPrimerContrato(pg);
    const QStringList postgres = reporteEn(QStringLiteral("embedded"), pg);
    DescargarModulo();
    ejecutar(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nombre));
    EXPECT_EQ(postgres, embebido) << "PostgreSQL after an update and ANALYZE";
}

}  // namespace
