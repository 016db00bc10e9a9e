// The whole report through the host program, for the tests that break servers under it:
// `quorix-host report` of the demo company (June 2024, prototype 2, provision 1) to a PDF, run
// as a child process with the demo user, over the network or on a SQLite file of its own
// (embedded), and the PDF's printed text read back with pdftotext. Used by HostRunTest,
// ClusterTest and SharedFileTest.
#pragma once

#include <QProcess>
#include <QString>

namespace perf {

struct HostRun {
    int exitCode = -1;
    QString errors;  // what the host wrote to standard error
};

// Starts the report against server ("host:port") into pdf; does not wait. readAhead false runs
// it row by row (QX_READ_AHEAD=0): one request per open, so the run keeps its server busy.
void startHostReport(QProcess& host, const QString& server, const QString& pdf, bool readAhead = true);
// The same report with the host's embedded server on the SQLite file database.
void startEmbeddedHostReport(QProcess& host, const QString& database, const QString& pdf);
// Waits for the host to end; after two minutes kills it and answers exit code -1.
HostRun finishHost(QProcess& host);
// Bytes a process has read so far (every request a server received is in there).
qint64 bytesRead(qint64 pid);
// The printed text of a PDF, without the time of day the page header shows and with every run
// of blanks as one.
QString printedText(const QString& pdf);

}  // namespace perf
