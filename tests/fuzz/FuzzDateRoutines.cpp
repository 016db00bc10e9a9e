// Fuzz target for the date routines with arbitrary arguments. The input is one line of text,
// "year month day date amount unit advance" (missing fields count as 0, numbers wrap to the
// argument's width, the date is any double including nan and inf). The only failures allowed
// are the documented ones: the date encoding error and the invalid-unit message. Results are
// checked against the calendar: CodificaFecha against a month normalised by floor division,
// SumaAFecha by days and weeks exactly, month and year shifts land at midnight, and
// UltimoDiaMes is the day before the first of the next month.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/rtl/Exception.h"
#include "shared/UGnLibre.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace {

struct Arguments {
    uint16_t year = 0;
    int16_t month = 0;
    uint16_t day = 0;
    double date = 0;
    int16_t amount = 0;
    QChar unit = QLatin1Char('D');
    bool advance = false;
};

Arguments readArguments(const QString& text)
{
    const QStringList f = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    auto number = [&](int i) { return i < f.size() ? f[i].toLongLong() : 0LL; };
    Arguments a;
    a.year = uint16_t(number(0));
    a.month = int16_t(number(1));
    a.day = uint16_t(number(2));
    if (f.size() > 3) a.date = std::strtod(f[3].toUtf8().constData(), nullptr);
    a.amount = int16_t(number(4));
    if (f.size() > 5) a.unit = f[5].front();
    a.advance = number(6) != 0;
    return a;
}

bool isMidnight(TDateTime d) { return d == std::trunc(d); }

// The date CodificaFecha must give, or false when none exists.
bool expectedCodifica(int year, int month, int day, TDateTime& result)
{
    const int carry = (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
    year += carry;
    month -= 12 * carry;
    if (year < 1 || year > 9999) return false;
    if (month == 2 && day >= 29 && day <= 31) day = IsLeapYear(year) ? 29 : 28;
    if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) day = 30;
    return TryEncodeDate(year, month, day, result);
}

void checkCodificaFecha(const Arguments& a)
{
    TDateTime expected = 0;
    const bool exists = expectedCodifica(a.year, a.month, a.day, expected);
    try {
        const TDateTime got = CodificaFecha(a.year, a.month, a.day);
        FUZZ_CHECK(exists && got == expected, "CodificaFecha gives another date than the calendar");
    } catch (const EConvertError&) {
        FUZZ_CHECK(!exists, "CodificaFecha refuses a date that exists");
    }
}

bool knownUnit(QChar unit) { return QStringLiteral("DdSsMmAaYy").contains(unit); }

void checkSumaAFecha(const Arguments& a)
{
    const TDateTime start = a.advance ? a.date + 1.0 : a.date;
    try {
        const TDateTime got = SumaAFecha(a.date, a.amount, a.unit, a.advance);
        FUZZ_CHECK(knownUnit(a.unit), "SumaAFecha accepts an unknown unit");
        const QChar u = a.unit.toUpper();
        if (u == QLatin1Char('D')) FUZZ_CHECK(got == start + a.amount || std::isnan(got), "a shift by days is not exact");
        else if (u == QLatin1Char('S')) FUZZ_CHECK(got == start + 7.0 * a.amount || std::isnan(got), "a shift by weeks is not exact");
        else FUZZ_CHECK(isMidnight(got) && got >= MinDateTime && got <= MaxDateTime, "a month or year shift is not a valid midnight");
    } catch (const EConvertError&) {
        FUZZ_CHECK(knownUnit(a.unit) && !QStringLiteral("DdSs").contains(a.unit), "a day or week shift raises the encoding error");
    } catch (const Exception& e) {
        FUZZ_CHECK(!knownUnit(a.unit), "SumaAFecha refuses a known unit");
        FUZZ_CHECK(e.Message == QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"), "wrong message for an unknown unit");
    }
}

void checkMonthBounds(const Arguments& a)
{
    try {
        const TDateTime last = UltimoDiaMes(a.date);
        FUZZ_CHECK(isMidnight(last), "UltimoDiaMes is not at midnight");
        FUZZ_CHECK(MesFecha(last) == MesFecha(a.date) && AnoFecha(last) == AnoFecha(a.date), "UltimoDiaMes leaves the month");
        FUZZ_CHECK(PrimerDiaMes(last) == PrimerDiaMes(a.date), "UltimoDiaMes and PrimerDiaMes disagree on the month");
        int y, m, d;
        DecodeDate(last, y, m, d);
        FUZZ_CHECK(d == DaysInMonth(y, m), "UltimoDiaMes is not the month's last day");
    } catch (const EConvertError&) {
        // A date whose month or the month after lies outside years 1 to 9999.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Arguments a = readArguments(fuzzText(data, size));
    checkCodificaFecha(a);
    checkSumaAFecha(a);
    checkMonthBounds(a);
    (void)EsBisiesto(a.year);
    return 0;
}
