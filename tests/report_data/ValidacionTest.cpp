// Validation of the window's inputs and the launch of the report: every refusal from its own
// input in the order the checks run, codes that do not fit 16 bits, the period of the month,
// the four triggers of the report, and the selection dropped after a run.
#include "ReportDataFixture.h"

#include "host/framework/Application.h"
#include "host/framework/FormaReporte.h"
#include "host/framework/QsCmbCodigo.h"
#include "host/framework/QuorixDBgrid.h"
#include "host/framework/SClientDataSet.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/DateTime.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace demodb;

namespace {

// Drives the window's launch and checks the messages it gives and the state it leaves in the data
// module. A table pairs each set of inputs with the one message expected, and a single test walks
// it with a newly loaded window per case. Two tests call ValidarDatos alone, through the
// application's dispatcher, to read the codes and dates it stores. The last ones follow accepted
// launches into the preview and check when the selection is dropped.
const char* const kSinEmpleados = "No Ha Seleccionado Empleados para Procesar";
const char* const kMes = "Mes de Proceso No Válido";
const char* const kAnoFormato = "Formato del Año de Proceso No Válido";
const char* const kPrototipoFormato = "Formato del Prototipo de Conceptos Base No Válido";
// One text serves three situations in the table: an unknown code, a code of another kind and a
// code of another company.
const char* const kPrototipoNoExiste =
    "Prototipo de Conceptos Base No Existe en la Base de Datos o No es un Prototipo de Base";
const char* const kProvisionFormato = "Formato del Concepto de Provisión/Aporte Parafiscal No Válido";
const char* const kProvisionNoExiste = "Concepto de Provisión/Aporte Parafiscal No Existe en la Base de Datos";
const char* const kSinProvisiones = "No Existen datos en Provisiones para Procesar";

// One row of the table. The month counts from 1, with 0 for none chosen; the other inputs are
// texts, so that letters and empty fields can be tried. The message is the whole expected output,
// not a part of it.
struct CasoValidacion {
    const char* caso;
    bool seleccion;
    int mes;
    const char* ano;
    const char* prototipo;
    const char* provision;
    const char* mensaje;
};

// In the order the checks run; each input passes the checks before its own.
const CasoValidacion kCasos[] = {
    {"no employee selected (the first check, whatever else is wrong)", false, 0, "x", "x", "x", kSinEmpleados},
    {"no month selected", true, 0, "2024", "1", "1", kMes},
    {"no month, and a bad year: the month is checked first", true, 0, "x", "1", "1", kMes},
    {"year with a letter", true, 2, "20a4", "1", "1", kAnoFormato},
    {"empty year", true, 2, "", "1", "1", kAnoFormato},
    {"year below 1: the date encoding's own error", true, 2, "0", "1", "1", "Invalid argument to date encode"},
    {"prototype not a number", true, 2, "2024", "1x", "1", kPrototipoFormato},
    {"prototype 65537 would be code 1 in 16 bits", true, 2, "2024", "65537", "1", kPrototipoFormato},
    {"prototype below -32768", true, 2, "2024", "-32769", "1", kPrototipoFormato},
    {"prototype not among the company's", true, 2, "2024", "55", "1", kPrototipoNoExiste},
    {"prototype of another kind than base", true, 2, "2024", "9", "1", kPrototipoNoExiste},
    {"prototype of another company only", true, 2, "2024", "77", "1", kPrototipoNoExiste},
    {"provision not a number", true, 2, "2024", "1", "1.5", kProvisionFormato},
    {"provision 65537 would be code 1 in 16 bits", true, 2, "2024", "1", "65537", kProvisionFormato},
    {"provision not among the company's", true, 2, "2024", "1", "8", kProvisionNoExiste},
    {"no provision liquidated in the month", true, 12, "2024", "1", "1", kSinProvisiones},
    {"the provision liquidated in the month by another company only", true, kMesSoloOtraEmpresa, "2024", "1", "1",
     kSinProvisiones},
    {"first run with the provision left empty: code 0", true, 2, "2024", "1", "", kSinProvisiones},
};

// Codes past 16 bits are tried with values that would wrap onto usable ones: 65537 - 65536 = 1, an
// existing code, so a check made after narrowing would let it through. Year 0 passes the format
// check and is stopped only when the date is encoded.
TEST_F(ReportDataTest, EveryRefusalFromItsOwnInputInOrder) {
    for (const CasoValidacion& caso : kCasos) {
        SCOPED_TRACE(caso.caso);
        // Without the reload, the last case would inherit provision 1 from the case before it, and
        // its empty field would no longer mean code 0.
        cargar(kEmpresa);  // first run of a fresh window: codes start at 0
        if (caso.seleccion) seleccionar(kEmpresa);
        parametros(caso.mes, QString::fromUtf8(caso.ano), QString::fromUtf8(caso.prototipo),
                   QString::fromUtf8(caso.provision));
        // Comparing the whole list also proves that checking stops at the first refusal: a second
        // message would fail the case.
        EXPECT_EQ(lanzar(), QStringList{QString::fromUtf8(caso.mensaje)});
        EXPECT_FALSE(QFileInfo::exists(pdf())) << "no report after a refusal";
        EXPECT_EQ(datos()->QryNmContr->Active(), caso.seleccion) << "a refusal keeps the selection";
    }
}

TEST_F(ReportDataTest, AnEmptyCodeKeepsTheCodeOfTheRunBefore) {
    seleccionar(kEmpresa);
    parametros(2, QStringLiteral("2024"), QStringLiteral("2"), QStringLiteral("3"));
    // Calling ValidarDatos directly stores the codes without printing. The second call changes
    // only the month, from 2 to 3, so codes 2 and 3 can only come from this first one.
    ASSERT_TRUE(Application()->Dispatch([this] { ventana()->ValidarDatos(); }));
    parametros(3, QStringLiteral("2024"), QString(), QString());
    ASSERT_TRUE(Application()->Dispatch([this] { ventana()->ValidarDatos(); }));
    EXPECT_EQ(datos()->gSmCodProt, 2);
    EXPECT_EQ(datos()->gSmCodProv, 3);
    EXPECT_EQ(datos()->gSmMesProc, 3);
    EXPECT_EQ(datos()->gLstConce.size(), 11);
}

TEST_F(ReportDataTest, ThePeriodRunsFromTheFirstToTheLastDayOfTheMonth) {
    const struct {
        int mes;
        const char* ano;
        int ultimoDia;
    } casos[] = {{12, "2024", 31}, {2, "2024", 29}, {2, "2023", 28}, {1, "2024", 31}, {4, "2024", 30}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.mes) + "/" + caso.ano);
        parametros(caso.mes, QString::fromLatin1(caso.ano), QString(), QString());
        // No employees are selected in this test and both codes are empty, yet ValidarDatos goes
        // through: it does not itself ask for a selection. February gives 29 days in 2024 and 28
        // in 2023.
        ASSERT_TRUE(Application()->Dispatch([this] { ventana()->ValidarDatos(); })) << mensajes().join(u'\n').toStdString();
        const int ano = QString::fromLatin1(caso.ano).toInt();
        EXPECT_EQ(datos()->gSmAnoProc, ano);
        EXPECT_EQ(datos()->gSmMesProc, caso.mes);
        EXPECT_EQ(datos()->gDtFecInic, EncodeDate(ano, caso.mes, 1));
        EXPECT_EQ(datos()->gDtFecFina, EncodeDate(ano, caso.mes, caso.ultimoDia));
    }
}

