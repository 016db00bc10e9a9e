// The shared fixture of the report tests (see ReportDataFixture.h).
#include "ReportDataFixture.h"

#include "host/framework/Application.h"
#include "host/framework/FormaReporte.h"
#include "host/framework/QSDBQbe.h"
#include "host/framework/SClientDataSet.h"
#include "module/UCrearProceso.h"
#include "platform/report/TfrxReport.h"
#include "platform/ui/SpinEdit.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

// Collects every error message in mensajes_, loads the module for the demo company, and lets tests
// select contracts, fill in the window and run the report to a numbered PDF. The handler goes in
// before cargar, so messages raised while loading are caught too.
void ReportDataTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    Application()->SetErrorHandler([this](const QString& message) { mensajes_ << message; });
    cargar(demodb::kEmpresa);
}

// Runs even when SetUp failed an assertion. The module is unloaded while the handler still stands;
// the handler is then cleared because it captures this fixture, which dies after the test.
void ReportDataTest::TearDown() {
    DescargarModulo();
    ReportPreviewTarget::setInteractive();
    Application()->SetErrorHandler({});
}

void ReportDataTest::cargar(int empresa, const QString& protocolo, const QString& servidor) {
    // A test may call cargar again after SetUp, so the earlier module goes first.
    DescargarModulo();
    // The base form binds the data module's report to the framework's PDF target at creation.
    pdf_ = dir_.filePath(QStringLiteral("reporte-%1.pdf").arg(++corridas_));
    Application()->SetReportPdfTarget(pdf_);
    TArgumentosCarga args{protocolo, QStringLiteral("quorix"), servidor.isEmpty() ? demodb::path() : servidor,
                          QStringLiteral("demo"),
                          QStringLiteral("demo"), QString::number(empresa), QString(), QStringLiteral("1.0;2024-06-30")};
    CargarModulo(args);
    ASSERT_NE(FrmNmRPrCe, nullptr);
    ASSERT_EQ(Application()->Tag, empresa);
    // Reading the messages also empties the list, so a test starts with none pending.
    ASSERT_TRUE(mensajes().isEmpty());
}

TFrmNmRPrCe* ReportDataTest::ventana() const { return FrmNmRPrCe; }
TDtmNmRPrCe* ReportDataTest::datos() const { return DtmNmRPrCe; }

void ReportDataTest::parametros(int mes, const QString& ano, const QString& prototipo, const QString& provision) {
    // Combo indexes start at 0: month 2 selects index 1, and month 0 gives -1, which clears the
    // selection.
    ventana()->CmbBoxMonth->setCurrentIndex(mes - 1);
    ventana()->SpnEdtYear->SetText(ano);
    ventana()->EdtCodProt->setText(prototipo);
    ventana()->EdtCodProv->setText(provision);
}

void ReportDataTest::seleccionar(int empresa, const QString& condicion) {
    const bool ok = Application()->Dispatch([&] {
        ventana()->DBQbe1->Qquery(QStringLiteral(" and a.cod_empr = :empresa") + condicion,
                                  {{QStringLiteral("empresa"), TFieldType::ftInteger, Variant(empresa)}});
    });
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(ok) << mensajes().join(u'\n').toStdString();
}

void ReportDataTest::irAContrato(double empleado, const QString& contrato) {
    bool encontrado = false;
    const bool ok = Application()->Dispatch([&] {
        // The values follow the order of the key columns: employee, then contract.
        encontrado = datos()->QryNmContr->Locate(QStringLiteral("cod_empl;nro_cont"),
                                                 Variant::array({Variant::fromDouble(empleado), Variant(contrato)}));
    });
    ASSERT_TRUE(ok) << mensajes().join(u'\n').toStdString();
    ASSERT_TRUE(encontrado) << contrato.toStdString();
}

QStringList ReportDataTest::lanzar(const std::function<void()>& disparador) {
    // cargar already took a number in SetUp, so a test's first run writes reporte-2.pdf.
    pdf_ = dir_.filePath(QStringLiteral("reporte-%1.pdf").arg(++corridas_));
    ReportPreviewTarget::setExportToFile(pdf_);
    if (disparador) disparador();
    else ventana()->BitBtnPrelimin->click();
    // Includes messages left unread from before this run.
    return mensajes();
}

QStringList ReportDataTest::mensajes() {
    QStringList vistos;
    // The swap hands over the messages and leaves the member empty.
    vistos.swap(mensajes_);
    return vistos;
}

// Reads the global data module, so one must be loaded and placed on the wanted record, for
// instance by irAContrato.
QString textoReporte(const QString& variable) {
    Variant valor;
    DtmNmRPrCe->frxRRPrCeGetValue(variable, valor);
    return valor.toString();
}
