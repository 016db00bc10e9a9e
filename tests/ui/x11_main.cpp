// Test runner of the control tests that need a real X server: one QApplication on the
// platform the environment names (ctest runs it under xvfb-run with QT_QPA_PLATFORM=xcb).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
