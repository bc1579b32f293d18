// A small, fully specified random number generator (xoshiro256**, seeded with
// splitmix64) and the few distributions the market needs, written out here so
// that the same seed gives the same prices with every standard library.
#pragma once

#include <cstdint>

namespace quorvane::sim {

class Random {
public:
    explicit Random(std::uint64_t seed);

    std::uint64_t next();
    // Uniform in [0, 1).
    double uniform();
    // Uniform integer in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high);
    // Standard normal (Box-Muller).
    double normal();
    bool chance(double probability) { return uniform() < probability; }

private:
    std::uint64_t state_[4];
    bool has_spare_ = false;
    double spare_ = 0.0;
};

}  // namespace quorvane::sim
