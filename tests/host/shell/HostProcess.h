// quorix-host run as a separate process, as on a plain server: no display, no platform chosen,
// no runtime folder, no logging rules, the demo password in QX_PASSWORD. Used by the batch
// tests.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct HostRun {
    int exitCode = -1;
    QString stdErr;
    QString stdOut;
};

// `extra` adds to (or overrides) that environment: LANG for regional settings,
// QT_LOGGING_RULES for diagnostics.
HostRun runHost(const QStringList& args, const QProcessEnvironment& extra = {});
