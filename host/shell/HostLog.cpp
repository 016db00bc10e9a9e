// The category of quorix-host's diagnostics (HostLog.h); warnings are on by default.
#include "host/shell/HostLog.h"

Q_LOGGING_CATEGORY(lcHost, "quorix.host", QtWarningMsg)
