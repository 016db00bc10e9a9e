// The frame without title-bar buttons on a real X server (run under xvfb-run): after the window
// is shown, its Motif hints ask the window manager for moving only, with border and title, and
// Qt has not written its own hints over them.
#include "platform/ui/FrameWithoutButtons.h"

#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace {

// The window's _MOTIF_WM_HINTS as 32-bit values; empty when it has none.
std::vector<quint32> motifHints(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    static constexpr char kName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
    std::vector<quint32> values;
    if (atom == nullptr) return values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window.winId()), atom->atom, XCB_ATOM_ANY, 0, 5), nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::free(atom);
    return values;
}

}  // namespace

TEST(FrameWithoutButtons, TheShownWindowAsksForMovingOnlyWithBorderAndTitle) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    QDialog dialog;
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog.winId();
    setFrameWithoutButtons(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // flags: functions and decorations; functions: move; decorations: border and title.
    EXPECT_EQ(motifHints(dialog), (std::vector<quint32>{0x3, 0x4, 0xa, 0, 0}));
}
