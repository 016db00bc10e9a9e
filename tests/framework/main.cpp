// Test runner of the framework tests: one QApplication (offscreen) for every widget test, and
// the embedded application server registered as a transport for the tests that use a server.
#include "server/EmbeddedTransport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerEmbeddedTransport();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
