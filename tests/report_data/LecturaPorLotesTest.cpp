// The report read ahead in batches against the same report read row by row (the deployment
// setting QX_READ_AHEAD=0): the same PDF text and the same messages, on the demo data and on
// the edge contracts (two liquidations in a month, a repeated concept, retired contracts, no
// provision), in-process and through qnmrprce-server on loopback, on SQLite and on PostgreSQL.
// And a liquidation committed while a run prints does not reach that run's pages.
#include "ReportDataFixture.h"

#include "PdfText.h"
#include "host/framework/SDCOMConnection.h"
#include "host/framework/SClientDataSet.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"
#include "server/DatabaseTarget.h"
#include "server/HttpService.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include <thread>

using namespace demodb;

namespace {

// One combination of database and transport. The name becomes the suffix of the test's name, where
// GoogleTest takes only letters, digits and underscores.
struct Via {
    const char* nombre;
    bool postgres;
    bool http;
};

// qnmrprce-server's HTTP service on a free loopback port, for the life of a test.
class ServidorLocal {
public:
    // Port 0 lets the system pick a free port, and bind() returns the one chosen. Binding comes
    // before the thread starts, so the address is known and held by the time the constructor
    // returns.
    explicit ServidorLocal(const QString& database) {
        HttpServiceOptions options;
        options.database = database;
        options.port = 0;
        service_ = std::make_unique<HttpService>(options);
        port_ = service_->bind();
        thread_ = std::thread([this] { service_->run(); });
    }
    ~ServidorLocal() {
        // stop() must come before join(), because the thread ends only when run() returns; a
        // std::thread destroyed while still joinable would terminate the process.
        service_->stop();
        thread_.join();
    }
    QString direccion() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

private:
    std::unique_ptr<HttpService> service_;
    std::thread thread_;
    int port_ = 0;
};

class LecturaPorLotesTest : public ReportDataTest, public testing::WithParamInterface<Via> {
protected:
    void SetUp() override {
        ReportDataTest::SetUp();
        base_ = GetParam().postgres ? postgresTarget() : path();
        // The skip leaves SetUp before a server is made. TearDown still runs then, and resetting
        // the empty pointer does nothing.
        if (base_.isEmpty()) GTEST_SKIP() << "QX_PG_CONN is not set";
        if (GetParam().http) servidor_ = std::make_unique<ServidorLocal>(base_);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so it is removed here and the tests that
        // follow run with the default setting.
        qunsetenv("QX_READ_AHEAD");
        ReportDataTest::TearDown();
        // The server goes last, so that it can still answer while the base class tears down.
        servidor_.reset();
    }

    struct Corrida {
        QStringList paginas;  // pdftotext's pages, the clock of the page header left out
        QStringList mensajes;
        int lotes = 0;
    };

    // Performs one complete run in a freshly loaded window, so two calls share nothing but the
    // database. The optional callback runs once, in the middle of the run, to change data under
    // it.
    Corrida correr(bool porLotes, int mes, int prototipo, int provision, const std::function<void()>& alEmpezar = {}) {
        // Set before loading, so the window never works under the previous run's setting.
        qputenv("QX_READ_AHEAD", porLotes ? "1" : "0");
        if (GetParam().http)
            cargar(kEmpresa, QStringLiteral("http"), servidor_->direccion());
        else
            cargar(kEmpresa, QStringLiteral("embedded"), base_);
        parametros(mes, QString::number(kAno), QString::number(prototipo), QString::number(provision));
        seleccionar(kEmpresa);
        if (alEmpezar) {
            // Before the first row's figures, once the run has begun.
            auto primero = std::make_shared<bool>(true);
            // Installed after the selection, so the cursor moves made by selecting do not use up
            // the single call. The flag is shared through a pointer because std::function may copy
            // the handler, and each copy must see that the call was made.
            datos()->QryNmContr->BeforeScroll = [alEmpezar, primero](TDataSet*) {
                if (*primero) alEmpezar();
                *primero = false;
            };
        }
        Corrida corrida;
        corrida.mensajes = lanzar();
        // The handler is removed as soon as the run ends, so no later cursor move reaches the
        // callback.
        datos()->QryNmContr->BeforeScroll = {};
        if (QFile::exists(pdf()))
            for (QString pagina : pdfLayoutPages(pdf()))
                corrida.paginas << pagina.remove(QRegularExpression(QStringLiteral("Hora: \\S+")));
        // Read now, because the next run loads another window with its own connection.
        corrida.lotes = ventana()->DCOMCnction->RunBatches();
        return corrida;
    }

