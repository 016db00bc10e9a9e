// Text helpers of the run-time layer that the module's code is written against: trimming of
// blanks and control characters, letter-case changes limited to a..z, the standard string to
// integer conversion with its error, 16-bit narrowing that the caller can detect, and the comma
// text of string lists.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Remove leading / trailing / both characters whose code is 32 or less.
QString Trim(const QString& s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);
// Change only the letters a..z / A..Z.
QString UpperCase(const QString& s);
QString LowerCase(const QString& s);

// The standard conversion: optional leading blanks, an optional sign, decimal digits (or "$"
// / "0x" and hexadecimal digits); nothing after them; the value must fit 32 bits.
// StrToInt raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const QString& s);
bool TryStrToInt(const QString& s, int32_t& value);

// Narrowing to 16 bits the caller can tell: nullopt when the value does not fit a SmallInt.
std::optional<int16_t> ToSmallInt(int64_t value);
// The code-field rule: a text that is an integer and fits 16 bits; nullopt otherwise.
std::optional<int16_t> StrToSmallInt(const QString& s);
// Low 16 bits as a signed number (what a SmallInt store of a larger integer keeps).
inline int16_t LowWordSigned(int32_t value) { return int16_t(uint16_t(uint32_t(value) & 0xFFFFu)); }

// Comma text of a string list: items separated by commas or by blanks outside double quotes;
// an item in double quotes may hold commas and blanks, and "" inside it stands for one quote.
QStringList ParseCommaText(const QString& text);
// The reverse: items joined by commas, quoted when they hold a blank, comma, quote or are empty.
QString ToCommaText(const QStringList& items);
