// OLE dates: encoding, decoding, the clock and the text forms.
#include "platform/rtl/DateTime.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QDateTime>
#include <cmath>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil algorithm).
int64_t daysFromCivil(int64_t y, int m, int d)
{
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last. For 1899-12-30 the month index is 9, doy 304, yoe 299 and doe 109511,
    // which gives -25569.
    y -= m <= 2;
    // Integer division truncates toward zero; taking off 399 first makes it round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The term (153 * index + 2) / 5 is the number of days before a month counted from March: 0,
    // 31, 61 and so on.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    // Inverse of daysFromCivil, with the same rounding down for days before the shifted origin.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. Without the last term, day 146096, the
    // 400-year cycle's final one, would come out as year 400 instead of 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

const int64_t kOleEpoch = daysFromCivil(1899, 12, 30);

std::function<TDateTime()>& clockOverride()
{
    // A local static is built on first use, so the clock can be asked for even while other files'
    // globals are being initialised. It starts empty, which means the real clock.
    static std::function<TDateTime()> clock;
    return clock;
}

// Milliseconds of the time of day, 0..86399999.
int64_t timeMillis(TDateTime value)
{
    // The sign is dropped because the fraction counts forward also in negative values: -1.25 is
    // 06:00 on day -1.
    const double frac = std::fabs(value - std::trunc(value));
    int64_t ms = std::llround(frac * 86400000.0);
    // A fraction within half a millisecond of 1 rounds to a full day. It is held at 23:59:59.999,
    // since the date part is truncated separately and would not move on to the next day.
    return ms >= 86400000 ? 86399999 : ms;
}

QString pad(int value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This test also guards the table index below; 0 days makes every day of such a month invalid.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    // On failure the result keeps its old value.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    // 1900-01-01 is day -25567 from 1970, so it encodes as -25567 + 25569 = 2.
    result = double(daysFromCivil(year, month, day) - kOleEpoch);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    // 18:00 is 64800 seconds, or 64800000 / 86400000 = 0.75. The largest accepted time stays just
    // below 1, so it never reaches the next day.
    return (((hour * 60 + minute) * 60 + second) * 1000.0 + millisecond) / 86400000.0;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const double days = std::trunc(value);
    // The range is tested before the cast below, because converting a double that does not fit an
    // integer is undefined. The condition is negated since comparisons with NaN are false.
    if (!(days >= MinDateTime && days <= std::trunc(MaxDateTime))) {  // NaN included
        year = month = day = 0;
        return;
    }
    civilFromDays(int64_t(days) + kOleEpoch, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond)
{
    int64_t ms = timeMillis(value);
    millisecond = int(ms % 1000);
    ms /= 1000;
    second = int(ms % 60);
    ms /= 60;
    minute = int(ms % 60);
    hour = int(ms / 60);
}

// Judged after rounding to milliseconds, so a floating-point remainder of less than half a
// millisecond still counts as midnight.
bool HasTimeOfDay(TDateTime value) { return timeMillis(value) != 0; }

TDateTime Now()
{
    if (clockOverride()) return clockOverride()();
    // The clock is read once; separate readings for date and time could fall on either side of
    // midnight and be a day apart.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

// Going through Now() makes a replaced clock apply here too.
TDateTime Date() { return std::trunc(Now()); }

void SetClockForTesting(std::function<TDateTime()> clock) { clockOverride() = std::move(clock); }

QString FormatDateTime(const QString& format, TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    QString out;
    // Literals leave this flag set, so the colon in "hh:mm" does not turn the minutes into a
    // month, while "dd/mm" still prints the month.
    bool afterHour = false;  // "m" right after an hour means minutes
    for (int i = 0; i < format.size();) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        int run = 1;
        while (i + run < format.size() && format[i + run].toLower() == lc) ++run;
        // Quoted text is copied as it stands up to the same quote character; without a closing
        // quote the rest of the format is literal.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int end = format.indexOf(c, i + 1);
            out += format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        // Letters match in either case and the run length picks the padding. A year run of one or
        // two letters prints two digits, 2024 as "24", and three or more print four. A "/" is
        // replaced by the configured date separator, whereas ":" is copied.
        if (lc == QLatin1Char('d')) out += pad(d, run >= 2 ? 2 : 1), afterHour = false;
        else if (lc == QLatin1Char('m') && afterHour) out += pad(mi, run >= 2 ? 2 : 1), afterHour = false;
        else if (lc == QLatin1Char('m')) out += pad(mo, run >= 2 ? 2 : 1);
        else if (lc == QLatin1Char('y')) out += run >= 3 ? pad(y, 4) : pad(y % 100, 2), afterHour = false;
        else if (lc == QLatin1Char('h')) out += pad(h, run >= 2 ? 2 : 1), afterHour = true;
        else if (lc == QLatin1Char('n')) out += pad(mi, run >= 2 ? 2 : 1), afterHour = false;
        else if (lc == QLatin1Char('s')) out += pad(s, run >= 2 ? 2 : 1), afterHour = false;
        else if (lc == QLatin1Char('z')) out += pad(ms, run >= 2 ? 3 : 1);
        else if (c == QLatin1Char('/')) out += QString(FormatSettings.DateSeparator).repeated(run);
        else out += QString(c).repeated(run);
        i += run;
    }
    return out;
}

QString DateToStr(TDateTime value) { return FormatDateTime(FormatSettings.ShortDateFormat, value); }
QString TimeToStr(TDateTime value) { return FormatDateTime(FormatSettings.LongTimeFormat, value); }

QString DateTimeToStr(TDateTime value)
{
    QString text = DateToStr(value);
    if (HasTimeOfDay(value)) text += QLatin1Char(' ') + TimeToStr(value);
    return text;
}

bool TryStrToDate(const QString& text, TDateTime& result)
{
    // The order of day, month and year follows the short date format.
    QString order;
    // Keeps the first appearance of each letter: "M/d/yyyy" gives "mdy", whose positions later
    // index the numbers read.
    for (QChar c : FormatSettings.ShortDateFormat) {
        const QChar lc = c.toLower();
        if ((lc == QLatin1Char('d') || lc == QLatin1Char('m') || lc == QLatin1Char('y')) && !order.contains(lc)) order += lc;
    }
    // With a letter missing, the lookups below would return -1 and index outside the list.
    if (order.size() != 3) order = QStringLiteral("dmy");
    QList<int> parts;
    QList<int> widths;
    int i = 0;
    const QString t = text.trimmed();
    while (i < t.size() && parts.size() < 6) {
        if (!t[i].isDigit()) {
            if (!QStringLiteral("/-.: ").contains(t[i]) && t[i] != FormatSettings.DateSeparator) return false;
            ++i;
            continue;
        }
        int start = i;
        while (i < t.size() && t[i].isDigit()) ++i;
        // At most four digits per number, which also keeps toInt within range.
        if (i - start > 4) return false;
        parts << t.mid(start, i - start).toInt();
        widths << i - start;
        // After the third number only a blank or the end may follow, so a time must be set apart
        // from the date.
        if (parts.size() == 3 && i < t.size() && t[i] != QLatin1Char(' ')) return false;
    }
    // Four numbers would be an hour without minutes and are refused; a seventh leaves text unread
    // and fails as well.
    if (i < t.size() || (parts.size() != 3 && parts.size() != 5 && parts.size() != 6)) return false;
    int y = parts[order.indexOf(QLatin1Char('y'))];
    // The digits typed decide, not the value: "49" becomes 2049 and "50" 1950, but "0049" stays
    // year 49.
    if (widths[order.indexOf(QLatin1Char('y'))] <= 2) y += y < 50 ? 2000 : 1900;
    TDateTime date = 0;
    if (!TryEncodeDate(y, parts[order.indexOf(QLatin1Char('m'))], parts[order.indexOf(QLatin1Char('d'))], date)) return false;
    if (parts.size() >= 5) {
        const int sec = parts.size() == 6 ? parts[5] : 0;
        // Checked here because EncodeTime raises an exception, while this function reports bad
        // input by returning false.
        if (parts[3] > 23 || parts[4] > 59 || sec > 59) return false;
        date += EncodeTime(parts[3], parts[4], sec, 0);
    }
    // Assigned only once everything has passed, so a failed call leaves the caller's value alone.
    result = date;
    return true;
}
