// The preview's remembered folder and export format, and its file dialogs.
#include "platform/report/PreviewFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace PreviewFiles {

namespace {

QSettings settings() { return QSettings(QStringLiteral("Quorix"), QStringLiteral("preview")); }

// File systems hold names of up to 255 bytes; the extension and a margin take the rest.
constexpr qsizetype kMaxFileNameBytes = 200;

const QString kFolderKey = QStringLiteral("dialogs/lastFolder");
const QString kFormatKey = QStringLiteral("export/lastFormat");

// Opens the dialog in folder() with `file` suggested; remembers the folder of the file chosen.
QString runDialog(QFileDialog& dialog, const QString& file = {}) {
    dialog.setDirectory(folder());
    if (!file.isEmpty()) dialog.selectFile(file);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QString path = dialog.selectedFiles().value(0);
    if (!path.isEmpty()) rememberFolder(path);
    return path;
}

}  // namespace

QString folder() {
    const QString last = settings().value(kFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberFolder(const QString& filePath) { settings().setValue(kFolderKey, QFileInfo(filePath).absolutePath()); }

QString lastExportFormat() { return settings().value(kFormatKey).toString(); }
void rememberExportFormat(const QString& suffix) { settings().setValue(kFormatKey, suffix); }

QString safeFileName(const QString& name) {
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|]|\p{Cc})"));
    QString safe = QString(name).replace(unsafe, QStringLiteral("-")).simplified();
    // No hidden file, nor "." or "..": the name never starts with a dot.
    while (safe.startsWith(QLatin1Char('.'))) safe = safe.mid(1).trimmed();
    // Whole characters within kMaxFileNameBytes in UTF-8, leaving room for the extension.
    while (safe.toUtf8().size() > kMaxFileNameBytes) safe.chop(safe.back().isLowSurrogate() ? 2 : 1);
    safe = safe.trimmed();
    return safe.isEmpty() ? QStringLiteral("informe") : safe;
}

QString askSavePath(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                    const QString& name, QFileDialog::Options options) {
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setOptions(options);
    return runDialog(dialog, name.isEmpty() ? QString() : name + QLatin1Char('.') + suffix);
}

QString askOpenPath(QWidget* parent, const QString& caption, const QString& filter) {
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runDialog(dialog);
}

}  // namespace PreviewFiles
