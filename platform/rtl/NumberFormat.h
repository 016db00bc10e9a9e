// Number-to-text conversions with the process-wide separators (FormatSettings).
#pragma once

#include <QString>

// Formats by a pattern of the kind the report uses: "#,##0.00", "#,##0", "0.00", "#"...
// A comma before the decimal point asks for thousands grouping; the zeros after the point give
// the decimals (the "#"s after it optional ones). Rounds half away from zero on the decimal
// form of the value (15 significant digits), so 0.125 gives "0,13" and 2.5 gives "3".
QString FormatFloat(const QString& pattern, double value);

// The general decimal form: the shortest text that reads back as the value, up to 15
// significant digits, no thousands separator, the regional decimal separator; exponent form
// ("1,5E20") only when the exponent is 15 or more or below -4.
QString FloatToStr(double value);

// Machine-readable form, independent of any locale: shortest round-trip with a "." separator.
QString FloatToCanonical(double value);
