// Spreadsheet export of the run's tables (ReportTable.h) through libxlsxwriter: one sheet per
// group of every table (the report's rows: one per company), each with the report's title,
// the group's header lines, the column titles in a frozen row and one row per printed data
// band; numbers as numeric cells in their column's number format, dates as date cells, texts
// as text; printed on Letter landscape, one page wide, titles repeated. Sheets of further
// tables a program adds to the prepared report follow. Written to a temporary file beside the
// target and renamed, so a failure leaves no partial workbook.
// Called by the preview, TfrxReport::ExportToXlsx and the host's batch mode.
#pragma once

#include "platform/report/PreparedReport.h"

#include <QString>

struct XlsxExportSettings {
    QString title;   // first line of every sheet and the workbook's title
    QString author = QStringLiteral("Quorix");
};

// False with a message on failure (an existing file is left as it was).
bool exportToXlsx(const PreparedReport& report, const QString& path, const XlsxExportSettings& settings, QString* error);

// The sheet names of a table's groups: the group captions with the characters a sheet name
// may not hold replaced, at most 31 characters, unique within `taken` (which they join).
QString xlsxSheetName(const QString& caption, QStringList& taken);
