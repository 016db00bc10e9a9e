// The server's log of database events: connections that fail to open (with the details the
// client never hears), refused setups and answers stopped by their caps. Turned on and off with
// QT_LOGGING_RULES ("qnmrprce.server.db.debug=true"); warnings are on by default. Never carries
// a password. Used by the connection, migration and free-query code.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServerDb)
