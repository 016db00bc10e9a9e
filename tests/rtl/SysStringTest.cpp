// System strings: length prefix, contents and release.
#include "platform/rtl/SysString.h"

#include <gtest/gtest.h>

// Follows one string from allocation to release: its length leaves out the closing NUL, null is
// accepted throughout, and the live count must return to its starting value.
TEST(SysString, AllocatesLengthPrefixedTextAndFreesIt)
{
    const int before = SysStringLiveCount();
    BSTR s = SysAllocQString(QStringLiteral("Año"));
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(BstrToQString(s), QStringLiteral("Año"));
    EXPECT_EQ(s[3], u'\0');
    SysFreeString(s);
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLiveCount(), before);
}
