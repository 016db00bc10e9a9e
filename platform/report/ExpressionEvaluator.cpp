// Evaluating text expressions against the datasets, the variable callback and the page.
#include "platform/report/ExpressionEvaluator.h"

#include "platform/rtl/DateTime.h"

// Builds a text by appending the result of each part in order. The constructor reads the clock
// once, so date and time texts stay the same for the evaluator's whole life. Datasets, variables
// and callback are held by reference and must outlive it. A field part reads the row its dataset
// is on at the moment of the call, and a page part the number last given to setPageNumber.
ExpressionEvaluator::ExpressionEvaluator(const QHash<QString, ReportDataset*>& datasets,
                                         const ReportVariables& variables, const VariableCallback& onGetValue)
    : datasets_(datasets), variables_(variables), onGetValue_(onGetValue) {
    const TDateTime now = Now();
    date_ = DateToStr(now);
    time_ = TimeToStr(now);
}

QString ExpressionEvaluator::evaluate(const TextExpression& expression) const {
    const auto& parts = expression.parts();
    if (parts.size() == 1 && parts[0].kind == ExpressionPart::Literal) return parts[0].text;
    QString result;
    for (const ExpressionPart& part : parts) {
        switch (part.kind) {
        case ExpressionPart::Literal: result += part.text; break;
        case ExpressionPart::Variable: result += variableText(part); break;
        case ExpressionPart::Field: {
            const ReportDataset* source = datasets_.value(part.name);
            result += source ? source->fieldText(part.field) : part.text;
            break;
        }
        case ExpressionPart::PageNumber: result += QString::number(page_); break;
        case ExpressionPart::Date: result += date_; break;
        case ExpressionPart::Time: result += time_; break;
        }
    }
    return result;
}

QString ExpressionEvaluator::variableText(const ExpressionPart& part) const {
    // A name missing from the variables starts out as the part's own text, a listed one as an
    // absent value; the callback, if set, sees that value and may replace it before it is turned
    // into text.
    Variant value = variables_.contains(part.name) ? Variant() : Variant(part.text);
    if (onGetValue_) onGetValue_(part.name, value);
    return variantText(value);
}

QString variantText(const Variant& value) {
    if (value.isAbsent()) return {};
    if (value.kind() == varDate && !value.isArray()) return DateTimeToStr(value.toDouble());
    return value.toString();
}
