// Test runner of the report tests: one QApplication (offscreen) for fonts and the preview, and
// format settings pinned so dates and numbers print the same everywhere.
#include "platform/rtl/FormatSettings.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FormatSettings = TFormatSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
