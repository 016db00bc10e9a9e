// The server's logging category, "qnmrprce.server": failed requests, refused connections,
// transport faults. Never a body, a password or a session token.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServer)
