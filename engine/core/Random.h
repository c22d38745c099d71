#pragma once
// Seedable random numbers for a scene (decorations, jitter). The default seed is fixed so tests and
// headless runs repeat exactly; the app may seed from the clock. Main thread only.
#include <cstdint>
#include <random>

namespace engine {

class Random {
public:
    static constexpr std::uint32_t kDefaultSeed = 20240601;

    explicit Random(std::uint32_t seed = kDefaultSeed) : engine_(seed) {}

    void Seed(std::uint32_t seed) { engine_.seed(seed); }
    float Value();                         // in [0, 1)
    float Range(float min, float max);     // in [min, max)
    int Range(int min, int maxExclusive);  // in [min, maxExclusive); min when the range is empty

private:
    std::mt19937 engine_;
};

}  // namespace engine