// The prototype list may still hold the company the user typed the code under; the code is
// looked up in the list of the company the report runs for.
TEST_F(ReportDataTest, ThePrototypeIsLookedUpInTheCurrentCompanysList) {
    cargar(kOtraEmpresa);
    parametros(2, QStringLiteral("2024"), QString::number(kPrototipoSoloOtraEmpresa), QString::number(kCesantias));
    // Guards the test's own premise: a code unknown to both companies would get the same refusal
    // at the end and prove nothing about which list is searched.
    ASSERT_FALSE(ventana()->EdtNomProt->text().isEmpty()) << "the name look-up found it for company 2";
    ASSERT_TRUE(ventana()->cmbEmpresa->SeleccionarCodigo(QString::number(kEmpresa)));
    ASSERT_EQ(Application()->Tag, kEmpresa);
    // The selection is made after the company change because a launch without one is refused
    // before the prototype is looked at.
    seleccionar(kEmpresa);
    EXPECT_EQ(lanzar(), QStringList{QString::fromUtf8(kPrototipoNoExiste)});
}

TEST_F(ReportDataTest, EachTriggerShowsThePreviewAndDropsTheSelection) {
    const struct {
        const char* caso;
        std::function<void(TFrmNmRPrCe*)> disparar;
    } disparadores[] = {
        {"preview button", [](TFrmNmRPrCe* v) { v->BitBtnPrelimin->click(); }},
        {"hidden print button", [](TFrmNmRPrCe* v) { v->BitBtnImprimir->click(); }},
        {"menu item preview", [](TFrmNmRPrCe* v) { v->PresentacinPreliminar1->trigger(); }},
        {"menu item print", [](TFrmNmRPrCe* v) { v->Imprimir1->trigger(); }},
    };
    for (const auto& d : disparadores) {
        SCOPED_TRACE(d.caso);
        // Each turn must select again, since the launch before it dropped the selection. The added
        // condition keeps the report to one employee.
        seleccionar(kEmpresa, QStringLiteral(" and a.cod_empl = 99000001"));
        parametros(2, QStringLiteral("2024"), QStringLiteral("1"), QString::number(kCesantias));
        EXPECT_EQ(lanzar([&] { d.disparar(ventana()); }), QStringList());
        EXPECT_TRUE(QFileInfo(pdf()).size() > 0) << "the preview exported the report";
        EXPECT_FALSE(datos()->QryNmContr->Active());
        EXPECT_EQ(ventana()->DBGFrm->model()->rowCount(), 0) << "the grid is empty";
        // A second launch with the same parameters is refused at the first check, which confirms
        // from the user's side that the selection is gone.
        EXPECT_EQ(lanzar(), QStringList{QString::fromUtf8(kSinEmpleados)});
    }
}

