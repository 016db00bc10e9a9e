// FormatFloat and the general decimal form. Rounding works on the decimal digits of the value
// (15 significant digits, as the value was entered), not on its binary expansion, so amounts
// like 0.125 or 1.005 round half away from zero as a clerk expects.
#include "platform/rtl/NumberFormat.h"

#include "platform/rtl/FormatSettings.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

// The value's decimal digits (no leading zeros) and the position of the decimal point:
// value = 0.DIGITS x 10^pointPos.
struct Decimal {
    QString digits;
    int pointPos = 0;
    bool negative = false;
};

// Rounds the digit string `digits` (no point) half away from zero to `keep` digits; true when
// the carry runs past the first digit: the digits are then all zeros and the caller puts the
// carried 1 in front.
bool roundDigits(QString& digits, int keep)
{
    const bool roundUp = digits.size() > keep && digits[keep] >= QLatin1Char('5');
    digits.truncate(keep);
    if (!roundUp) return false;
    for (int i = keep - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return false;
        }
        digits[i] = QLatin1Char('0');
    }
    return true;
}

// The value's digits rounded half away from zero to `significant` digits. They are taken from
// the shortest text that reads back as the value (the value as it was entered), so a value that
// ends in 5 just past the last kept digit rounds up also when it is an exact tie in binary.
Decimal toDecimal(double value, int significant)
{
    Decimal d;
    d.negative = std::signbit(value);
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::scientific);
    const QString text = QString::fromLatin1(buf.data(), int(res.ptr - buf.data()));
    const int e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    mantissa.remove(QLatin1Char('.'));
    d.digits = mantissa;
    d.pointPos = text.mid(e + 1).toInt() + 1;
    if (roundDigits(d.digits, significant)) {
        d.digits.prepend(QLatin1Char('1'));
        ++d.pointPos;
    }
    while (d.digits.endsWith(QLatin1Char('0'))) d.digits.chop(1);
    if (d.digits.isEmpty()) d.pointPos = 0;
    return d;
}

// Rounds half away from zero to `decimals` places; returns integer and fraction digit strings.
void roundDecimal(const Decimal& d, int decimals, QString& intPart, QString& fracPart)
{
    // Digits as a plain string with the point at index `point`.
    QString all = d.digits;
    int point = d.pointPos;
    if (point <= 0) {
        all = QString(-point, QLatin1Char('0')) + all;
        point = 0;
    }
    if (all.size() < point) all += QString(point - all.size(), QLatin1Char('0'));
    const int keep = point + decimals;
    if (all.size() < keep) all += QString(keep - all.size(), QLatin1Char('0'));
    if (roundDigits(all, keep)) {
        all.prepend(QLatin1Char('1'));
        ++point;
    }
    intPart = all.left(point);
    fracPart = all.mid(point);
    while (intPart.size() > 1 && intPart[0] == QLatin1Char('0')) intPart.remove(0, 1);
    if (intPart.isEmpty()) intPart = QStringLiteral("0");
}

bool isPlaceholder(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') || c == QLatin1Char('.');
}

bool allZeros(const QString& digits)
{
    for (QChar c : digits)
        if (c != QLatin1Char('0')) return false;
    return true;
}

QString groupThousands(const QString& digits)
{
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += FormatSettings.ThousandSeparator;
        out += digits[i];
    }
    return out;
}

}  // namespace

QString FormatFloat(const QString& pattern, double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    const QString section = pattern.section(QLatin1Char(';'), 0, 0);
    int first = -1, last = -1;
    for (int i = 0; i < section.size(); ++i) {
        if (isPlaceholder(section[i])) {
            if (first < 0) first = i;
            last = i;
        }
    }
    const QString prefix = first < 0 ? section : section.left(first);
    const QString suffix = first < 0 ? QString() : section.mid(last + 1);
    const QString body = first < 0 ? QString() : section.mid(first, last - first + 1);

    const int dot = body.indexOf(QLatin1Char('.'));
    const QString intSpec = dot < 0 ? body : body.left(dot);
    const QString fracSpec = dot < 0 ? QString() : body.mid(dot + 1);
    const bool grouping = intSpec.contains(QLatin1Char(','));
    const int minInt = int(intSpec.count(QLatin1Char('0')));
    const int minFrac = int(fracSpec.count(QLatin1Char('0')));
    const int maxFrac = minFrac + int(fracSpec.count(QLatin1Char('#')));

    const Decimal d = toDecimal(value, 15);
    QString intPart, fracPart;
    roundDecimal(d, maxFrac, intPart, fracPart);
    while (fracPart.size() > minFrac && fracPart.endsWith(QLatin1Char('0'))) fracPart.chop(1);
    if (intPart == QLatin1String("0") && minInt == 0) intPart.clear();
    if (intPart.size() < minInt) intPart = QString(minInt - intPart.size(), QLatin1Char('0')) + intPart;

    const bool isZero = allZeros(intPart) && allZeros(fracPart);
    QString text = grouping ? groupThousands(intPart) : intPart;
    if (!fracPart.isEmpty()) text += FormatSettings.DecimalSeparator + fracPart;
    if (text.isEmpty()) text = QStringLiteral("0");
    return (d.negative && !isZero ? QStringLiteral("-") : QString()) + prefix + text + suffix;
}

QString FloatToStr(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0) return QStringLiteral("0");
    const Decimal d = toDecimal(value, 15);
    const QString sign = d.negative ? QStringLiteral("-") : QString();
    const int exponent = d.pointPos - 1;
    if (exponent >= 15 || exponent < -5) {
        QString mantissa = d.digits.left(1);
        if (d.digits.size() > 1) mantissa += FormatSettings.DecimalSeparator + d.digits.mid(1);
        return sign + mantissa + QStringLiteral("E") + QString::number(exponent);
    }
    QString intPart, fracPart;
    roundDecimal(d, qMax(0, int(d.digits.size()) - d.pointPos), intPart, fracPart);
    while (fracPart.endsWith(QLatin1Char('0'))) fracPart.chop(1);
    return sign + intPart + (fracPart.isEmpty() ? QString() : FormatSettings.DecimalSeparator + fracPart);
}

QString FloatToCanonical(double value)
{
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return QString::fromLatin1(buf.data(), int(res.ptr - buf.data()));
}
