// Test runner of the report tests: one QApplication (offscreen) for fonts and the preview,
// format settings pinned so dates and numbers print the same everywhere, and the preview's
// settings (folders, last export) kept in a folder of this run, so tests running side by side
// neither share them nor touch the user's own.
#include "platform/rtl/FormatSettings.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FormatSettings = TFormatSettings();
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
