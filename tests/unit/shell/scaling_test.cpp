// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/scaling.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ScaleCase
{
    int value;
    int target;
    int current;
    int expected;
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.value << " at " << c.target << "/" << c.current;
}

class ScaleToDensityTest : public testing::TestWithParam<ScaleCase>
{
};

TEST_P(ScaleToDensityTest, RoundsHalfToEven)
{
    const auto &c = GetParam();
    EXPECT_EQ(shell::scaleToDensity(c.value, c.target, c.current), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ScaleToDensityTest, testing::Values(
    // 144 dpi: the window 291 x 154 and a button at 40, 8 sized 75 x 25.
    ScaleCase{291, 144, 96, 436},   // 436.5
    ScaleCase{154, 144, 96, 231},
    ScaleCase{40,  144, 96, 60},
    ScaleCase{8,   144, 96, 12},
    ScaleCase{75,  144, 96, 112},   // 112.5
    ScaleCase{25,  144, 96, 38},    // 37.5
    ScaleCase{90,  144, 96, 135},
    ScaleCase{97,  144, 96, 146},   // 145.5
    ScaleCase{83,  144, 96, 124},   // 124.5
    // 120 dpi: the client area and the first edit field.
    ScaleCase{291, 120, 96, 364},   // 363.75
    ScaleCase{154, 120, 96, 192},   // 192.5
    ScaleCase{90,  120, 96, 112},   // 112.5
    ScaleCase{97,  120, 96, 121},   // 121.25
    ScaleCase{83,  120, 96, 104},   // 103.75
    // Halves go to the even neighbour, in both directions and for negative values.
    ScaleCase{1,   144, 96, 2},     // 1.5
    ScaleCase{3,   144, 96, 4},     // 4.5
    ScaleCase{5,   144, 96, 8},     // 7.5
    ScaleCase{-1,  144, 96, -2},    // -1.5
    ScaleCase{-3,  144, 96, -4},    // -4.5
    ScaleCase{-25, 144, 96, -38},   // -37.5
    ScaleCase{-90, 120, 96, -112},  // -112.5
    ScaleCase{-7,  120, 96, -9},    // -8.75
    ScaleCase{-6,  120, 96, -8},    // -7.5
    ScaleCase{1,   48,  96, 0},     // 0.5
    ScaleCase{3,   48,  96, 2},     // 1.5
    ScaleCase{0,   144, 96, 0},
    // Down and between densities other than the design one.
    ScaleCase{100, 72,  96, 75},
    ScaleCase{100, 144, 120, 120},
    ScaleCase{364, 96,  120, 291},  // 291.2
    // Same density, or none known: unchanged.
    ScaleCase{291, 96,  96, 291},
    ScaleCase{-5,  96,  96, -5},
    ScaleCase{291, 144, 0,  291},
    // No overflow on the way: the product is taken in 64 bits.
    ScaleCase{2147483647, 96, 144, 1431655765},   // 1431655764.67
    ScaleCase{-2147483647 - 1, 96, 192, -1073741824}));
// clang-format on

} // namespace
