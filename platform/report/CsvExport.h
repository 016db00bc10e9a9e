// CSV export of the run's first table (ReportTable.h): UTF-8 with a byte-order mark (so
// spreadsheet programs read the accents), one line of column titles, then one line per printed
// data band, the group's caption (the company) in the first column. Fields are separated by
// the regional list separator: ";" where the decimal separator is a comma, "," otherwise;
// numbers are written in the regional decimal form without thousands grouping ("4407000,00"),
// with the decimals of their column's format; dates in the regional short form; a field
// holding the separator, a quote or a line break is quoted. Called by the preview,
// TfrxReport::ExportToCsv and the host's batch mode (also for the trace's table).
#pragma once

#include "platform/report/PreparedReport.h"

#include <QString>

// False with a message on failure (an existing file is left as it was).
bool exportToCsv(const PreparedReport& report, const QString& path, QString* error);
// The same form for any one table; a table without a group label has no caption column.
// Writes the trace's lines for the host's batch (--trace).
bool exportTableToCsv(const PreparedTable& table, const QString& path, QString* error);

// The separator CSV files use with the process-wide format settings.
QChar csvSeparator();
