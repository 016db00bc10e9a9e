// Evaluation of parsed text expressions during a run: literals as they are, [Name] through the
// variable callback, [Dataset."field"] from the dataset's current row in its default text
// form, [PAGE#] the current page number, [DATE] and [TIME] the moment the run started. An
// expression naming a dataset that is not bound prints as it came. Used by the engine for
// text objects and group conditions.
#pragma once

#include "platform/report/ReportDataset.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/TextExpression.h"

#include <QHash>

class ExpressionEvaluator {
public:
    ExpressionEvaluator(const QHash<QString, ReportDataset*>& datasets, const ReportVariables& variables,
                        const VariableCallback& onGetValue);

    void setPageNumber(int page) { page_ = page; }
    QString evaluate(const TextExpression& expression) const;
    ReportDataset* dataset(const QString& name) const { return datasets_.value(name); }

private:
    QString variableText(const ExpressionPart& part) const;

    const QHash<QString, ReportDataset*>& datasets_;
    const ReportVariables& variables_;
    const VariableCallback& onGetValue_;
    QString date_, time_;
    int page_ = 1;
};

// The text a variable's value prints as: dates in the short form (with the time only when it
// has one), everything else in the variant's text form; empty and null print nothing.
QString variantText(const Variant& value);
