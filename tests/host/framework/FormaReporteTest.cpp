// The base report form against the real server: the company selector lists the server's
// companies, the company change runs once when the window starts (after its creation step) and
// at every pick of the user, and the application's Tag follows it; a host company the server
// does not know fails the creation with a clear message; the company caption is shown whole.
#include "host/framework/Application.h"
#include "host/framework/FormaReporte.h"
#include "host/framework/Globals.h"
#include "host/framework/QPField.h"
#include "host/framework/QsCmbCodigo.h"
#include "host/framework/SDCOMConnection.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/Exception.h"
#include "tests/host/framework/FrameworkFixture.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

// A report window as the module builds one: its creation and company-change handlers log what
// they see and call the base steps at their points.
class VentanaPrueba : public TfrmFormaReporte {
public:
    // Logs before the base step, so "FormCreate" is in the log even when that step raises; the
    // failure tests rely on this.
    void FormCreate(QObject* Sender) override {
        log << QStringLiteral("FormCreate");
        TfrmFormaReporte::FormCreate(Sender);
    }
    // Logs after the base step, so the entry shows the Tag that step left. alCambiar runs last:
    // when it raises, the entry and the new Tag are already in place.
    void cmbEmpresaChange(QObject* Sender) override {
        TfrmFormaReporte::cmbEmpresaChange(Sender);
        log << QStringLiteral("cmbEmpresaChange %1").arg(Application()->Tag);
        if (alCambiar) alCambiar();
    }
    QStringList log;
    // Empty unless a test sets it; it stands for the module's own work in a company change, and
    // may raise.
    std::function<void()> alCambiar;
};

class FormaReporteTest : public fixture::ServidorTest {
protected:
    // Tag lives in the shared Application() object and would carry over from the test before; the
    // failure cases need it to start at 0.
    void SetUp() override {
        ServidorTest::SetUp();
        Application()->Tag = 0;
    }
};

TEST_F(FormaReporteTest, ListsTheServersCompaniesAndChangesOnceAtStartToTheHostsCompany) {
    // The blanks around the 2 are deliberate: Tag must still become 2 and gStCodiEmpr "2" without
    // them.
    fixture::LoadGlobals globals(QStringLiteral(" 2 "));
    VentanaPrueba ventana;
    ventana.Inicializar();

    EXPECT_EQ(ventana.log, (QStringList{"FormCreate", "cmbEmpresaChange 2"}));
    EXPECT_EQ(Application()->Tag, 2);
    EXPECT_EQ(gStCodiEmpr, "2");
    ASSERT_EQ(ventana.cmbEmpresa->count(), 2);
    EXPECT_EQ(ventana.cmbEmpresa->Codigos, (QStringList{"1", "2"}));
    EXPECT_EQ(ventana.cmbEmpresa->itemText(0), "INDUSTRIAS ANDINAS S.A.S.");  // CHAR(80) without its padding
    EXPECT_EQ(ventana.cmbEmpresa->currentText(), "SERVICIOS DEL CARIBE LTDA.");
    EXPECT_TRUE(errores.isEmpty()) << errores.join('\n').toStdString();
}

TEST_F(FormaReporteTest, EveryPickOfTheUserRunsTheChangeAndTagFollows) {
    fixture::LoadGlobals globals(QStringLiteral("1"));
    VentanaPrueba ventana;
    ventana.Inicializar();
    ventana.cmbEmpresa->setCurrentIndex(1);
    ventana.cmbEmpresa->setCurrentIndex(1);  // the same company again: no change
    EXPECT_EQ(Application()->Tag, 2);
    ventana.cmbEmpresa->setCurrentIndex(0);
    EXPECT_EQ(Application()->Tag, 1);
    EXPECT_EQ(gStCodiEmpr, "1");
    // Three calls to setCurrentIndex give only two changes after the one at the start, because
    // choosing the index already current emits no change signal in Qt.
    EXPECT_EQ(ventana.log, (QStringList{"FormCreate", "cmbEmpresaChange 1", "cmbEmpresaChange 2", "cmbEmpresaChange 1"}));
}

TEST_F(FormaReporteTest, AHostCompanyTheServerCannotServeFailsTheCreationWithItsMessage) {
    struct Case {
        const char* name;
        QString empresa;
        QString message;
    };
    // The first two values fail as numbers, while 99 is a valid number that is not among the
    // server's companies 1 and 2, so it must fail with a different message.
    const QVector<Case> cases{
        {"not a number", "uno", "El código de empresa 'uno' no es válido"},
        {"empty", "", "El código de empresa '' no es válido"},
        {"unknown to the server", "99", "La empresa 99 no está disponible"},
    };
    // Each case gets its own globals and window. ADD_FAILURE does not stop the test, so a case
    // that raises nothing is reported by name and the rest still run.
    for (const Case& c : cases) {
        fixture::LoadGlobals globals(c.empresa);
        VentanaPrueba ventana;
        try {
            ventana.Inicializar();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.message) << c.name;
        }
        EXPECT_EQ(ventana.log, QStringList{"FormCreate"}) << c.name;
        EXPECT_EQ(Application()->Tag, 0) << c.name;
    }
}

TEST_F(FormaReporteTest, AnUnreachableServerFailsTheCreationWithoutShowingThePassword) {
    fixture::LoadGlobals globals(QStringLiteral("1"), QStringLiteral("/nonexistent/dir/payroll.sqlite"));
    // Must follow the construction of globals, which sets this password to "demo". It also has to
    // be non-empty, since contains() with an empty string is true for any message and the check
    // below would fail.
    gStParPas = QStringLiteral("s3creto-de-prueba");
    VentanaPrueba ventana;
    try {
        ventana.Inicializar();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message.isEmpty());
        EXPECT_FALSE(e.Message.contains(gStParPas)) << e.Message.toStdString();
    }
    EXPECT_EQ(ventana.log, QStringList{"FormCreate"});
}

