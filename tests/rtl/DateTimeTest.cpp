// OLE date encoding, decoding and text forms.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "tests/rtl/FormatSettingsGuard.h"

#include <QList>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Checks dates held as a count of days from 30 December 1899, with the time of day as the
// fraction, going from encoding and decoding to text and the clock. DateToStr and TryStrToDate
// follow the process-wide format settings, so the text tests pin those through a guard that
// restores them at scope end. The injected clock has no such guard, so its test has to put the
// real one back itself.
TEST(DateTime, EncodesOleDayCounts)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), MinDateTime);
    int y, m, d;
    DecodeDate(EncodeDate(9999, 12, 31) + 0.75, y, m, d);
    EXPECT_EQ(QList<int>({y, m, d}), QList<int>({9999, 12, 31}));
    // The day part is cut toward zero, so -1.25 falls on day -1, 29 December 1899; rounding down
    // would give day -2, the 28th.
    DecodeDate(-1.25, y, m, d);
    EXPECT_EQ(QList<int>({y, m, d}), QList<int>({1899, 12, 29}));
}

TEST(DateTime, RefusesImpossibleDates)
{
    const int impossible[][3] = {{2021, 2, 29}, {2021, 6, 0}, {2021, 13, 1}, {0, 1, 1}, {10000, 1, 1}, {2021, 4, 31}};
    for (const auto& ymd : impossible) {
        EXPECT_THROW(EncodeDate(ymd[0], ymd[1], ymd[2]), EConvertError) << ymd[0] << "-" << ymd[1] << "-" << ymd[2];
    }
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
}

TEST(DateTime, TextFormsFollowTheSettings)
{
    FormatSettingsGuard pin(TFormatSettings::colombian());
    const TDateTime day = EncodeDate(2021, 3, 5);
    EXPECT_EQ(DateToStr(day), QStringLiteral("5/03/2021"));
    EXPECT_EQ(DateTimeToStr(day), QStringLiteral("5/03/2021"));
    // The time appears only when there is one: midnight above printed the date alone.
    EXPECT_EQ(DateTimeToStr(day + EncodeTime(10, 30, 0, 0)), QStringLiteral("5/03/2021 10:30:00"));
    // The first mm is the month, 03, while the one after hh is minutes, 00.
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yy hh:mm"), day + 0.5), QStringLiteral("05/03/21 12:00"));
    TDateTime parsed = 0;
    ASSERT_TRUE(TryStrToDate(QStringLiteral("5/03/2021"), parsed));
    EXPECT_DOUBLE_EQ(parsed, day);
    EXPECT_FALSE(TryStrToDate(QStringLiteral("31/02/2021"), parsed));
    EXPECT_FALSE(TryStrToDate(QStringLiteral("5x03/2021"), parsed));
}

TEST(DateTime, SettingsFromLocalesKeepShortDatesNumeric)
{
    const struct {
        const char* locale;
        const char* shortDate;
        char thousands;
        char decimals;
    } cases[] = {
        {"C", "dd/MM/yyyy", ',', '.'},
        {"es_CO", "d/MM/yyyy", '.', ','},
        {"en_US", "M/d/yyyy", ',', '.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const TFormatSettings s = TFormatSettings::fromLocale(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(s.ShortDateFormat.toStdString(), c.shortDate);
        EXPECT_EQ(s.ThousandSeparator, QLatin1Char(c.thousands));
        EXPECT_EQ(s.DecimalSeparator, QLatin1Char(c.decimals));
        FormatSettingsGuard pin(s);
        TDateTime parsed = 0;
        // Day 25 cannot be a month, so reading day and month in the wrong order would fail here.
        EXPECT_TRUE(TryStrToDate(DateToStr(EncodeDate(2013, 11, 25)), parsed));
        EXPECT_DOUBLE_EQ(parsed, EncodeDate(2013, 11, 25));
    }
}

TEST(DateTime, ClockCanBeInjected)
{
    SetClockForTesting([] { return EncodeDate(2013, 7, 4) + 0.25; });
    EXPECT_DOUBLE_EQ(Date(), EncodeDate(2013, 7, 4));
    EXPECT_DOUBLE_EQ(Now(), EncodeDate(2013, 7, 4) + 0.25);
    // An empty function brings back the real clock, on which the next check depends.
    SetClockForTesting({});
    EXPECT_GT(Date(), EncodeDate(2020, 1, 1));
}

}  // namespace
