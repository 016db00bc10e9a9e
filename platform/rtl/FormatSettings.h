// Process-wide format settings: separators and date/time formats that FormatFloat, FloatToStr,
// DateToStr and the variant's text conversion use. They live once per process (in the shared
// run-time library), start from the user's regional settings and may be changed by the program.
#pragma once

#include <QChar>
#include <QString>

class QLocale;

struct TFormatSettings {
    QChar ThousandSeparator = ',';
    QChar DecimalSeparator = '.';
    QChar DateSeparator = '/';
    QString ShortDateFormat = "dd/MM/yyyy";
    QString LongTimeFormat = "hh:nn:ss";

    // Reads the regional settings of the environment (LANG / LC_ALL through QLocale::system()).
    static TFormatSettings fromSystem();
    // The settings of one locale. Short dates are numeric with a four-digit year; the C locale,
    // which has no regional form of its own, gets "dd/MM/yyyy".
    static TFormatSettings fromLocale(const QLocale& locale);
    // The settings of Colombia: "." for thousands, "," for decimals, "d/MM/yyyy".
    static TFormatSettings colombian();
};

extern TFormatSettings FormatSettings;
