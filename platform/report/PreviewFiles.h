// Where the preview's file dialogs open and what they suggest: the user's documents folder the
// first time, the folder last used afterwards, and the last export format (for the quick
// export), all kept with QSettings under "Quorix"/"preview"; file names made safe for any file
// system. Used by ReportPreview.
#pragma once

#include <QFileDialog>
#include <QString>

namespace PreviewFiles {

// The folder the next dialog opens in.
QString folder();
void rememberFolder(const QString& filePath);  // the folder of a file just chosen

// The last export's format key ("pdf", "xlsx", "csv"); empty before the first export.
QString lastExportFormat();
void rememberExportFormat(const QString& suffix);

// `name` as a plain file name in the chosen folder: the characters a file name may not hold
// (/ \ : * ? " < > | and controls) replaced by "-", blanks collapsed, no leading dot, at most
// 200 bytes in UTF-8 (whole characters); "informe" when nothing is left.
QString safeFileName(const QString& name);

// Asks where to save, in folder() with `name`.`suffix` suggested; a name typed without an
// extension gets `suffix`. Empty when the user cancels; remembers the folder otherwise.
QString askSavePath(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                    const QString& name, QFileDialog::Options options = {});
QString askOpenPath(QWidget* parent, const QString& caption, const QString& filter);

}  // namespace PreviewFiles
