// Test runner of the framework tests: one QApplication (offscreen) for every widget test, and
// the embedded application server registered as a transport for the tests that use a server;
// the PostgreSQL database they may have made is dropped at the end.
#include "server/EmbeddedTransport.h"
#include "tests/host/framework/FrameworkFixture.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerEmbeddedTransport();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    fixture::eliminarBases();
    return result;
}
