// The report window's two lookup buttons on the demo database, with the module loaded as the
// host loads it (its load steps, in this process): picking a prototype and a provision fills
// code and name boxes and a report then runs from them; cancelling changes nothing; each click
// asks for the company current at that moment; a lookup that hands back only the code keeps the
// code and shows no name; the provision list shows its long names whole across the grid.
#include "tests/lookup/LookupFixture.h"

#include "host/framework/Application.h"
#include "host/framework/Components.h"
#include "lookup/MensajeCaptura.h"
#include "module/UCrearProceso.h"
#include "platform/ui/SpinEdit.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"
#include "server/demo/DemoData.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

class VentanaLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        peticiones().clear();
        Application()->SetErrorHandler([this](const QString& m) { errores_.append(m); });
        TArgumentosCarga args;
        args.protocolo = QStringLiteral("lookup-spy");  // the embedded server, requests recorded
        args.alias = QStringLiteral("quorix");
        args.server = BaseDemo();
        args.user = QStringLiteral("demo");
        args.password = QStringLiteral("demo");
        args.company = QStringLiteral("1");
        args.versionFecha = QStringLiteral("1.0;2024-06-30");
        CargarModulo(args);
        ventana_ = FrmNmRPrCe;
        ASSERT_EQ(Application()->Tag, 1);
    }
    void TearDown() override {
        DescargarModulo();
        Application()->SetErrorHandler({});
        Application()->SetReportPdfTarget(QString());
    }

    // Clicks pBoton and, once the dialog shows, runs pasos inside it.
    void buscarCon(TQPField* pBoton, std::function<void()> pasos) {
        auto* espera = new QTimer(ventana_);
        espera->setInterval(5);
        QObject::connect(espera, &QTimer::timeout, ventana_, [espera, pasos] {
            if (Captura == nullptr || !Captura->isVisible()) return;
            espera->stop();
            espera->deleteLater();
            pasos();
            if (Captura->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                Captura->reject();
            }
        });
        espera->start();
        QTest::mouseClick(pBoton, Qt::LeftButton);
    }

    // Types texto into the search box of the column at posicion and accepts with Enter.
    static void elegir(int posicion, const QString& texto) {
        Captura->CmbCampos->setCurrentIndex(posicion);
        QTest::keyClicks(Captura->edtBusqueda, texto);
        QTest::keyClick(Captura->edtBusqueda, Qt::Key_Return);
    }

    // The rows the dialog lists, as "code name".
    static QStringList filas() {
        QStringList lineas;
        TDataSet* ds = Captura->CdsTmp;
        const int actual = ds->RecNo();
        for (ds->First(); !ds->Eof(); ds->Next())
            lineas << ds->Fields().at(0)->AsString() + u' ' + ds->Fields().at(1)->AsString();
        ds->SetRecNo(actual);
        return lineas;
    }

    static std::vector<Peticion>& peticiones() { return PeticionesRegistradas(); }

    TFrmNmRPrCe* ventana_ = nullptr;
    QStringList errores_;
};

}  // namespace

TEST_F(VentanaLookupTest, PickingPrototypeAndProvisionFillsBothBoxesAndTheReportRuns) {
    QStringList listados;
    buscarCon(ventana_->QPField1, [&] {
        listados = filas();
        elegir(1, QStringLiteral("base ces"));
    });
    EXPECT_EQ(SinRelleno(listados), QStringList({QStringLiteral("1 BASE CESANTIAS E INTERESES"), QStringLiteral("2 BASE PRIMA DE SERVICIOS"),
                                     QStringLiteral("3 BASE APORTES PARAFISCALES")}));
    EXPECT_EQ(ventana_->EdtCodProt->text(), QStringLiteral("1"));
    EXPECT_EQ(ventana_->EdtNomProt->text().trimmed(), QStringLiteral("BASE CESANTIAS E INTERESES"));

    buscarCon(ventana_->QPField2, [&] {
        EXPECT_EQ(Captura->windowTitle(), QStringLiteral(" Lista de Provisiones/Aportes"));
        elegir(0, QString::number(demo::kPrima));
    });
    EXPECT_EQ(ventana_->EdtCodProv->text(), QString::number(demo::kPrima));
    EXPECT_EQ(ventana_->EdtNomProv->text().trimmed(), QStringLiteral("PRIMA DE SERVICIOS"));
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();

    // A report runs from the picked codes: January of the demo year, every employee, to a PDF.
    QTemporaryDir salida;
    const QString pdf = salida.filePath(QStringLiteral("reporte.pdf"));
    Application()->SetReportPdfTarget(pdf);
    ventana_->DwAsignarRptPreview({DtmNmRPrCe});
    ventana_->CmbBoxMonth->setCurrentIndex(0);
    ventana_->SpnEdtYear->SetText(QStringLiteral("2024"));
    ventana_->DBQbe1->QqueryCriteria({});
    QTest::mouseClick(ventana_->BitBtnPrelimin, Qt::LeftButton);
    ASSERT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
    QProcess texto;
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(texto.waitForFinished(20000));
    const QString contenido = QString::fromUtf8(texto.readAllStandardOutput());
    // The columns are the picked prototype's concepts (overtime, commissions, transport aid),
    // not those of the other prototypes (night surcharge).
    for (const char* columna : {"HED", "COMISION", "AUXTRANS"})
        EXPECT_TRUE(contenido.contains(QString::fromLatin1(columna))) << columna << '\n' << contenido.left(2000).toStdString();
    EXPECT_FALSE(contenido.contains(QStringLiteral("RECNOC")));
}

