// The worked-days count: the module's constant elements ("C", "N", "S", 0, 0) give 30 for
// every whole month under the commercial calendar; the other flags and faulty arrays; and the
// real calendar without Sundays, counted without a loop, against a day-by-day count of the
// same periods (every weekday at each end, before and after 1899, centuries long).
#include "server/WorkedDays.h"

#include "platform/rtl/DateTime.h"

#include <QDate>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Builds the seven-element array that countWorkedDays takes, in the fixed order from, to,
// calendar, Sundays flag, last-day flag, days to subtract, days to add. With the defaults a case
// has to name only the elements up to the one it varies.
Variant parameters(TDateTime from, TDateTime to, const char* calendar = "C", const char* sundays = "N",
                   const char* lastDay = "S", double subtract = 0, double add = 0)
{
    return Variant::array({Variant::fromDate(from), Variant::fromDate(to), Variant(calendar), Variant(sundays),
                           Variant(lastDay), Variant::fromDouble(subtract), Variant::fromDouble(add)});
}

TEST(WorkedDaysTest, CountsByCalendarAndFlags)
{
    struct Case {
        const char* name;
        Variant parameters;
        double days;
    };
    // Commercial cases treat each whole month as 30 days, so 16 to 31 January gives 15 and the
    // 31st alone still gives 1. The last-day flag "N" takes one off: 30 becomes 29. Subtracting 3
    // and adding 1 gives 28, while subtracting 45 would give -15 and is held at 0. With "R" the
    // real 31 days count, and Sundays flag "S" removes the 7th, 14th, 21st and 28th, leaving 27.
    const Case cases[] = {
        {"whole January, commercial", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)), 30},
        {"whole leap February, commercial", parameters(EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29)), 30},
        {"whole February, commercial", parameters(EncodeDate(2023, 2, 1), EncodeDate(2023, 2, 28)), 30},
        {"whole April, commercial", parameters(EncodeDate(2024, 4, 1), EncodeDate(2024, 4, 30)), 30},
        {"first fortnight", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 15)), 15},
        {"second fortnight of a 31-day month", parameters(EncodeDate(2024, 1, 16), EncodeDate(2024, 1, 31)), 15},
        {"only the 31st", parameters(EncodeDate(2024, 1, 31), EncodeDate(2024, 1, 31)), 1},
        {"two months", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 2, 29)), 60},
        {"last day not counted", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), "C", "N", "N"), 29},
        {"days subtracted and added", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), "C", "N", "S", 3, 1), 28},
        {"never below zero", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), "C", "N", "S", 45, 0), 0},
        {"real calendar", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), "R"), 31},
        {"real calendar without Sundays", parameters(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), "R", "S"), 27},
        {"time of day ignored", parameters(EncodeDate(2024, 3, 1) + 0.75, EncodeDate(2024, 3, 31) + 0.5), 30},
        // 29 December 1899 at 06:00 is -1.25: still the 29th, not the 28th.
        {"time of day ignored before 1900", parameters(EncodeDate(1899, 12, 29) - 0.25, EncodeDate(1899, 12, 31), "R"), 3},
    };
    for (const Case& c : cases) {
        const WorkedDays w = countWorkedDays(c.parameters);
        // The error is compared first and each message carries the case name, because the loop
        // would otherwise not tell which row failed.
        EXPECT_EQ(w.error, QString()) << c.name;
        EXPECT_EQ(w.days, c.days) << c.name;
    }
}

// The real calendar's days of a period, Sundays dropped, one day at a time from the weekday
// QDate gives its first day.
double realDaysDayByDay(int from, int to, bool countLastDay)
{
    double days = to - from + (countLastDay ? 1 : 0);
    const int last = to - (countLastDay ? 0 : 1);
    int weekday = QDate(1899, 12, 30).addDays(from).dayOfWeek();  // 1 Monday .. 7 Sunday
    for (int d = from; d <= last; ++d, weekday = weekday % 7 + 1)
        if (weekday == 7) days -= 1;
    return std::max(days, 0.0);
}

TEST(WorkedDaysTest, SundaysDroppedAsADayByDayCountDropsThem)
{
    // Starts around the epoch (1899-12-30 is day 0), in 1900 and 2024, and at the calendar's
    // ends, each followed by eight consecutive days so that every weekday starts a period.
    std::vector<int> starts;
    for (const TDateTime base : {TDateTime(-9), EncodeDate(1900, 2, 26), EncodeDate(2024, 2, 26), MinDateTime})
        for (int i = 0; i < 8; ++i) starts.push_back(int(base) + i);
    const int lengths[] = {0, 1, 2, 5, 6, 7, 8, 13, 14, 15, 30, 365, 366, 10000, 1000000};
    for (const int from : starts)
        for (const int length : lengths)
            for (const bool countLastDay : {true, false}) {
                const int to = from + length;
                if (to > int(MaxDateTime)) continue;
                const WorkedDays w =
                    countWorkedDays(parameters(TDateTime(from), TDateTime(to), "R", "S", countLastDay ? "S" : "N"));
                EXPECT_EQ(w.error, QString());
                EXPECT_EQ(w.days, realDaysDayByDay(from, to, countLastDay))
                    << "from day " << from << " to " << to << (countLastDay ? " counting" : " without") << " the last day";
            }
    // The whole calendar, 0001-01-01 to 9999-12-31.
    const WorkedDays all = countWorkedDays(parameters(MinDateTime, std::trunc(MaxDateTime), "R", "S", "S"));
    EXPECT_EQ(all.days, realDaysDayByDay(int(MinDateTime), int(MaxDateTime), true));
}

TEST(WorkedDaysTest, FaultyParametersGiveAnErrorText)
{
    const TDateTime jan1 = EncodeDate(2024, 1, 1), jan31 = EncodeDate(2024, 1, 31);
    // Starts from a valid array and drops the last element, so the length is the only fault in
    // that case.
    QVector<Variant> sixElements = parameters(jan1, jan31).elements();
    sixElements.removeLast();
    // Each entry has one fault: no value, a text instead of an array, six elements, dates in
    // reverse, an unknown calendar, Sundays flag "S" under the commercial calendar, an unknown
    // last-day flag, a negative subtraction, and a date given as text.
    const Variant cases[] = {
        Variant(),
        Variant("C"),
        Variant::array(sixElements),
        parameters(jan31, jan1),
        parameters(jan1, jan31, "X"),
        parameters(jan1, jan31, "C", "S"),
        parameters(jan1, jan31, "C", "N", "Q"),
        parameters(jan1, jan31, "C", "N", "S", -1),
        Variant::array({Variant("2024-01-01"), Variant::fromDate(jan31), Variant("C"), Variant("N"), Variant("S"), Variant(0), Variant(0)}),
    };
    for (const Variant& c : cases) {
        const WorkedDays w = countWorkedDays(c);
        EXPECT_FALSE(w.error.isEmpty());
        // A failed count must also report zero days, so a caller that reads only the number gets
        // no partial result.
        EXPECT_EQ(w.days, 0);
    }
}

}  // namespace
