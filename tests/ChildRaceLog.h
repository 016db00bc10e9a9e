// Makes a race that ThreadSanitizer finds in a child process (qnmrprce-server, quorix-host) fail
// the test program that started it. Used by the test runners (main.cpp) of tests/server,
// tests/data and tests/perf: they make one before the tests and return verdict() of the tests'
// status. TSan writes a report when it finds the race, so a child the test kills afterwards
// (SIGKILL) leaves it too. In a build without TSan no child writes anything and the status
// passes through.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>

class ChildRaceLog {
public:
    // Points the TSan reports of every child started from now on into a private folder (the
    // children inherit TSAN_OPTIONS; this process read its own at its start).
    ChildRaceLog()
    {
        qputenv("TSAN_OPTIONS", qgetenv("TSAN_OPTIONS") + " log_path=" + QFile::encodeName(dir_.filePath(QStringLiteral("child"))));
    }

    // status when no child reported; else 1, with every report on stderr.
    int verdict(int status) const
    {
        const QStringList reports = QDir(dir_.path()).entryList(QDir::Files, QDir::Name);
        for (const QString& name : reports) {
            QFile report(dir_.filePath(name));
            if (!report.open(QIODevice::ReadOnly)) continue;
            std::fprintf(stderr, "ThreadSanitizer report of a child process (%s):\n%s\n", qPrintable(name), report.readAll().constData());
        }
        return reports.isEmpty() ? status : 1;
    }

private:
    QTemporaryDir dir_;
};
