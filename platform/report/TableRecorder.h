// The engine's side of the run's table: at the start of a group it opens a group with its
// caption, header lines and (on the first group) the column titles; for each data band printed
// it records one row of the declared columns, evaluated as the band's cells are. Used by
// ReportEngine only; the table lives in the PreparedReport the run fills.
#pragma once

#include "platform/report/ExpressionEvaluator.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportTable.h"

class TableRecorder {
public:
    TableRecorder(const ReportTableDesign& design, PreparedReport& output, const ExpressionEvaluator& evaluator);

    void startGroup();
    void recordRow();
    // The run ended: the table's rows are packed tight.
    void finish();

private:
    const ReportTableDesign& design_;
    PreparedTable* table_ = nullptr;  // null when the template declares no table
    const ExpressionEvaluator& evaluator_;
};
