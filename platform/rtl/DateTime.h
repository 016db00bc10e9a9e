// The platform's date-time values: a TDateTime is a double counting days since 30 December
// 1899, its fraction the time of day (the OLE Automation date). Encoding and decoding use the
// proleptic Gregorian calendar for years 1 to 9999. Used by the date routines, the datasets
// and the report; all functions are pure except Date() and Now(), which read the clock.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

using TDateTime = double;

// Days from 0001-01-01 to 1899-12-30 are not needed by callers; the limits of the layer:
constexpr TDateTime MinDateTime = -693593.0;  // 0001-01-01
constexpr TDateTime MaxDateTime = 2958465.99999999;  // 9999-12-31 23:59:59.999

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Builds the date of a day at midnight; raises EConvertError "Invalid argument to date encode"
// for an impossible date (month outside 1..12, day outside the month, year outside 1..9999).
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// The time of day as a fraction; raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);

// Splits the date part (the time of day plays no part; negative dates count as in OLE: the
// integer part is the day, the fraction's absolute value the time). A value outside the layer's
// limits, or NaN, decodes as year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
bool HasTimeOfDay(TDateTime value);

// Today at midnight and now, from the local clock; a test may replace the clock.
TDateTime Date();
TDateTime Now();
void SetClockForTesting(std::function<TDateTime()> clock);  // empty function restores the real clock

// Text forms following FormatSettings (ShortDateFormat, LongTimeFormat).
// Format letters: d dd (day), m mm M MM (month), yy yyyy (year); h hh (hour), n nn (minute;
// "mm" right after an hour also means minutes), s ss (second); any other character is literal.
QString FormatDateTime(const QString& format, TDateTime value);
QString DateToStr(TDateTime value);
QString TimeToStr(TDateTime value);
// The date in the short form, followed by a blank and the time only when it has one.
QString DateTimeToStr(TDateTime value);
// Reads a date (and optional time) written in the short date form; false when it is none.
bool TryStrToDate(const QString& text, TDateTime& result);
