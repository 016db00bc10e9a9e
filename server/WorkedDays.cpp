// Counting worked days under the commercial (30/360) or the real calendar.
#include "server/WorkedDays.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <algorithm>
#include <cmath>

namespace {

// Validates the seven elements one by one, turns the three letter options into Flags, and counts
// the days by one of two calendars before applying the deductions and additions. The first check
// that fails returns a WorkedDays with zero days and its own error text, so the counting functions
// run only on whole, ordered dates within range.
struct Flags {
    bool commercial;
    bool dropSundays;
    bool countLastDay;
};

WorkedDays failure(const QString& text) { return {0, text}; }

// Accepts the two letters in either case and with blanks around them; out is left as it was when
// the value is neither.
bool flag(const Variant& v, const char* yes, const char* no, bool& out)
{
    if (!v.isText()) return false;
    const QString s = v.toString().trimmed().toUpper();
    if (s == QLatin1String(yes)) out = true;
    else if (s == QLatin1String(no)) out = false;
    else return false;
    return true;
}

double commercialDays(TDateTime from, TDateTime to, bool countLastDay)
{
    int y1, m1, d1, y2, m2, d2;
    DecodeDate(from, y1, m1, d1);
    DecodeDate(to, y2, m2, d2);
    // Day 31 does not exist in the commercial month; the last day of any month ends it at 30.
    const int start = std::min(d1, 30);
    // From 1 to 28 February 2023 the end becomes 30, so with the last day counted the result is 30
    // - 1 + 1 = 30. Only the end is stretched this way; a start on 28 February stays 28.
    const int end = d2 == DaysInMonth(y2, m2) ? 30 : std::min(d2, 30);
    const int days = (y2 - y1) * 360 + (m2 - m1) * 30 + (end - start) + (countLastDay ? 1 : 0);
    return std::max(days, 0);
}

// Floor division: the OLE day count is negative before 1899-12-30.
int floorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// Sundays among the days first..last (none when last < first). Day 1 of the OLE count
// (1899-12-31) was a Sunday, so Sundays are the days d with d = 1 (mod 7). Counted without a
// loop, so a period of centuries costs what a month does.
int sundaysBetween(int first, int last)
{
    if (last < first) return 0;
    return floorDiv(last - 1, 7) - floorDiv(first - 2, 7);
}

double realDays(TDateTime from, TDateTime to, const Flags& f)
{
    double days = to - from + (f.countLastDay ? 1 : 0);
    if (f.dropSundays) days -= sundaysBetween(int(from), int(to) - (f.countLastDay ? 0 : 1));
    return std::max(days, 0.0);
}

}  // namespace

WorkedDays countWorkedDays(const Variant& parameters)
{
    if (!parameters.isArray() || parameters.isBytes())
        return failure(QStringLiteral("Parámetros de días trabajados no válidos: se esperaba un arreglo"));
    const QVector<Variant>& p = parameters.elements();
    if (p.size() != 7)
        return failure(QStringLiteral("Parámetros de días trabajados no válidos: se esperaban 7 elementos y llegaron %1").arg(p.size()));
    if (!p[0].isNumeric() || !p[1].isNumeric() || p[0].isText() || p[1].isText())
        return failure(QStringLiteral("Fechas del periodo no válidas para días trabajados"));
    // The day is the integer part (before 1900 the time of day is a negative fraction).
    const TDateTime from = std::trunc(p[0].toDouble());
    const TDateTime to = std::trunc(p[1].toDouble());
    if (from < MinDateTime || to > MaxDateTime) return failure(QStringLiteral("Fechas del periodo fuera de rango"));
    if (to < from) return failure(QStringLiteral("La fecha final del periodo es anterior a la inicial"));

    Flags f{};
    if (!flag(p[2], "C", "R", f.commercial))
        return failure(QStringLiteral("Calendario no válido para días trabajados: use \"C\" (comercial) o \"R\" (real)"));
    if (!flag(p[3], "S", "N", f.dropSundays))
        return failure(QStringLiteral("Indicador de domingos no válido: use \"S\" o \"N\""));
    if (!flag(p[4], "S", "N", f.countLastDay))
        return failure(QStringLiteral("Indicador del último día no válido: use \"S\" o \"N\""));
    if (f.commercial && f.dropSundays)
        return failure(QStringLiteral("El calendario comercial no descuenta domingos"));

    double subtract = 0, add = 0;
    try {
        subtract = p[5].toDouble();
        add = p[6].toDouble();
    } catch (const Exception&) {
        return failure(QStringLiteral("Días a descontar o a sumar no válidos"));
    }
    // Written as !(x >= 0) so that NaN, which fails every comparison, is refused along with
    // negatives.
    if (!(subtract >= 0) || !(add >= 0) || std::isinf(subtract) || std::isinf(add))
        return failure(QStringLiteral("Días a descontar o a sumar no válidos"));

    const double base = f.commercial ? commercialDays(from, to, f.countLastDay) : realDays(from, to, f);
    // The floor applies once, after both adjustments: 3 days less 5 plus 4 gives 2, where flooring
    // before the addition would give 4.
    return {std::max(base - subtract + add, 0.0), {}};
}
