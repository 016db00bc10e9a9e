// lookup_screenshot: writes a picture of the lookup dialog as a user sees it after clicking the
// prototype button of the report window on the demo database. Not a test: run by hand under a
// real display (for example xvfb-run with QT_QPA_PLATFORM=xcb) to refresh docs/lookup-dialog.png.
//   lookup_screenshot OUTPUT.png
#include "host/framework/QPField.h"
#include "module/UCrearProceso.h"
#include "report_window/UNmRPrCe.h"
#include "server/EmbeddedTransport.h"
#include "tests/lookup/LookupFixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lookup_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString salida = QString::fromLocal8Bit(argv[1]);
    registerEmbeddedTransport();

    TArgumentosCarga args;
    args.protocolo = QStringLiteral("embedded");
    args.alias = QStringLiteral("quorix");
    args.server = BaseDemo();
    args.user = QStringLiteral("demo");
    args.password = QStringLiteral("demo");
    args.company = QStringLiteral("1");
    CargarModulo(args);

    bool guardado = false;
    auto* espera = new QTimer(&app);
    espera->setInterval(50);
    QObject::connect(espera, &QTimer::timeout, [&] {
        if (Captura == nullptr || !Captura->isVisible()) return;
        espera->stop();
        QTest::qWait(300);  // let the window system map and paint it
        guardado = Captura->grab().save(salida);
        Captura->reject();
    });
    espera->start();
    FrmNmRPrCe->show();
    QTest::mouseClick(FrmNmRPrCe->QPField1, Qt::LeftButton);
    DescargarModulo();
    if (!guardado) std::fprintf(stderr, "lookup_screenshot: could not write %s\n", argv[1]);
    return guardado ? 0 : 1;
}
