// Failure messages of the report tests show QStrings as text, not as arrays of 16-bit units.
// Every test file that compares QStrings includes it (directly or through ReportFixture.h), so
// all of them print alike.
#pragma once

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
