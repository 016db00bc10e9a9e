// Test runner of the tests that load the module (module, report window, host program): one
// QApplication (offscreen), as a host has, and the embedded transport registered once.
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
