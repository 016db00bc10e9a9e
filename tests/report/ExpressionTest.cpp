// Text expressions: how a text is split into parts once, and what each part prints (variables
// through the callback, unknown names as they came, fields, page number, date and time).
#include "QStringPrinter.h"

#include "platform/report/ExpressionEvaluator.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

namespace {

// Checks text expressions in two stages. The parse tests turn the parts of a TextExpression into
// one compact string and compare it with a table of cases. The evaluation tests share a fixture
// with one bound dataset, some declared variables and a callback that logs what it is asked; each
// text goes through a fresh evaluator, and both the printed result and the log are compared.
QString describe(const TextExpression& expression) {
    QStringList out;
    for (const ExpressionPart& part : expression.parts()) {
        switch (part.kind) {
        case ExpressionPart::Literal: out << "L(" + part.text + ")"; break;
        case ExpressionPart::Variable: out << "V(" + part.name + ")"; break;
        case ExpressionPart::Field: out << "F(" + part.name + "|" + part.field + ")"; break;
        case ExpressionPart::PageNumber: out << "PAGE"; break;
        case ExpressionPart::Date: out << "DATE"; break;
        case ExpressionPart::Time: out << "TIME"; break;
        }
    }
    return out.join(' ');
}

// One row of the table; meaning becomes the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct ParseCase {
    const char* meaning;
    const char* source;
    const char* parts;
};

class ExpressionParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ExpressionParse, SplitsIntoParts) {
    EXPECT_EQ(describe(TextExpression(QString::fromUtf8(GetParam().source))), QString::fromUtf8(GetParam().parts));
}

// Blanks inside brackets are trimmed but those between them are text: "[PAGE#]/[DATE] [ TIME ]"
// gives five parts, two of them the literals "/" and " ". Brackets that are empty or never closed
// stay within the surrounding literal instead of splitting it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExpressionParse,
    testing::Values(ParseCase{"plain", "NOMBRES", "L(NOMBRES)"},
                    ParseCase{"field_after_literal", "NIT: [QryGnEmpre.\"NIT_EMPR\"]", "L(NIT: ) F(QryGnEmpre|NIT_EMPR)"},
                    ParseCase{"variable", "[QRLblVal01]", "V(QRLblVal01)"},
                    ParseCase{"page_date_time", "[PAGE#]/[DATE] [ TIME ]", "PAGE L(/) DATE L( ) TIME"},
                    ParseCase{"adjacent", "[a][b]", "V(a) V(b)"},
                    ParseCase{"empty_brackets_literal", "a [ ] b", "L(a [ ] b)"},
                    ParseCase{"unclosed_literal", "open [ only", "L(open [ only)"},
                    ParseCase{"two_lines", "FECHA\nINGRESO", "L(FECHA\nINGRESO)"}),
    [](const auto& info) { return std::string(info.param.meaning); });

class ExpressionEvaluation : public testing::Test {
protected:
    ExpressionEvaluation() {
        variables.declare(QStringLiteral(" Reporte"), {QStringLiteral("Known"), QStringLiteral("Declared")});
        // The key is the name a text writes before the dot, here Rows; the hash holds a plain
        // pointer to the fixture's own member.
        datasets.insert(rows.userName(), &rows);
        rows.appendRow({QStringLiteral("1234"), QString()});
        // Fields are read from the current row, so the dataset is placed on its only one.
        rows.first();
        onGetValue = [this](const QString& name, Variant& value) {
            // Logged before any answer is set, so the log shows the value the evaluator passed in.
            received << name + "=" + value.toString();
            if (name == QLatin1String("Known")) value = Variant(QStringLiteral("value"));
            // Count and Day are not declared above, yet the callback can still answer them.
            if (name == QLatin1String("Count")) value = Variant::fromInteger(42);
            if (name == QLatin1String("Day")) value = Variant::fromDate(EncodeDate(2024, 3, 5));
        };
    }
    QString eval(const char* text) {
        ExpressionEvaluator evaluator(datasets, variables, onGetValue);
        // A fixed page number, which [PAGE#] prints in these tests.
        evaluator.setPageNumber(3);
        return evaluator.evaluate(TextExpression(QString::fromUtf8(text)));
    }

    ReportVariables variables;
    MemoryReportDataset rows{QStringLiteral("Rows"), {QStringLiteral("id"), QStringLiteral("empty")}};
    QHash<QString, ReportDataset*> datasets;
    VariableCallback onGetValue;
    QStringList received;
};

TEST_F(ExpressionEvaluation, PrintsEachKindOfPart) {
    EXPECT_EQ(eval("v=[Known]"), "v=value");
    EXPECT_EQ(eval("[Count] [Day]"), "42 05/03/2024");
    EXPECT_EQ(eval("id [Rows.\"id\"], empty [Rows.\"empty\"]."), "id 1234, empty .");
    EXPECT_EQ(eval("Página: [PAGE#]"), "Página: 3");
}

TEST_F(ExpressionEvaluation, NamesNobodyKnowsPrintAsTheyCame) {
    // An undeclared name reaches the callback as the expression as it came and stays so; a
    // declared variable the callback leaves alone prints nothing; an unbound dataset as it came.
    EXPECT_EQ(eval("a [Unknown] b"), "a [Unknown] b");
    // Declared but unanswered, so it arrives empty and prints empty, unlike Unknown above.
    EXPECT_EQ(eval("<[Declared]>"), "<>");
    EXPECT_EQ(eval("[Nope.\"id\"]"), "[Nope.\"id\"]");
    // Two entries for three texts: the field of the unbound dataset does not go through the
    // callback.
    EXPECT_EQ(received, QStringList({"Unknown=[Unknown]", "Declared="}));
}

// Only an unbound dataset is left as text; once the dataset is bound, a wrong field name raises.
TEST_F(ExpressionEvaluation, AnUnknownFieldOfABoundDatasetIsAnError) {
    EXPECT_THROW(eval("[Rows.\"missing\"]"), Exception);
}

TEST_F(ExpressionEvaluation, DateAndTimeAreThoseOfTheRunsStart) {
    // Set before eval(), which builds the evaluator, so that the whole evaluation sees this clock.
    SetClockForTesting([] { return EncodeDate(2024, 2, 29) + EncodeTime(14, 30, 5, 0); });
    EXPECT_EQ(eval("Fecha: [DATE] Hora: [TIME]"), "Fecha: 29/02/2024 Hora: 14:30:05");
    // The clock is shared beyond this test, so it is reset; EXPECT_EQ goes on after a mismatch and
    // still reaches this line.
    SetClockForTesting({});
}

}  // namespace