// Interactive: the menu item "Imprimir" opens the preview too (printing is done from there),
// and the selection is dropped once the preview is closed.
TEST_F(ReportDataTest, ThePrintMenuItemOpensThePreviewWindow) {
    seleccionar(kEmpresa, QStringLiteral(" and a.cod_empl = 99000001"));
    parametros(2, QStringLiteral("2024"), QStringLiteral("1"), QString::number(kCesantias));
    ReportPreviewTarget::setInteractive();
    QString titulo;
    // The starting values cannot pass the checks below, so they fail if the timer never met the
    // preview.
    int paginas = -1;
    bool abiertaDuranteLaVista = false;
    QTimer cerrar;
    cerrar.setInterval(20);
    // The trigger further down blocks while the modal preview is open, so only a timer started
    // beforehand can act on it. Each tick does nothing until the active modal window is a preview;
    // then it reads title, pages and selection, and rejects the dialog, which lets the trigger
    // return.
    QObject::connect(&cerrar, &QTimer::timeout, [&] {
        auto* vista = qobject_cast<ReportPreview*>(QApplication::activeModalWidget());
        if (vista == nullptr) return;
        titulo = vista->windowTitle();
        paginas = vista->pageCount();
        abiertaDuranteLaVista = datos()->QryNmContr->Active();
        vista->reject();
    });
    cerrar.start();
    ventana()->Imprimir1->trigger();
    cerrar.stop();
    EXPECT_EQ(mensajes(), QStringList());
    EXPECT_EQ(titulo, u"Reporte de Bases de Aportes y Provisiones");
    EXPECT_EQ(paginas, 1);
    EXPECT_TRUE(abiertaDuranteLaVista) << "the selection is dropped only after the preview";
    EXPECT_FALSE(datos()->QryNmContr->Active());
}

}  // namespace
