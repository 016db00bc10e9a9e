// Parsing of a text object's `[...]` expressions, once per template object.
#include "platform/report/TextExpression.h"

namespace {

// Classifies the inside of one bracket pair; `whole` is the bracketed text as it came.
ExpressionPart classify(const QString& inner, const QString& whole) {
    ExpressionPart part;
    part.text = whole;
    // Spaces around the name are dropped, so "[ DATE ]" is the date, but case counts: "[date]" is
    // a variable.
    const QString name = inner.trimmed();
    if (name == QLatin1String("PAGE#")) {
        part.kind = ExpressionPart::PageNumber;
    } else if (name == QLatin1String("DATE")) {
        part.kind = ExpressionPart::Date;
    } else if (name == QLatin1String("TIME")) {
        part.kind = ExpressionPart::Time;
    } else {
        // Dataset."field": a dot followed by a double-quoted field name ending the expression.
        const qsizetype dot = name.indexOf(QLatin1String(".\""));
        // The size test keeps one quote from serving as both the opening and the closing one. For
        // Emp."NAME" the dot is at 3 and the size is 10, so the field is the 4 characters from
        // position 5; Emp." fails the test and becomes a variable.
        if (dot > 0 && name.size() > dot + 2 && name.endsWith(QLatin1Char('"'))) {
            part.kind = ExpressionPart::Field;
            part.name = name.left(dot).trimmed();
            part.field = name.mid(dot + 2, name.size() - dot - 3);
        } else {
            part.kind = ExpressionPart::Variable;
            part.name = name;
        }
    }
    return part;
}

}  // namespace

// Literal text is gathered until an expression is found, so two literal parts never stand side by
// side; isConstant relies on this when it checks a single part. "Total: [X] kg" gives a literal, a
// variable and a literal.
TextExpression::TextExpression(const QString& source) : source_(source) {
    QString literal;
    qsizetype pos = 0;
    while (pos < source.size()) {
        const qsizetype open = source.indexOf(QLatin1Char('['), pos);
        const qsizetype close = open < 0 ? -1 : source.indexOf(QLatin1Char(']'), open + 1);
        if (open < 0 || close < 0) {
            literal += source.mid(pos);
            break;
        }
        literal += source.mid(pos, open - pos);
        const QString inner = source.mid(open + 1, close - open - 1);
        // Brackets with nothing but spaces inside are kept as text and join the literal around
        // them, so "a [] b" is one constant part.
        if (inner.trimmed().isEmpty()) {
            literal += source.mid(open, close - open + 1);
        } else {
            if (!literal.isEmpty()) parts_.push_back({ExpressionPart::Literal, literal, {}, {}});
            literal.clear();
            parts_.push_back(classify(inner, source.mid(open, close - open + 1)));
        }
        pos = close + 1;
    }
    if (!literal.isEmpty()) parts_.push_back({ExpressionPart::Literal, literal, {}, {}});
}
