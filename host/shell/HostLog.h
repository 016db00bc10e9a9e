// quorix-host's diagnostics, category "quorix.host": the module's load and unload (debug) and
// what the program could not do beside the user's task, such as writing a screenshot (warning).
// QT_LOGGING_RULES turns them on and off ("quorix.host.debug=true"). The user's own messages
// (refusals, validation, the batch's errors) are output, not diagnostics, and do not go here.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHost)
