// Defines the server's logging category (ServerLog.h).
#include "server/ServerLog.h"

Q_LOGGING_CATEGORY(lcServer, "qnmrprce.server", QtInfoMsg)
