// A text object's content, parsed once when the template is built into literal parts and
// `[...]` expressions: [Name] (a report variable), [Dataset."field"] (a field in its default
// text form), [PAGE#], [DATE] and [TIME]. The engine evaluates the parts for every band it
// prints without parsing again. A '[' without its ']' is literal text.
#pragma once

#include <QString>
#include <vector>

struct ExpressionPart {
    enum Kind : unsigned char { Literal, Variable, Field, PageNumber, Date, Time };
    Kind kind = Literal;
    QString text;     // literal text, or the expression as it came ("[Name]")
    QString name;     // variable name, or dataset name of a field
    QString field;    // field name (Field only)
};

class TextExpression {
public:
    TextExpression() = default;
    explicit TextExpression(const QString& source);

    const QString& source() const { return source_; }
    const std::vector<ExpressionPart>& parts() const { return parts_; }
    // True when the text has no expression: it prints as it is.
    bool isConstant() const { return parts_.size() <= 1 && (parts_.empty() || parts_[0].kind == ExpressionPart::Literal); }

private:
    QString source_;
    std::vector<ExpressionPart> parts_;
};
