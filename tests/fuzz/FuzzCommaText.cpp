// Fuzz target for the comma-text reader: any text parses; writing the parsed list back and
// reading it again gives the same list; and any list of items (here the lines of the input)
// survives a write and a read unchanged, blanks, commas, quotes and empty items included.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/rtl/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzzText(data, size);

    const QStringList parsed = ParseCommaText(text);
    FUZZ_CHECK(ParseCommaText(ToCommaText(parsed)) == parsed, "a parsed list changes when written and read again");

    const QStringList lines = text.split(QLatin1Char('\n'));
    FUZZ_CHECK(ParseCommaText(ToCommaText(lines)) == lines, "a list of items changes when written and read");
    return 0;
}
