// preview_screenshot: writes a picture of the report preview as a user sees it after running
// the demo report (company 1, June 2024, prototype 1, provision 1, every contract of the
// company), with its outline pane of groups and page thumbnails. Not a test: run by hand under
// a real display (xvfb-run with QT_QPA_PLATFORM=xcb) to refresh docs/report-preview.png.
//   preview_screenshot DATABASE OUTPUT.png
#include "host/framework/Application.h"
#include "host/framework/QSDBQbe.h"
#include "module/UCrearProceso.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/SpinEdit.h"
#include "report_window/UNmRPrCe.h"
#include "server/EmbeddedTransport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: preview_screenshot DATABASE OUTPUT.png\n");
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
        guardado = preview->grab().save(salida);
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
