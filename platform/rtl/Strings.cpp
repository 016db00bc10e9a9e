// Trimming, letter case, integer conversion and comma text.
#include "platform/rtl/Strings.h"

#include "platform/rtl/Exception.h"

#include <limits>

namespace {
// Covers the space and all control characters below it; a non-breaking space (160) is not trimmed.
bool isBlankOrControl(QChar c) { return c.unicode() <= 32; }
}  // namespace

QString Trim(const QString& s)
{
    // The second loop stops at start, so a text of blanks only yields an empty string.
    int start = 0, end = int(s.size());
    while (start < end && isBlankOrControl(s[start])) ++start;
    while (end > start && isBlankOrControl(s[end - 1])) --end;
    return s.mid(start, end - start);
}

QString TrimLeft(const QString& s)
{
    int start = 0;
    while (start < s.size() && isBlankOrControl(s[start])) ++start;
    return s.mid(start);
}

QString TrimRight(const QString& s)
{
    int end = int(s.size());
    while (end > 0 && isBlankOrControl(s[end - 1])) --end;
    return s.left(end);
}

QString UpperCase(const QString& s)
{
    QString out = s;
    // Only a to z change, by their fixed distance of 32 from the capitals; accented letters and
    // "ñ" stay as they are, whatever the locale.
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return out;
}

QString LowerCase(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return out;
}

bool TryStrToInt(const QString& s, int32_t& value)
{
    // Accepts leading spaces, one sign, an optional "$" or "0x" for hexadecimal, then digits up to
    // the end; a trailing space makes it fail. The value is written only on success.
    int i = 0;
    const int n = int(s.size());
    while (i < n && s[i] == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) negative = s[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && s[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && s[i] == QLatin1Char('0') && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it is no number.
    if (i >= n) return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return false;
        v = v * base + digit;
        // One more than the maximum is let through so that "-2147483648" can be read; the range
        // test after the sign is applied refuses the positive 2147483648. Stopping here also keeps
        // long digit strings from overflowing the 64-bit sum.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    value = int32_t(v);
    return true;
}

int32_t StrToInt(const QString& s)
{
    int32_t value = 0;
    if (!TryStrToInt(s, value)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return value;
}

std::optional<int16_t> ToSmallInt(int64_t value)
{
    // A value outside -32768..32767 gives no result instead of being cut to 16 bits.
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) return std::nullopt;
    return int16_t(value);
}

std::optional<int16_t> StrToSmallInt(const QString& s)
{
    int32_t value = 0;
    if (!TryStrToInt(s, value)) return std::nullopt;
    return ToSmallInt(value);
}

QStringList ParseCommaText(const QString& text)
{
    // Commas or blanks separate items, and quotes protect both: the text a, "b ""c""" d gives the
    // three items a, b "c" and d.
    QStringList items;
    const int n = int(text.size());
    int p = 0;
    auto skipBlanks = [&] {
        while (p < n && text[p].unicode() >= 1 && text[p].unicode() <= 32) ++p;
    };
    skipBlanks();
    // A zero character between items ends the list, which is why skipBlanks does not step over it.
    while (p < n && text[p].unicode() != 0) {
        QString item;
        if (text[p] == QLatin1Char('"')) {
            ++p;
            // Without a closing quote the item runs to the end of the text.
            while (p < n) {
                if (text[p] == QLatin1Char('"')) {
                    if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const int start = p;
            while (p < n && text[p].unicode() > 32 && text[p] != QLatin1Char(',')) ++p;
            // May be empty: in "a,,b" the second comma is met at once and adds an empty item.
            item = text.mid(start, p - start);
        }
        items << item;
        skipBlanks();
        if (p < n && text[p] == QLatin1Char(',')) {
            // A comma as the very last character stands for one more empty item, which the ended
            // loop could not add.
            if (p + 1 >= n) items << QString();
            do {
                ++p;
            } while (p < n && text[p].unicode() >= 1 && text[p].unicode() <= 32);
        }
    }
    return items;
}

QString ToCommaText(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items) {
        // An empty item is written as two quotes, so a list holding one empty text differs from an
        // empty list.
        bool quote = item.isEmpty();
        for (QChar c : item)
            if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"')) quote = true;
        // Inner quotes are doubled, the form ParseCommaText turns back into single ones.
        out << (quote ? QLatin1Char('"') + QString(item).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"')
                      : item);
    }
    return out.join(QLatin1Char(','));
}
