// The report window inside quorix-host's main window: the session loads the module through
// dlopen and finds the window behind the handle, the main window embeds it, takes its title and
// gives the first focus to the window's first control, a resize of the main window reaches the
// report window through the size entry, and closing the main window unloads the module once.
#include "tests/module/ModuleFixture.h"

#include "host/framework/Application.h"
#include "host/shell/HostSession.h"
#include "host/shell/HostWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace fixture;

namespace {

HostOptions hostOptions() {
    HostOptions o;
    o.server = database();
    o.user = QStringLiteral("demo");
    o.company = QString::number(kEmpresa);
    o.clientDate = QStringLiteral("2024-06-30");
    o.modulePath = QStringLiteral(QX_MODULE_PATH);
    return o;
}

}  // namespace

TEST(HostWindow, EmbedsTheReportWindowResizesItAndUnloadsOnClose) {
    HostSession session;
    QString error;
    ASSERT_TRUE(session.start(hostOptions(), QStringLiteral("demo"), error)) << error.toStdString();
    QWidget* report = session.window();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->objectName(), "FrmNmRPrCe");
    {
        HostWindow window(session);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "CmbBoxMonth") << "the first focus is on Mes";
        EXPECT_EQ(report->parentWidget(), &window);
        EXPECT_EQ(window.windowTitle(), report->windowTitle());
        EXPECT_EQ(window.size(), report->size());

        window.resize(820, 430);
        QCoreApplication::processEvents();
        EXPECT_EQ(report->size(), QSize(820, 430));

        window.close();
        EXPECT_TRUE(Application()->OwnedObjects().isEmpty()) << "closing unloads the module";
        EXPECT_EQ(session.window(), nullptr);
    }
    session.stop();  // a second stop does nothing
}

TEST(HostWindow, AMissingLibraryIsReportedWithoutALoad) {
    HostOptions o = hostOptions();
    o.modulePath = QStringLiteral("/nonexistent/libRErAZeVa.so");
    HostSession session;
    QString error;
    EXPECT_FALSE(session.start(o, QStringLiteral("demo"), error));
    EXPECT_TRUE(error.startsWith("cannot load the module")) << error.toStdString();
    EXPECT_EQ(session.window(), nullptr);
}
