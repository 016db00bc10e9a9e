// Fuzz target for the launch-parameter tokenizer: any text within the 32,767-character limit
// yields a list whose items are trimmed and together hold every character of the text except
// blanks, control characters and quotes, in order; the text variable ends up empty or holding
// the last item that begins with "AND"; a text without quotes splits exactly at its blanks.
#include "tests/fuzz/FuzzCheck.h"

#include "host/framework/Globals.h"
#include "module/SepararParametros.h"
#include "platform/rtl/Strings.h"

namespace {

bool isTrimmed(const QString& s) { return s.isEmpty() || (s.front().unicode() > 32 && s.back().unicode() > 32); }

// The characters a tokenizer must keep: everything but blanks, control characters and quotes.
QString kept(const QString& s)
{
    QString out;
    for (QChar c : s)
        if (c.unicode() > 32 && c != QLatin1Char('"')) out += c;
    return out;
}

QStringList splitAtBlanks(const QString& text)
{
    QStringList items;
    for (const QString& part : text.split(QLatin1Char(' ')))
        if (!Trim(part).isEmpty()) items << Trim(part);
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzzText(data, size);
    if (text.size() > 32767) return 0;

    QString R = text;
    SepararParametros(R);
    const QStringList items = gSlParams;

    QString joined;
    QString lastAnd;
    for (const QString& item : items) {
        FUZZ_CHECK(isTrimmed(item), "an item keeps a blank or control character at an end");
        joined += item;
        if (UpperCase(item).startsWith(QLatin1String("AND"))) lastAnd = item;
    }
    FUZZ_CHECK(kept(joined) == kept(text), "items lose, add or reorder characters of the text");
    FUZZ_CHECK(R == lastAnd, "the text variable is not the last item beginning with AND");
    if (!text.contains(QLatin1Char('"')))
        FUZZ_CHECK(items == splitAtBlanks(text), "a text without quotes is not split at its blanks");
    return 0;
}
