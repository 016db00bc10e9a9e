// quorix-host, the host program: loads the report module libRErAZeVa.so, hands it the
// connection, user and company, and either embeds its report window (interactive) or fills it
// and writes the report to a PDF without a screen (`quorix-host report ...`). The embedded
// application server on the demo database is the default; --server reaches a remote one.
#include "host/framework/Application.h"
#include "host/shell/BatchReport.h"
#include "host/shell/BatchSignals.h"
#include "host/shell/HostLog.h"
#include "host/shell/HostOptions.h"
#include "host/shell/HostPassword.h"
#include "host/shell/HostSession.h"
#include "host/shell/HostWindow.h"
#include "platform/data/remote/HttpTransport.h"
#include "server/EmbeddedTransport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <optional>

namespace {

void printLine(const QString& text) { std::fputs((text + '\n').toUtf8().constData(), stderr); }

// Saves the main window as PNG once it has been shown and laid out, then closes it.
void scheduleScreenshot(HostWindow& window, const QString& path) {
    QTimer::singleShot(300, &window, [&window, path] {
        if (!window.grab().save(path, "PNG")) qCWarning(lcHost).noquote() << "cannot write the screenshot" << path;
        window.close();
    });
}

int runInteractive(const HostOptions& options, const QString& password) {
    HostSession session;
    QString error;
    bool started = false;
    if (!Application()->Dispatch([&] { started = session.start(options, password, error); })) return 1;
    if (!started) {
        Application()->ShowException(error);
        return 1;
    }
    HostWindow window(session);
    window.show();
    if (!options.screenshot.isEmpty()) scheduleScreenshot(window, options.screenshot);
    const int code = QApplication::exec();
    session.stop();
    return code;
}

// The folder of the running executable, found without an application object.
QString programDir() {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.canonicalFilePath()).absolutePath();
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is read before any application object exists, so --help and --version
    // need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto options = parseHostOptions(arguments, programDir(), error);
    if (!options) {
        printLine(error);
        std::fputs(hostUsage().toUtf8().constData(), stderr);
        return 2;
    }
    if (options->action != HostOptions::Action::Run) {
        const QString text = options->action == HostOptions::Action::Help ? hostUsage() : hostVersion();
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }
    // The batch draws offscreen and, on a server without a session, in a runtime folder of its
    // own, so Qt has nothing to complain about on stderr.
    std::optional<QTemporaryDir> runtimeDir;
    if (options->batch) {
        cancelRunsOnTermination();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            runtimeDir.emplace(QDir::tempPath() + "/quorix-host-XXXXXX");
            if (runtimeDir->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
        }
    }
    QApplication app(argc, argv);
    // Qt's own dialogs (files, printing, message boxes) speak the user's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);

    const auto password = readHostPassword(options->user);
    if (!password) {
        printLine("no password: set QX_PASSWORD or type it at the prompt");
        return 2;
    }
    registerEmbeddedTransport();
    registerHttpTransports();
    return options->batch ? runBatchReport(*options, *password) : runInteractive(*options, *password);
}