TEST_F(FormaReporteTest, AChangeHandlerThatRaisesIsShownAndTheWindowStillStarts) {
    fixture::LoadGlobals globals(QStringLiteral("1"));
    VentanaPrueba ventana;
    // Set before Inicializar so that the change run at the start fails too. That error must go to
    // the error handler and not out of Inicializar, which is why no try is needed; the later pick
    // then adds the second message.
    ventana.alCambiar = [] { throw Exception(QStringLiteral("Sin encabezado de empresa")); };
    ventana.Inicializar();
    EXPECT_EQ(errores, QStringList{"Sin encabezado de empresa"});
    ventana.cmbEmpresa->setCurrentIndex(1);
    EXPECT_EQ(errores, (QStringList{"Sin encabezado de empresa", "Sin encabezado de empresa"}));
    EXPECT_EQ(Application()->Tag, 2);  // the base step ran before the handler failed
}

TEST_F(FormaReporteTest, CreationFillsTheSessionAndGivesLookupButtonsTheWindowsConnection) {
    fixture::LoadGlobals globals(QStringLiteral("1"));
    // Assigned after globals is built, because its constructor clears this variable. gStPassUsua
    // is left empty, so creation is expected to fill it with "demo", while "ADMIN" must stay.
    gStCodiUsua = QStringLiteral("ADMIN");  // a value the framework already holds is kept
    VentanaPrueba ventana;
    // Created before Inicializar, because it is during creation that the window hands its
    // connection to the lookup buttons it contains.
    auto* lupa = new TQPField(ventana.ScBFrmContenido);
    ventana.Inicializar();
    EXPECT_EQ(lupa->Conexion, ventana.DCOMCnction);
    EXPECT_EQ(gStCodiUsua, "ADMIN");
    EXPECT_EQ(gStPassUsua, "demo");
    EXPECT_EQ(ventana.DCOMCnction->Target().server, fixture::database());
    EXPECT_EQ(ventana.DCOMCnction->Target().timeoutMs, 30000);
}

TEST_F(FormaReporteTest, TheServerTimeoutComesFromTheDeploymentsSetting) {
    fixture::LoadGlobals globals(QStringLiteral("1"));
    // The setting is in seconds and the target in milliseconds: "5" gives 5000. Zero and text that
    // is no number both fall back to 30000. A new window is created for each value, after the
    // variable is set.
    for (auto [setting, timeoutMs] : {std::pair{"5", 5000}, {"0", 30000}, {"cinco", 30000}}) {
        qputenv("QX_SERVER_TIMEOUT", setting);
        VentanaPrueba ventana;
        ventana.Inicializar();
        EXPECT_EQ(ventana.DCOMCnction->Target().timeoutMs, timeoutMs) << setting;
    }
    // The environment belongs to the whole process, so the last value would otherwise reach the
    // tests that run later.
    qunsetenv("QX_SERVER_TIMEOUT");
}

TEST_F(FormaReporteTest, TheWindowTakesTheSizeTheHostGivesAndThePanelsFollowItsWidth) {
    fixture::LoadGlobals globals(QStringLiteral("1"));
    VentanaPrueba ventana;
    ventana.Inicializar();
    ventana.show();
    ventana.CambiarTamano(800, 500);
    EXPECT_EQ(ventana.size(), QSize(800, 500));
    EXPECT_EQ(ventana.PnlFrmPrncpal->width(), 800);
    EXPECT_EQ(ventana.ScBFrm->width(), 798);
    // Changes the height alone: the width of 800 from the call before must remain.
    ventana.CambiarAltura(420);
    EXPECT_EQ(ventana.size(), QSize(800, 420));
    EXPECT_EQ(ventana.PnlFrmPrncpal->height(), 346);  // heights stay as the window set them
}

TEST_F(FormaReporteTest, TheCompanyCaptionIsShownWholeBesideItsSelector) {
    // Neither globals nor Inicializar is needed, as the layout is checked on the window as
    // constructed.
    VentanaPrueba ventana;
    EXPECT_GE(ventana.LblEmpresa->width(), ventana.LblEmpresa->sizeHint().width());
    // QRect::right() is the last column inside the label, so the selector may begin directly after
    // it: a label at x 10 with width 50 has right() 59, and 60 is enough.
    EXPECT_GT(ventana.cmbEmpresa->x(), ventana.LblEmpresa->geometry().right());
}

TEST_F(FormaReporteTest, TheReportsPreviewShowsOrInBatchModeExportsToTheHostsFile) {
    fixture::LoadGlobals globals(QStringLiteral("1"));
    VentanaPrueba ventana;
    ventana.Inicializar();
    QObject modulo;
    Application()->SetReportPdfTarget(QStringLiteral("/tmp/reporte.pdf"));
    ventana.DwAsignarRptPreview({&modulo});
    EXPECT_EQ(ReportPreviewTarget::mode(), ReportPreviewTarget::ExportToFile);
    EXPECT_EQ(ReportPreviewTarget::path(), "/tmp/reporte.pdf");
    // An empty target ends batch mode, but the preview mode is checked only after
    // DwAsignarRptPreview is called again. The mode is read through static functions, so this
    // second call also leaves it interactive for later tests.
    Application()->SetReportPdfTarget({});
    ventana.DwAsignarRptPreview({&modulo});
    EXPECT_EQ(ReportPreviewTarget::mode(), ReportPreviewTarget::Interactive);
}

}  // namespace
