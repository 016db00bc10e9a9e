// Dates between the OLE day count and the SQL text both databases store and accept.
#include "server/SqlValues.h"

#include "platform/rtl/DateTime.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Converts day counts to SQL text and back, then reads further forms a database column may
// deliver. Whole days count from 1899-12-30 and the fraction is the time of day. Results are
// compared within 1e-9 day, under a tenth of a millisecond.
TEST(SqlValuesTest, DatesRoundTripThroughSqlText)
{
    struct Case {
        double ole;
        const char* text;
    };
    // Before day zero the time is subtracted from the date: 06:00 on 1850-06-01 is that day's
    // number minus 0.25. Adding it, as for later dates, would read back as another time.
    const Case cases[] = {
        {45292, "2024-01-01 00:00:00"},
        {45292.5, "2024-01-01 12:00:00"},
        {EncodeDate(2024, 2, 29) + EncodeTime(8, 30, 15, 250), "2024-02-29 08:30:15.250"},
        {EncodeDate(1899, 12, 30), "1899-12-30 00:00:00"},
        {EncodeDate(1850, 6, 1) - EncodeTime(6, 0, 0, 0), "1850-06-01 06:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oleDateToSql(c.ole), QString::fromLatin1(c.text));
        double back = -1;
        ASSERT_TRUE(sqlToOleDate(QVariant(QString::fromLatin1(c.text)), back)) << c.text;
        EXPECT_NEAR(back, c.ole, 1e-9) << c.text;
    }
}

TEST(SqlValuesTest, OtherDateForms)
{
    struct Case {
        QVariant value;
        bool ok;
        double ole;
    };
    // A number passes through as a day count. Impossible dates, day-first order, a month without
    // its leading zero and empty text are refused.
    const Case cases[] = {
        {QVariant(QStringLiteral("2024-03-31")), true, EncodeDate(2024, 3, 31)},
        {QVariant(QStringLiteral("2024-03-31T06:00")), true, EncodeDate(2024, 3, 31) + 0.25},
        {QVariant(QStringLiteral("2024-03-31 06:00:00.5")), true, EncodeDate(2024, 3, 31) + EncodeTime(6, 0, 0, 500)},
        {QVariant(QDateTime(QDate(2024, 3, 31), QTime(18, 0))), true, EncodeDate(2024, 3, 31) + 0.75},
        {QVariant(QDate(2024, 3, 31)), true, EncodeDate(2024, 3, 31)},
        {QVariant(45292.25), true, 45292.25},
        {QVariant(QStringLiteral("2024-02-30 00:00:00")), false, 0},
        {QVariant(QStringLiteral("31/03/2024")), false, 0},
        {QVariant(QStringLiteral("2024-3-31")), false, 0},
        {QVariant(QString()), false, 0},
    };
    for (const Case& c : cases) {
        double ole = 0;
        EXPECT_EQ(sqlToOleDate(c.value, ole), c.ok) << c.value.toString().toStdString();
        if (c.ok) {
            EXPECT_NEAR(ole, c.ole, 1e-9) << c.value.toString().toStdString();
        }
    }
}

}  // namespace
