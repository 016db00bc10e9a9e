// Running quorix-host for the batch tests.
#include "HostProcess.h"

#include <QProcess>
#include <gtest/gtest.h>

HostRun runHost(const QStringList& args, const QProcessEnvironment& extra) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QX_PASSWORD", "demo");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "QT_LOGGING_RULES"})
        env.remove(name);
    // Comes after the removals, so a caller can put back a removed variable such as
    // QT_LOGGING_RULES or replace the password.
    env.insert(extra);
    host.setProcessEnvironment(env);
    host.start(QX_HOST_PATH, args);
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function.
    EXPECT_TRUE(host.waitForFinished(120000));
    // The exit code means nothing after a crash, so -1 stands for it.
    return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1,
            QString::fromUtf8(host.readAllStandardError()), QString::fromUtf8(host.readAllStandardOutput())};
}

QStringList csvFields(const QString& line, QChar separator) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Inside quotes a doubled quote is one literal quote, and the second is skipped: "a""b"
        // reads as a"b. This must be tested before the plain quote, which switches quoting.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') field += c, ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == separator && !quoted) fields << field, field.clear();
        else field += c;
    }
    // No separator follows the last field, so it is added here; an empty line gives one empty
    // field.
    return fields << field;
}

QString toolOutput(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.start(program, args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << QString::fromUtf8(tool.readAllStandardError()).toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}
