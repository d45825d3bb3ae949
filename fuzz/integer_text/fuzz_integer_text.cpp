// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// Checks the integer conversions against a second parse that is slow but plainly right: it follows
// the rules one at a time on a copy of the text, keeps the magnitude as decimal digits of any
// length, and compares it with the limits as text. It shares no code with the conversions.

#include "integer_text/integer_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Parsed
{
    bool valid;
    std::int32_t value;
};

// Decimal digits, most significant first, without leading zeros; "" is zero.
using Decimal = std::string;

Decimal timesPlus(const Decimal &number, unsigned factor, unsigned addend)
{
    Decimal result(number.size(), '0');
    unsigned carry = addend;
    for (std::size_t i = number.size(); i-- > 0;) {
        const unsigned digit = static_cast<unsigned>(number[i] - '0') * factor + carry;
        result[i] = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    while (carry != 0) {
        result.insert(result.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
    const auto firstNonZero = result.find_first_not_of('0');
    return firstNonZero == Decimal::npos ? Decimal() : result.substr(firstNonZero);
}

bool notAbove(const Decimal &number, std::string_view limit)
{
    if (number.size() != limit.size())
        return number.size() < limit.size();
    return number <= limit;
}

int digitValue(char c)
{
    constexpr std::string_view lower = "0123456789abcdef";
    constexpr std::string_view upper = "0123456789ABCDEF";
    if (const auto at = lower.find(c); at != std::string_view::npos)
        return static_cast<int>(at);
    if (const auto at = upper.find(c); at != std::string_view::npos)
        return static_cast<int>(at);
    return -1;
}

Parsed referenceParse(std::string_view whole)
{
    constexpr Parsed invalid { false, 0 };
    if (whole.size() > 255)
        return invalid;
    std::string text(whole.substr(0, whole.find('\0')));

    text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));

    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.erase(0, 1);
    }

    unsigned base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.erase(0, 2);
    } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        base = 16;
        text.erase(0, 1);
    } else if (text.starts_with('%')) {
        base = 2;
        text.erase(0, 1);
    } else if (text.starts_with('&')) {
        base = 8;
        text.erase(0, 1);
    }

    if (text.empty())
        return invalid;
    Decimal magnitude;
    for (const char c : text) {
        const int digit = digitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return invalid;
        magnitude = timesPlus(magnitude, base, static_cast<unsigned>(digit));
    }

    const std::string_view limit = base != 10 ? "4294967295"
        : negative                            ? "2147483648"
                                              : "2147483647";
    if (!notAbove(magnitude, limit))
        return invalid;

    // At most ten digits now, so 64 bits hold it; the result is its bit pattern, negated modulo
    // 2^32 for a minus sign.
    std::uint64_t bits = 0;
    for (const char c : magnitude)
        bits = bits * 10 + static_cast<unsigned>(c - '0');
    if (negative)
        bits = (std::uint64_t { 1 } << 32) - bits;
    bits &= 0xFFFFFFFFu;
    const std::int64_t signedBits = bits >= 0x80000000u
        ? static_cast<std::int64_t>(bits) - 0x100000000
        : static_cast<std::int64_t>(bits);
    return { true, static_cast<std::int32_t>(signedBits) };
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkConversions(std::string_view text)
{
    const Parsed expected = referenceParse(text);

    std::int32_t value = 4711;
    check(TryStrToInt(text, value) == expected.valid);
    check(value == expected.value);
    check(StrToIntDef(text, 4711) == (expected.valid ? expected.value : 4711));
    check(StrToIntDef(text, -4711) == (expected.valid ? expected.value : -4711));

    try {
        check(StrToInt(text) == expected.value && expected.valid);
    } catch (const EConvertError &e) {
        check(!expected.valid);
        check(std::string_view(e.what()) == e.message().substr(0, e.message().find('\0')));
        check(e.message() == "\"" + std::string(text) + "\" is an invalid integer");
    }
}

void checkIntToStr(std::int32_t value)
{
    std::array<char, 16> buffer {};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const std::string text = IntToStr(value);
    check(text
        == std::string_view(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data())));
    check(referenceParse(text).valid && referenceParse(text).value == value);
    std::int32_t parsed = value ^ 1;
    check(TryStrToInt(text, parsed) && parsed == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    checkConversions(text);

    const Parsed parsed = referenceParse(text);
    if (parsed.valid)
        checkIntToStr(parsed.value);
    // Any 32-bit value, not only those that come out of a valid text.
    if (size >= 4) {
        std::uint32_t bits;
        std::memcpy(&bits, data, sizeof bits);
        checkIntToStr(static_cast<std::int32_t>(bits));
    }
    return 0;
}
