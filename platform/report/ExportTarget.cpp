// Refusing export targets that are not plain files.
#include "platform/report/ExportTarget.h"

#include <QFileInfo>

QString exportTargetRefusal(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return QStringLiteral("es una carpeta");
    if (info.exists() && !info.isFile()) return QStringLiteral("no es un archivo");
    return {};
}
