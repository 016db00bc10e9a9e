// The calendar routines, one line per case.
#include "platform/rtl/Exception.h"
#include "shared/UGnLibre.h"

#include <gtest/gtest.h>

namespace {

// Checks date arithmetic against fixed calendar dates: shifts by unit, dates built from
// out-of-range months, month bounds and leap years. Expected values come from D, and a TDateTime
// is compared as a count of days whose fraction is the time of day. The tests share no state, so
// their order does not matter.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

struct ShiftCase {
    const char* name;
    TDateTime from;
    int16_t amount;
    // 'A' and 'Y' both shift by years, 'S' shifts by seven days, and a lower-case 'm' works like
    // 'M'.
    char unit;
    // When true, counting starts on the following day: 31 January 2021 becomes 1 February, and one
    // month later is 1 March instead of 28 February.
    bool advance;
    TDateTime expected;
};

TEST(SumaAFecha, ShiftsByUnit)
{
    const TDateTime half = D(2021, 5, 10) + 0.4375;  // 10:30
    const ShiftCase cases[] = {
        {"month end clamps to February", D(2021, 1, 31), 1, 'M', false, D(2021, 2, 28)},
        {"leap February, lower-case unit", D(2020, 1, 31), 1, 'm', false, D(2020, 2, 29)},
        {"year from a leap day", D(2020, 2, 29), 1, 'Y', false, D(2021, 2, 28)},
        {"year by A", D(2020, 2, 29), 1, 'A', false, D(2021, 2, 28)},
        {"1900 is no leap year", D(1900, 1, 31), 1, 'M', false, D(1900, 2, 28)},
        {"2000 is a leap year", D(2000, 1, 31), 1, 'M', false, D(2000, 2, 29)},
        {"back from March 31", D(2021, 3, 31), -1, 'M', false, D(2021, 2, 28)},
        {"back across the year", D(2021, 1, 15), -1, 'M', false, D(2020, 12, 15)},
        {"days keep the time", half, 2, 'D', false, half + 2},
        {"weeks keep the time", half, 1, 'S', false, half + 7},
        {"months drop the time", half, 1, 'M', false, D(2021, 6, 10)},
        {"advance flag starts a day later", D(2021, 1, 31), 1, 'M', true, D(2021, 3, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(SumaAFecha(c.from, c.amount, QLatin1Char(c.unit), c.advance), c.expected);
    }
    // EXPECT_THROW would check only the type; the message is compared too, and FAIL() reports a
    // call that returns normally.
    try {
        SumaAFecha(D(2021, 1, 1), 1, QLatin1Char('X'), false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
}

TEST(CodificaFecha, CarriesMonthsAndClampsDays)
{
    EXPECT_DOUBLE_EQ(CodificaFecha(2021, 0, 15), D(2020, 12, 15));
    // Month 14 carries into February 2022 first, and day 31 is then cut to that month's 28.
    EXPECT_DOUBLE_EQ(CodificaFecha(2021, 14, 31), D(2022, 2, 28));
    EXPECT_DOUBLE_EQ(CodificaFecha(2021, -1, 10), D(2020, 11, 10));
    EXPECT_DOUBLE_EQ(CodificaFecha(2021, 25, 1), D(2023, 1, 1));
    EXPECT_DOUBLE_EQ(CodificaFecha(2021, 4, 31), D(2021, 4, 30));
    // Only days up to 31 are clamped, as with 31 April above; 0 and 32 raise an error.
    EXPECT_THROW(CodificaFecha(2021, 6, 0), EConvertError);
    EXPECT_THROW(CodificaFecha(2021, 1, 32), EConvertError);
}

TEST(UltimoDiaMes, LastDayOfTheMonth)
{
    const std::pair<TDateTime, TDateTime> cases[] = {
        {D(2000, 2, 10), D(2000, 2, 29)}, {D(1900, 2, 1), D(1900, 2, 28)}, {D(2100, 2, 28), D(2100, 2, 28)},
        {D(2020, 12, 5), D(2020, 12, 31)}, {D(2024, 2, 1), D(2024, 2, 29)}, {D(2023, 2, 1), D(2023, 2, 28)},
        {D(2021, 4, 30) + 0.9, D(2021, 4, 30)},
    };
    for (const auto& [day, last] : cases) EXPECT_DOUBLE_EQ(UltimoDiaMes(day), last) << day;
    EXPECT_DOUBLE_EQ(PrimerDiaMes(D(2021, 7, 19) + 0.5), D(2021, 7, 1));
}

TEST(DateParts, YearMonthAndLeapYears)
{
    EXPECT_EQ(MesFecha(D(2021, 1, 1)), 1);
    // About a minute before midnight, so rounding up to the next day would give 2000.
    EXPECT_EQ(AnoFecha(D(1999, 12, 31) + 0.9993), 1999);
    EXPECT_TRUE(EsBisiesto(2000));
    EXPECT_FALSE(EsBisiesto(1900));
    EXPECT_TRUE(EsBisiesto(2024));
    EXPECT_FALSE(EsBisiesto(2023));
}

}  // namespace
