// Trimming, integer conversion, 16-bit narrowing and comma text.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

namespace {

// Checks the text helpers: trimming, strict integer parsing, narrowing to 16 bits and
// comma-separated lists. Bad input is reported in three ways: TryStrToInt returns false, StrToInt
// throws with the offending text in its message, and StrToSmallInt returns an empty optional.
// Comma text is parsed leniently instead, with even an unclosed quote giving an item.
TEST(Trim, RemovesBlanksAndControlCharactersAtTheEndsOnly)
{
    EXPECT_EQ(Trim(QStringLiteral(" \t a\tb \r\n")), QStringLiteral("a\tb"));
    EXPECT_EQ(TrimRight(QStringLiteral("  Perez   ")), QStringLiteral("  Perez"));
    EXPECT_EQ(TrimLeft(QStringLiteral("\x01 x ")), QStringLiteral("x "));
    // The é keeps its case, so this is no full Unicode upper-casing.
    EXPECT_EQ(UpperCase(QStringLiteral("andés")), QStringLiteral("ANDéS"));
}

TEST(StrToInt, StandardConversion)
{
    // Leading blanks are accepted, though trailing ones are refused below. The lowest value is
    // written as a subtraction because 2147483648 does not fit an int, even before the minus sign
    // applies.
    const std::pair<const char*, int32_t> valid[] = {
        {"42", 42}, {"-7", -7}, {"+5", 5}, {"  12", 12}, {"$FF", 255}, {"0x10", 16},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, value] : valid) EXPECT_EQ(StrToInt(QString::fromLatin1(text)), value) << text;

    const char* invalid[] = {"", " ", "12 ", "1a", "a", "1.5", "2147483648", "-", "$"};
    for (const char* text : invalid) {
        int32_t out = 0;
        EXPECT_FALSE(TryStrToInt(QString::fromLatin1(text), out)) << text;
    }
    try {
        StrToInt(QStringLiteral("12x"));
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("'12x' is not a valid integer value"));
    }
}

TEST(StrToSmallInt, TellsWhenACodeDoesNotFitSixteenBits)
{
    EXPECT_EQ(StrToSmallInt(QStringLiteral("32767")), std::optional<int16_t>(32767));
    EXPECT_EQ(StrToSmallInt(QStringLiteral("-32768")), std::optional<int16_t>(-32768));
    EXPECT_EQ(StrToSmallInt(QStringLiteral("70000")), std::nullopt);  // not code 4464
    EXPECT_EQ(StrToSmallInt(QStringLiteral("32768")), std::nullopt);
    EXPECT_EQ(StrToSmallInt(QStringLiteral("abc")), std::nullopt);
    // Keeping the low 16 bits gives 70000 - 65536 = 4464, a plausible but different code, which is
    // why StrToSmallInt refuses the same number.
    EXPECT_EQ(LowWordSigned(70000), 4464);
}

TEST(CommaText, ReadsQuotedAndBlankSeparatedItems)
{
    struct Case {
        const char* name;
        QString text;
        QStringList items;
    };
    // A comma always closes an item, so "a," gives two items, the second empty, while an empty
    // text gives none.
    const Case cases[] = {
        {"two quoted links", QStringLiteral("\"http://a/x y\",\"file:///b\""), {"http://a/x y", "file:///b"}},
        {"blanks separate outside quotes", QStringLiteral("a b,c"), {"a", "b", "c"}},
        {"doubled quote inside quotes", QStringLiteral("\"say \"\"hi\"\"\",z"), {"say \"hi\"", "z"}},
        {"empty between commas", QStringLiteral("a,,b"), {"a", "", "b"}},
        {"trailing comma adds an empty item", QStringLiteral("a,"), {"a", ""}},
        {"empty text", QString(), {}},
        {"unterminated quote takes the rest", QStringLiteral("\"abc"), {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseCommaText(c.text), c.items);
        // The round trip starts from the items, because different texts can stand for one list: a
        // b,c and a,b,c both read as three items.
        if (!c.items.isEmpty()) EXPECT_EQ(ParseCommaText(ToCommaText(c.items)), c.items);
    }
}

}  // namespace
