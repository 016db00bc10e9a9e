// Whether a path may take an export's file. Every export writes beside its target and renames
// the result over it, which would put a plain file in the place of a folder, a device or a
// pipe: those are refused first. Used by the PDF, XLSX and CSV exports, the prepared-report
// file and the host's batch mode.
#pragma once

#include <QString>

// Why `path` cannot take a file ("es una carpeta", "no es un archivo"); empty when it can.
QString exportTargetRefusal(const QString& path);
