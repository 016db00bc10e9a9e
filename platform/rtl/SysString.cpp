// System strings: the 32-bit byte length, then the UTF-16 characters and a zero character.
#include "platform/rtl/SysString.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Each string is one malloc block, and callers get a pointer past its four length bytes, so
// measuring and freeing step back by that same amount. All allocators end in SysAllocStringLen,
// which raises the atomic live count; SysFreeString lowers it.
std::atomic<int> liveStrings{0};
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(char16_t)));
    if (!block) return nullptr;
    // The prefix counts bytes and leaves out the closing zero: "abc" stores 6, which SysStringLen
    // halves back to 3.
    const uint32_t bytes = length * uint32_t(sizeof(char16_t));
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text) std::memcpy(chars, text, size_t(length) * sizeof(char16_t));
    else std::memset(chars, 0, size_t(length) * sizeof(char16_t));
    chars[length] = 0;
    ++liveStrings;
    return chars;
}

BSTR SysAllocString(const char16_t* text)
{
    if (!text) return nullptr;
    uint32_t n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocQString(const QString& text)
{
    return SysAllocStringLen(reinterpret_cast<const char16_t*>(text.utf16()), uint32_t(text.size()));
}

void SysFreeString(BSTR s)
{
    // Null returns before the counter changes, because a null result was never counted as an
    // allocation.
    if (!s) return;
    --liveStrings;
    std::free(reinterpret_cast<char*>(s) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR s)
{
    if (!s) return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<char*>(s) - sizeof(uint32_t), sizeof bytes);
    return bytes / uint32_t(sizeof(char16_t));
}

QString BstrToQString(BSTR s) { return QString::fromUtf16(s, qsizetype(SysStringLen(s))); }

int SysStringLiveCount() { return liveStrings.load(); }
