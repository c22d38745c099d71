/*
 * Draws every number from the one seeded engine, so the order of calls decides which value each
 * caller gets.
 */
#include "engine/core/Random.h"

namespace engine {

float Random::Value() {
    return std::uniform_real_distribution<float>(0.0F, 1.0F)(engine_);
}

float Random::Range(float min, float max) {
    if (!(max > min)) {
        return min;
    }
    return std::uniform_real_distribution<float>(min, max)(engine_);
}

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) {
        return min;
    }
    // The distribution includes both ends, so Range(0, 3) draws from 0 to 2.
    return std::uniform_int_distribution<int>(min, maxExclusive - 1)(engine_);
}

}  // namespace engine
