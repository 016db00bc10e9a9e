// Variant kinds, conversions and equality.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"
#include "tests/rtl/FormatSettingsGuard.h"

#include <gtest/gtest.h>

namespace {

// Checks a value that carries its own kind: construction fixes the kind, equality looks past it
// for numbers, and conversions either yield a value or throw EVariantError. Empty and Null both
// count as absent but stay distinct kinds and convert differently. Conversions between text and
// doubles use the process-wide decimal separator, so that test pins the settings first.
TEST(Variant, KeepsItsKind)
{
    EXPECT_EQ(Variant().kind(), varEmpty);
    EXPECT_EQ(Variant::Null().kind(), varNull);
    EXPECT_EQ(Variant::fromSmallInt(5).kind(), varSmallint);
    EXPECT_EQ(Variant(5).kind(), varInteger);
    EXPECT_EQ(Variant(2.5).kind(), varDouble);
    EXPECT_EQ(Variant(QStringLiteral("x")).kind(), varUString);
    EXPECT_EQ(Variant::fromDate(45000).kind(), varDate);
    const Variant array = Variant::array({Variant(1), Variant("a")});
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.elements().size(), 2);
    EXPECT_TRUE(Variant::fromBytes("\x01\x02").isBytes());
    EXPECT_TRUE(Variant().isAbsent());
    EXPECT_TRUE(Variant::Null().isAbsent());
}

TEST(Variant, NumbersOfDifferentKindsCompareByValue)
{
    EXPECT_EQ(Variant::fromSmallInt(5), Variant(5));
    EXPECT_EQ(Variant::fromInt64(5), Variant::fromByte(5));
    EXPECT_EQ(Variant(5), Variant(5.0));
    EXPECT_EQ(Variant::fromDate(44000), Variant(44000.0));
    // Text that reads as a number equals that number, while text that does not, such as abc below,
    // is simply unequal and throws nothing.
    EXPECT_EQ(Variant("5"), Variant(5));
    EXPECT_NE(Variant(5), Variant(6));
    EXPECT_NE(Variant("abc"), Variant(5));
    EXPECT_EQ(Variant::Null(), Variant::Null());
    // Empty differs from 0 in a comparison even though toInt32 turns it into 0.
    EXPECT_NE(Variant(), Variant(0));
    EXPECT_NE(Variant::Null(), Variant(0));
    EXPECT_NE(Variant("a"), Variant("A"));
}

TEST(Variant, ConversionsAndTheirErrors)
{
    FormatSettingsGuard pin(TFormatSettings::colombian());
    EXPECT_EQ(Variant(" 42").toInt32(), 42);
    EXPECT_EQ(Variant(2.5).toInt32(), 2);   // half to even
    // With the 2.5 above, this tells half to even from half away from zero, which would give 3
    // there; FormatFloat rounds the other way.
    EXPECT_EQ(Variant(3.5).toInt32(), 4);
    EXPECT_DOUBLE_EQ(Variant("12,5").toDouble(), 12.5);
    EXPECT_EQ(Variant(12.5).toString(), QStringLiteral("12,5"));
    EXPECT_EQ(Variant::fromSmallInt(-3).toString(), QStringLiteral("-3"));
    EXPECT_EQ(Variant::Null().toString(), QString());
    EXPECT_EQ(Variant().toInt32(), 0);
    EXPECT_THROW(Variant("abc").toInt32(), EVariantError);
    EXPECT_THROW(Variant("1.234").toDouble(), EVariantError);  // a point is no decimal here
    // Null refuses to become an integer, unlike Empty, yet it does give an empty text.
    EXPECT_THROW(Variant::Null().toInt32(), EVariantError);
    // 5000000000 is above the 32-bit maximum of 2147483647 and is refused rather than wrapped.
    EXPECT_THROW(Variant::fromInt64(5000000000LL).toInt32(), EVariantError);
    EXPECT_THROW(Variant(1).elements(), EVariantError);
    // Runs a conversion and hands back the text of its error. If nothing is thrown it returns an
    // empty string, so the comparison with the expected message fails; other exception types pass
    // through.
    const auto messageOf = [](auto conversion) {
        try {
            conversion();
        } catch (const EVariantError& e) {
            return e.Message;
        }
        return QString();
    };
    EXPECT_EQ(messageOf([] { Variant("x").toDouble(); }),
              QStringLiteral("Could not convert variant of type (UnicodeString) into type (Double)"));
    EXPECT_EQ(messageOf([] { Variant("x").toInt32(); }),
              QStringLiteral("Could not convert variant of type (UnicodeString) into type (Integer)"));
    EXPECT_EQ(messageOf([] { Variant::Null().toInt64(); }),
              QStringLiteral("Could not convert variant of type (Null) into type (Int64)"));
}

}  // namespace
