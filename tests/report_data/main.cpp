// Test runner of the report tests: one QApplication (offscreen), as the host has; the embedded
// transport and the fault-injecting one registered once; Colombian format settings pinned, so
// amounts and dates print as a clerk in Colombia sees them whatever the machine's locale.
#include "FaultyTransport.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/data/remote/HttpTransport.h"
#include "server/EmbeddedTransport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FormatSettings = TFormatSettings::colombian();
    registerEmbeddedTransport();
    registerHttpTransports();
    registerFaultyTransport();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
