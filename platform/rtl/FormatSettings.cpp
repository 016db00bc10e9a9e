// The process-wide format settings and their initial values from the regional settings.
#include "platform/rtl/FormatSettings.h"

#include <QLocale>

namespace {

// Qt's short date forms use two-digit years for many regions; the payroll reports show
// four, as the regional settings of the desktop systems they were designed on did.
QString widenYear(QString format)
{
    if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QChar firstSeparator(const QString& format)
{
    for (QChar c : format)
        if (!c.isLetter()) return c;
    return QLatin1Char('/');
}

}  // namespace

TFormatSettings TFormatSettings::fromSystem()
{
    return fromLocale(QLocale::system());
}

TFormatSettings TFormatSettings::fromLocale(const QLocale& locale)
{
    TFormatSettings s;
    const QString group = locale.groupSeparator();
    const QString decimal = locale.decimalPoint();
    if (!group.isEmpty()) s.ThousandSeparator = group[0];
    if (!decimal.isEmpty()) s.DecimalSeparator = decimal[0];
    // Qt's C locale gives "d MMM yyyy", a month name where the programs expect a number.
    s.ShortDateFormat = locale.language() == QLocale::C
                            ? QStringLiteral("dd/MM/yyyy")
                            : widenYear(locale.dateFormat(QLocale::ShortFormat));
    s.DateSeparator = firstSeparator(s.ShortDateFormat);
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return s;
}

TFormatSettings TFormatSettings::colombian()
{
    TFormatSettings s;
    s.ThousandSeparator = QLatin1Char('.');
    s.DecimalSeparator = QLatin1Char(',');
    s.DateSeparator = QLatin1Char('/');
    s.ShortDateFormat = QStringLiteral("d/MM/yyyy");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return s;
}

TFormatSettings FormatSettings = TFormatSettings::fromSystem();
