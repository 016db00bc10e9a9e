// The files a report run without a window writes instead of showing its preview: any of a PDF,
// an XLSX workbook and a CSV file (an empty path writes none of that kind). Set by the host's
// batch mode (through the application object) and read by TfrxReport::ShowPreparedReport.
#pragma once

#include <QString>

struct ReportExportTargets {
    QString pdf, xlsx, csv;

    bool empty() const { return pdf.isEmpty() && xlsx.isEmpty() && csv.isEmpty(); }
};
