// FormatFloat and FloatToStr under Colombian and plain settings.
#include "platform/rtl/NumberFormat.h"
#include "tests/rtl/FormatSettingsGuard.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of pattern, value and expected text through FormatFloat, then checks the
// pattern-free conversions FloatToStr and FloatToCanonical. Each test first pins the Colombian
// settings, because FormatFloat and FloatToStr take their separators from process-wide state; the
// guard restores the earlier settings when the test ends. Patterns are written with a comma for
// thousands and a point for decimals, whatever separators the result then uses.
struct FormatCase {
    const char* name;
    const char* pattern;
    double value;
    const char* expected;
};

// Taking the array by reference lets N be deduced, so a table can grow without a count to keep in
// step.
template <size_t N>
void expectFormats(const FormatCase (&cases)[N])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Converting to std::string makes this compare contents; the expected side is a plain char
        // pointer.
        EXPECT_EQ(FormatFloat(QString::fromLatin1(c.pattern), c.value).toStdString(), c.expected);
    }
}

TEST(FormatFloat, ColombianSeparatorsAndHalfAwayFromZero)
{
    FormatSettingsGuard pin(TFormatSettings::colombian());
    // Rounding works on the decimal digits as written: 1.005 is stored slightly below that value
    // yet gives 1,01. Grouping comes after the carry, so 999.5 becomes 1000 and then 1.000, and
    // -0.4 loses its sign once it rounds to zero.
    const FormatCase cases[] = {
        {"thousands and two decimals", "#,##0.00", 1234.5, "1.234,50"},
        {"half rounds up", "#,##0", 2.5, "3"},
        {"negative half rounds away", "#,##0", -2.5, "-3"},
        {"third decimal five rounds up", "#,##0.00", 0.125, "0,13"},
        {"binary-inexact 1.005 rounds as written", "#,##0.00", 1.005, "1,01"},
        {"millions", "#,##0.00", 1234567.891, "1.234.567,89"},
        {"whole millions", "#,##0", 98765432.0, "98.765.432"},
        {"zero", "#,##0.00", 0.0, "0,00"},
        {"negative rounding to zero has no sign", "#,##0", -0.4, "0"},
        {"carry into a new group", "#,##0", 999.5, "1.000"},
        {"carry in decimals", "#,##0.00", 9.999, "10,00"},
        {"large amount", "#,##0.00", 123456789012.34, "123.456.789.012,34"},
        {"no grouping", "0.00", 1234.5, "1234,50"},
        {"optional decimals", "0.##", 2.5, "2,5"},
    };
    expectFormats(cases);
}

// Values with more than 15 significant digits round at the 15th, half away from zero, also when
// the value is an exact tie in binary (where correctly rounded conversions round to even).
TEST(FormatFloat, TiesAtTheFifteenthDigitRoundAwayFromZero)
{
    FormatSettingsGuard pin(TFormatSettings::colombian());
    // In 1000000000000.125 the 15th digit is the second decimal, so the trailing 5 lifts ,12 to
    // ,13, where half to even would stay at ,12.
    const FormatCase cases[] = {
        {"exact tie in the third decimal of a trillion", "#,##0.00", 1000000000000.125, "1.000.000.000.000,13"},
        {"exact tie after fifteen integer digits", "#,##0", 100000000000000.5, "100.000.000.000.001"},
        {"negative exact tie", "#,##0", -100000000000000.5, "-100.000.000.000.001"},
        {"tie on an even digit", "#,##0", 123456789012344.5, "123.456.789.012.345"},
        {"tie that carries into a new digit", "#,##0", 999999999999999.5, "1.000.000.000.000.000"},
        {"sixteenth digit below five", "#,##0", 100000000000000.4, "100.000.000.000.000"},
        {"binary just below a tie rounds as written", "#,##0.00", 2.675, "2,68"},
    };
    expectFormats(cases);
}

TEST(FloatToStr, GeneralFormWithRegionalDecimal)
{
    FormatSettingsGuard pin(TFormatSettings::colombian());
    // The sum 0.1 + 0.2 is really 0.30000000000000004, and rounding at 15 digits hides the tail.
    // Thousands are not grouped here, and 1.5e20 switches to an exponent.
    const std::pair<double, const char*> cases[] = {
        {30.0, "30"}, {29.5, "29,5"}, {0.1 + 0.2, "0,3"}, {-12.25, "-12,25"},
        {1234567.0, "1234567"}, {0.0001, "0,0001"}, {1.5e20, "1,5E20"}, {0.0, "0"}, {1000000000000.125, "1000000000000,13"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(FloatToStr(value).toStdString(), expected) << value;
}

TEST(FloatToCanonical, IgnoresRegionalSettings)
{
    FormatSettingsGuard pin(TFormatSettings::colombian());
    EXPECT_EQ(FloatToCanonical(1234.5), "1234.5");
}

}  // namespace
