// Word lists and a seeded random source for the demo data: given names, surnames, streets.
#pragma once

#include <QString>
#include <cstdint>

namespace demo {

// SplitMix64: small, fast and the same on every platform, so a seed always gives the same data.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % uint64_t(n)); }         // 0 .. n-1
    int between(int lo, int hi) { return lo + below(hi - lo + 1); } // lo .. hi
    bool chance(int percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

QString givenName(Random& r);
QString surname(Random& r);
QString street(Random& r);

}  // namespace demo
