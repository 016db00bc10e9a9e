// Shared by the fuzz targets: a check that stops the run with a readable reason (libFuzzer
// saves the input that broke it), and the reading of fuzz bytes as text.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                       \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// Fuzz bytes as text: UTF-8, malformed sequences becoming replacement characters, as a text
// handed over by a host would arrive.
inline QString fuzzText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}
