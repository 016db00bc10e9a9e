// The files a report run without a window writes instead of showing its preview: any of a PDF,
// an XLSX workbook, a CSV file, the CSV of the trace's lines and the prepared report file (an
// empty path writes none of that kind). Set by the host's
// batch mode (through the application object) and read by TfrxReport::ShowPreparedReport.
#pragma once

#include <QString>

struct ReportExportTargets {
    QString pdf, xlsx, csv;
    QString trace, saved;

    bool empty() const { return pdf.isEmpty() && xlsx.isEmpty() && csv.isEmpty() && trace.isEmpty() && saved.isEmpty(); }
};
