// System strings for the module's exports: a length-prefixed UTF-16 text (the byte length in
// the 32 bits before the first character, a zero character after the last), allocated and freed
// only by these functions. A null BSTR is an empty text.
#pragma once

#include <QString>
#include <cstdint>

using BSTR = char16_t*;

BSTR SysAllocString(const char16_t* text);            // zero-terminated source; nullptr gives nullptr
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
BSTR SysAllocQString(const QString& text);
void SysFreeString(BSTR s);                           // nullptr is allowed
uint32_t SysStringLen(BSTR s);                        // characters; 0 for nullptr
QString BstrToQString(BSTR s);
// Live allocations, so tests can prove that every string was freed.
int SysStringLiveCount();
