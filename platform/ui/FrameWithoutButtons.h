// A top-level window framed with its title and border but without title-bar buttons (no close,
// minimise, maximise or window menu), as the lookup dialog's fixed frame asks. Qt's window flags
// cannot say "no close" to an X11 window manager, so on X11 the window's Motif hints are written
// directly; elsewhere the window's flags are all there is. Called by the lookup dialog each time
// it is about to be shown.
#pragma once

class QWidget;

// Writes the hints on window's native window (creating it if need be). Call before the window
// is mapped (from showEvent, for instance): window managers read the hints when they map it.
void setFrameWithoutButtons(QWidget* window);
