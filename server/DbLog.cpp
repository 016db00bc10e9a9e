// The database log category of the server.
#include "server/DbLog.h"

Q_LOGGING_CATEGORY(lcServerDb, "qnmrprce.server.db", QtWarningMsg)
