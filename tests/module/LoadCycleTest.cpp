// Load, unload and load again in one process: every cycle gives a working window on the server,
// leaves no form behind and keeps no system string.
#include "tests/module/ModuleFixture.h"

#include "host/framework/Application.h"
#include "platform/rtl/SysString.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using namespace fixture;

TEST(LoadCycle, EveryLoadAfterAnUnloadGivesAWorkingWindow) {
    const int live = SysStringLiveCount();
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        QWidget* window = cycle % 2 == 0 ? load() : loadBstr();
        control<QLineEdit>(window, "EdtCodProt")->setText(QStringLiteral("1"));
        EXPECT_EQ(control<QLineEdit>(window, "EdtNomProt")->text().trimmed(), "BASE CESANTIAS E INTERESES");
        unload();
        EXPECT_TRUE(Application()->OwnedObjects().isEmpty());
    }
    EXPECT_EQ(SysStringLiveCount(), live);
}

TEST(LoadCycle, ALoadWithoutUnloadReplacesTheFormsOfTheFirst) {
    load();
    QWidget* second = load();
    EXPECT_EQ(Application()->OwnedObjects().size(), 3);
    EXPECT_EQ(Application()->OwnedObjects()[1], second);
    unload();
    EXPECT_TRUE(Application()->OwnedObjects().isEmpty());
}
