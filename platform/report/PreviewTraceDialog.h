// The small window the preview opens on a printed row (a click, or Enter, on its cells): what
// the row shows and what went into it. Its caption, the row's printed figures, one line per
// value the figures were computed from (for the payroll report: each base row with its
// concept, value, liquidation date, the column it went to and the rule that placed it) and the
// report's notes on the row ("OTROS = ... "). Read-only; Spanish captions. Opened by
// ReportPreview; PreparedReport's trace supplies the contents.
#pragma once

#include "platform/report/PreparedReport.h"

#include <QDialog>

class QTableWidget;

class PreviewTraceDialog : public QDialog {
    Q_OBJECT
public:
    PreviewTraceDialog(const PreparedReport& report, const TraceEntry& entry, QWidget* parent = nullptr);

    // The lines as shown: one list of cell texts per line (for tests).
    QList<QStringList> lines() const;

private:
    QTableWidget* table_ = nullptr;
};
