/*
 * Checks that a gradient gives the same result whatever order its keys came in, blends linearly
 * between neighbours, and holds the end colours beyond them.
 */
#include "app/ui/ColorGradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kf {
namespace {

// Given out of order on purpose.
const ColorGradient kRamp({{1.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
                           {0.0f, {1.0f, 0.0f, 0.0f, 1.0f}},
                           {0.5f, {0.0f, 1.0f, 0.0f, 0.5f}}});

struct Case {
    float position;
    engine::Color expected;
};

class ColorGradientTest : public testing::TestWithParam<Case> {};

TEST_P(ColorGradientTest, BlendsBetweenKeysAndHoldsTheEnds) {
    EXPECT_EQ(kRamp.Evaluate(GetParam().position), GetParam().expected);
}

// At 0.25 the colour is halfway from red to green: 127.5 rounds to 128, and alpha 0.75 becomes
// 191. Infinity takes the last key's colour and NaN the first.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorGradientTest,
    testing::Values(Case{-3.0f, engine::Color::Rgb(255, 0, 0)}, Case{0.0f, engine::Color::Rgb(255, 0, 0)},
                    Case{0.25f, engine::Color::Rgb(128, 128, 0, 191)},
                    Case{0.5f, engine::Color::Rgb(0, 255, 0, 128)},
                    Case{0.75f, engine::Color::Rgb(0, 128, 128, 191)},
                    Case{1.0f, engine::Color::Rgb(0, 0, 255)}, Case{1e7f, engine::Color::Rgb(0, 0, 255)},
                    Case{std::numeric_limits<float>::infinity(), engine::Color::Rgb(0, 0, 255)},
                    Case{std::nanf(""), engine::Color::Rgb(255, 0, 0)}));

// With no keys there is nothing to hold or blend, so white is the fallback.
TEST(ColorGradientEmpty, IsWhite) {
    EXPECT_EQ(ColorGradient{}.Evaluate(0.5f), engine::colors::White);
}

}  // namespace
}  // namespace kf
