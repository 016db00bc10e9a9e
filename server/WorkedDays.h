// The worked days of a period, as the server method PNmDiasTrabajados counts them. Its argument
// is the module's seven-element array:
//   [0] first day, [1] last day (dates; the time of day is ignored)
//   [2] calendar: "C" commercial (every month has 30 days; day 31 never counts, and a period
//       ending on the last day of February counts up to day 30), "R" real calendar days
//   [3] discount Sundays: "S" drops the Sundays of the period (real calendar only), "N" keeps them
//   [4] count the last day: "S" counts both ends, "N" counts the days between them
//   [5] days to subtract (unpaid leave, suspensions), [6] days to add; both >= 0
// The result never drops below 0. A whole month counts 30 with ("C", "N", "S", 0, 0).
#pragma once

#include "platform/rtl/Variant.h"

struct WorkedDays {
    double days = 0;
    QString error;  // empty on success; a Spanish text naming what was wrong otherwise
};

WorkedDays countWorkedDays(const Variant& parameters);