    QString base_;
    std::unique_ptr<ServidorLocal> servidor_;
};

TEST_P(LecturaPorLotesTest, PrintsWhatTheRowByRowRunPrints) {
    const struct {
        const char* caso;
        int mes, prototipo, provision;
        bool imprime;
    } casos[] = {
        {"February, ten concepts, cesantías: the edge contracts", 2, kPrototipo10, kCesantias, true},
        {"February, twelve concepts, cesantías: OTROS from the concepts beyond ten", 2, kPrototipo12, kCesantias, true},
        {"March, three concepts, vacaciones", 3, kPrototipo3, 4, true},
        {"April, cesantías of the other company only: the message", kMesSoloOtraEmpresa, kPrototipo3, kCesantias, false},
        {"June, no provisions at all: the message", 6, kPrototipo3, kCesantias, false},
    };
    // Both ways run inside the same case, so the row-by-row result serves as the expected one and
    // no report text has to be written down here.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        const Corrida porFila = correr(false, caso.mes, caso.prototipo, caso.provision);
        const Corrida porLotes = correr(true, caso.mes, caso.prototipo, caso.provision);
        EXPECT_EQ(porLotes.mensajes, porFila.mensajes);
        EXPECT_EQ(porLotes.paginas, porFila.paginas);
        EXPECT_EQ(porFila.lotes, 0);
        if (caso.imprime) {
            EXPECT_FALSE(porFila.paginas.isEmpty());
            // Zero batches would mean that the run read row by row after all and the comparison
            // proved nothing; the upper bound allows at most five for the whole report.
            EXPECT_GT(porLotes.lotes, 0);
            EXPECT_LT(porLotes.lotes, 6);
        } else {
            // Checking one run is enough, since the messages of both were compared above.
            EXPECT_EQ(porFila.mensajes, QStringList{QStringLiteral("No Existen datos en Provisiones para Procesar")});
        }
    }
}

TEST_P(LecturaPorLotesTest, ALiquidationCommittedDuringTheRunStaysOutOfItsPages) {
    // The writer has a connection of its own, apart from the one the report reads through.
    SqlConnection escritor(DatabaseTarget::parse(base_), ConnectionRole::Owner);
    const auto ejecutar = [&](const QString& sql) {
        QSqlQuery q(escritor.db());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    };
    // These are the leading column values common to both tables. The employee code is formatted
    // with 'f' and no decimals because the default format would write 99000001 as 9.9e+07.
    const QString clave = QStringLiteral("%1, %2, '%3', %4, '2024-02-12 00:00:00'")
                              .arg(kEmpresa).arg(kEmpleadoCasos, 0, 'f', 0).arg(kContratoSinProvision).arg(kCesantias);
    const auto liquidar = [&] {
        ejecutar(QStringLiteral("INSERT INTO nm_propa VALUES (%1, NULL, 0, 4321, 100)").arg(clave));
        ejecutar(QStringLiteral("INSERT INTO nm_baspr VALUES (%1, 1, 777777)").arg(clave));
    };
    // The database is shared by the tests of the process, so the contract must be left without a
    // provision again. The rows go in the reverse order of their insertion.
    const auto deshacer = [&] {
        ejecutar(QStringLiteral("DELETE FROM nm_baspr WHERE cod_empl = %1 AND nro_cont = '%2'").arg(kEmpleadoCasos, 0, 'f', 0).arg(kContratoSinProvision));
        ejecutar(QStringLiteral("DELETE FROM nm_propa WHERE cod_empl = %1 AND nro_cont = '%2'").arg(kEmpleadoCasos, 0, 'f', 0).arg(kContratoSinProvision));
    };

    const Corrida antes = correr(true, 2, kPrototipo10, kCesantias);
    const Corrida durante = correr(true, 2, kPrototipo10, kCesantias, liquidar);
    // The third run proves that the rows were really written and do print; without it, equal pages
    // in the second run could just mean that the insert had no effect.
    const Corrida despues = correr(true, 2, kPrototipo10, kCesantias);
    deshacer();
    EXPECT_EQ(durante.paginas, antes.paginas);
    EXPECT_NE(despues.paginas, antes.paginas);
    // 777777 prints with a point for thousands, and the search ignores whatever decimals follow.
    EXPECT_TRUE(despues.paginas.join(QString()).contains(QStringLiteral("777.777"))) << despues.paginas.join(QString()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(, LecturaPorLotesTest,
                         testing::Values(Via{"SQLite_Embedded", false, false}, Via{"SQLite_Http", false, true},
                                         Via{"PostgreSQL_Embedded", true, false}, Via{"PostgreSQL_Http", true, true}),
                         [](const testing::TestParamInfo<Via>& info) { return std::string(info.param.nombre); });

}  // namespace
