// preview_screenshot: writes a picture of the report preview as a user sees it after running
// the demo report (company 1, June 2024, prototype 1, provision 1, every contract of the
// company), with its outline pane of groups and page thumbnails; with --trace, the window of
// the bases of one row (a click on it) open over the preview, the screen as it shows both. Not a
// test: run by hand under a real display (xvfb-run with QT_QPA_PLATFORM=xcb) to refresh
// docs/report-preview.png and docs/report-trace.png.
//   preview_screenshot DATABASE OUTPUT.png [--trace]
#include "host/framework/Application.h"
#include "host/framework/QSDBQbe.h"
#include "module/UCrearProceso.h"
#include "platform/report/PreviewTraceDialog.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/SpinEdit.h"
#include "platform/report/TfrxReport.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"
#include "server/EmbeddedTransport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// Opens the bases of the first row on page 1 whose "OTROS" sums three concepts or more, and
// places the window over the lower right of the pages.
bool abrirTraza(ReportPreview& preview) {
    const PreparedReport& report = DtmNmRPrCe->frxRRPrCe->PreparedPages();
    for (const PreparedRowMark& mark : report.rowMarks()) {
        const std::optional<TraceEntry> entry = report.trace().find(mark.key);
        if (mark.page != 0 || !entry || entry->notes.size() < 2 || entry->notes[1].count(u'+') < 2) continue;
        if (!preview.explainRow(mark.page, mark.top + mark.height / 2)) return false;
        PreviewTraceDialog* ventana = preview.traceDialog();
        ventana->move(preview.geometry().right() - ventana->width() - 30, preview.geometry().bottom() - ventana->height() - 40);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool traza = argc == 4 && QByteArray(argv[3]) == "--trace";
    if (argc != 3 && !traza) {
        std::fprintf(stderr, "usage: preview_screenshot DATABASE OUTPUT.png [--trace]\n");
        return 2;
    }
    const QString salida = QString::fromLocal8Bit(argv[2]);
    registerEmbeddedTransport();

    TArgumentosCarga args;
    args.protocolo = QStringLiteral("embedded");
    args.alias = QStringLiteral("quorix");
    args.server = QString::fromLocal8Bit(argv[1]);
    args.user = QStringLiteral("demo");
    args.password = QStringLiteral("demo");
    args.company = QStringLiteral("1");
    CargarModulo(args);

    bool guardado = false;
    auto* espera = new QTimer(&app);
    espera->setInterval(50);
    QObject::connect(espera, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<ReportPreview*>(QApplication::activeModalWidget());
        if (preview == nullptr) return;
        espera->stop();
        preview->resize(1200, 760);
        QTest::qWait(500);  // let the window system map and paint it, thumbnails included
        if (!traza) {
            guardado = preview->grab().save(salida);
        } else if (abrirTraza(*preview)) {
            QTest::qWait(500);
            const QRect marco = preview->frameGeometry();
            guardado = preview->screen()->grabWindow(0, marco.x(), marco.y(), marco.width(), marco.height()).save(salida);
            preview->traceDialog()->close();
        }
        preview->accept();
    });
    espera->start();
    FrmNmRPrCe->show();
    Application()->Dispatch([] {
        FrmNmRPrCe->CmbBoxMonth->setCurrentIndex(5);
        FrmNmRPrCe->SpnEdtYear->SetText(QStringLiteral("2024"));
        FrmNmRPrCe->EdtCodProt->setText(QStringLiteral("1"));
        FrmNmRPrCe->EdtCodProv->setText(QStringLiteral("1"));
        FrmNmRPrCe->DBQbe1->QqueryCriteria({{QStringLiteral("cod_empr"), QbeOperator::Equal, QStringLiteral("1"), {}}});
    });
    FrmNmRPrCe->BitBtnPrelimin->click();
    DescargarModulo();
    if (!guardado) std::fprintf(stderr, "preview_screenshot: could not write %s\n", argv[2]);
    return guardado ? 0 : 1;
}
