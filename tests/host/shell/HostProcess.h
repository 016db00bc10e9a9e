// quorix-host run as a separate process, as on a plain server: no display, no platform chosen,
// no runtime folder, no logging rules, the demo password in QX_PASSWORD; and reading the CSV
// files it writes. Used by the batch tests.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct HostRun {
    int exitCode = -1;
    QString stdErr;
    QString stdOut;
};

// The standard output of a tool the tests read files back with (pdftotext, python3), expecting
// it to succeed.
QString toolOutput(const QString& program, const QStringList& args);

// Splits one line of a CSV file the batch wrote, with its quoted fields.
QStringList csvFields(const QString& line, QChar separator);

// `extra` adds to (or overrides) that environment: LANG for regional settings,
// QT_LOGGING_RULES for diagnostics.
HostRun runHost(const QStringList& args, const QProcessEnvironment& extra = {});
