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
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|\x00-\x1f])"));
    return QString(name).replace(unsafe, QStringLiteral("-")).simplified();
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