// Cancelling leaves the boxes as they were; the next accepted lookup replaces them.
TEST_F(VentanaLookupTest, CancelLeavesTheWindowUntouched) {
    ventana_->EdtCodProt->setText(QStringLiteral("3"));
    const QString nombre = ventana_->EdtNomProt->text();
    EXPECT_EQ(nombre.trimmed(), QStringLiteral("BASE APORTES PARAFISCALES"));
    ventana_->QPField1->Valores = {QStringLiteral("2"), QStringLiteral("BASE PRIMA DE SERVICIOS")};

    buscarCon(ventana_->QPField1, [] {
        QTest::keyClicks(Captura->edtBusqueda, QStringLiteral("1"));
        QTest::keyClick(Captura->edtBusqueda, Qt::Key_Escape);
    });
    EXPECT_EQ(ventana_->EdtCodProt->text(), QStringLiteral("3"));
    EXPECT_EQ(ventana_->EdtNomProt->text(), nombre);
    EXPECT_EQ(ventana_->QPField1->Valores, QStringList({QStringLiteral("2"), QStringLiteral("BASE PRIMA DE SERVICIOS")}));
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
}

// Each click builds the query with the company current at that moment, as a number the program
// writes; the dialog lists that company's rows.
TEST_F(VentanaLookupTest, EachClickAsksForTheCurrentCompany) {
    const QString esperada1 = QStringLiteral("select cod_prov, nom_prov from nm_bepro\r\nwhere cod_empr = 1\r\n");
    const QString esperada2 = QStringLiteral("select cod_prov, nom_prov from nm_bepro\r\nwhere cod_empr = 2\r\n");
    for (const QString& esperada : {esperada1, esperada2}) {
        peticiones().clear();
        int filasVistas = 0;
        buscarCon(ventana_->QPField2, [&] {
            filasVistas = Captura->CdsTmp->RecordCount();
            Captura->reject();
        });
        EXPECT_EQ(filasVistas, 5);
        ASSERT_GE(peticiones().size(), 2u);
        EXPECT_EQ(peticiones()[0].commandText, esperada + QStringLiteral(" AND 1=0"));
        EXPECT_EQ(peticiones()[1].commandText, esperada);
        EXPECT_EQ(ventana_->QPField2->SQL, esperada.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));

        // The user picks the other company in the status panel.
        QTest::keyClick(ventana_->cmbEmpresa, Qt::Key_Down);
    }
    EXPECT_EQ(Application()->Tag, 2);
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
}

// A button configured to return a second value it cannot get (a blank Variables line, which
// the dialog reports) hands back only the code: the window takes it and shows no name.
TEST_F(VentanaLookupTest, LookupReturningOnlyTheCodeShowsNoName) {
    QStringList mensajes;
    SetReceptorMensajesCaptura([&](const QString& m) { mensajes << m; });
    ventana_->QPField1->Variables = {QStringLiteral("cod_prot"), QStringLiteral(" ")};
    buscarCon(ventana_->QPField1, [] { elegir(0, QStringLiteral("2")); });
    SetReceptorMensajesCaptura({});
    EXPECT_EQ(mensajes, QStringList({QStringLiteral("[Error en VARIABLES][Linea (2) vacia ]")}));
    EXPECT_EQ(ventana_->QPField1->Valores, QStringList({QStringLiteral("2")}));
    EXPECT_EQ(ventana_->EdtCodProt->text(), QStringLiteral("2"));
    EXPECT_TRUE(ventana_->EdtNomProt->text().isEmpty());
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
}

TEST_F(VentanaLookupTest, TheProvisionListShowsEveryNameWholeAndFillsTheGrid) {
    int cortadas = -1;
    int derecha = 0;
    int ancho = 0;
    buscarCon(ventana_->QPField2, [&] {
        TQuorixDBgrid* grid = Captura->DBGrid1;
        const QAbstractItemModel* modelo = grid->model();
        cortadas = 0;
        for (int row = 0; row < modelo->rowCount(); ++row)
            for (int column = 0; column < modelo->columnCount(); ++column) {
                const QString texto = modelo->index(row, column).data().toString().trimmed();
                // The cell draws its text inside a margin of 3 pixels on either side.
                if (grid->fontMetrics().horizontalAdvance(texto) + 6 > grid->columnWidth(column)) ++cortadas;
            }
        const int ultima = modelo->columnCount() - 1;
        derecha = grid->columnViewportPosition(ultima) + grid->columnWidth(ultima);
        ancho = grid->viewport()->width();
        Captura->reject();
    });
    EXPECT_EQ(cortadas, 0) << "a name is cut";
    EXPECT_EQ(derecha, ancho) << "the last column fills the grid";
}
