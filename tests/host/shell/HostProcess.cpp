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
    env.insert(extra);
    host.setProcessEnvironment(env);
    host.start(QX_HOST_PATH, args);
    EXPECT_TRUE(host.waitForFinished(120000));
    return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1,
            QString::fromUtf8(host.readAllStandardError()), QString::fromUtf8(host.readAllStandardOutput())};
}
