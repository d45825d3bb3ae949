// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>

namespace shell {

// value * target / current, rounded to the nearest integer with an exact half going to the even
// neighbour. Computed in integers, so no rounding of an intermediate result can move a half.
constexpr int scaleToDensity(int value, int target, int current) noexcept
{
    if (current <= 0 || target == current)
        return value;
    const std::int64_t product = std::int64_t { value } * target;
    std::int64_t quotient = product / current;
    std::int64_t remainder = product % current;
    if (remainder < 0) {
        remainder += current;
        --quotient;
    }
    const std::int64_t twice = 2 * remainder;
    if (twice > current || (twice == current && quotient % 2 != 0))
        ++quotient;
    return static_cast<int>(quotient);
}

} // namespace shell
