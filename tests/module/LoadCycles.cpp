// module_load_cycles N: loads and unloads the module N times in one process against the test
// database, as a host does, for the leak check (scripts/module-leak-check.sh runs it under
// valgrind with two counts and compares what each leaves unreleased).
#include "tests/module/ModuleFixture.h"

#include "server/EmbeddedTransport.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerEmbeddedTransport();
    const int cycles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100;
    fixture::database();  // built before the first cycle, outside the comparison
    for (int i = 0; i < cycles; ++i) {
        QWidget* window = fixture::load();
        fixture::control<QLineEdit>(window, "EdtCodProt")->setText(QStringLiteral("1"));
        fixture::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("%d load/unload cycles\n", cycles);
    return 0;
}
