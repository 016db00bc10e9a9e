// Test runner of the lookup tests: one offscreen QApplication, the embedded application server
// and the recording transport in front of it.
#include "server/EmbeddedTransport.h"
#include "tests/lookup/LookupFixture.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerEmbeddedTransport();
    RegistrarTransporteEspia();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
