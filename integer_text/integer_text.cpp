#include "integer_text/integer_text.h"

#include <array>

namespace {

constexpr std::size_t maxTextLength = 255;

// Digit value of a byte in any base up to 16; 255 for a byte that is no digit at all.
constexpr std::array<std::uint8_t, 256> digitValues = [] {
    std::array<std::uint8_t, 256> table {};
    table.fill(255);
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

} // namespace

bool TryStrToInt(std::string_view text, std::int32_t &value) noexcept
{
    value = 0;
    if (text.size() > maxTextLength)
        return false;

    // A NUL byte ends the text, and so does the end of the view: at() reads NUL there. Each step
    // below stops at the first byte it does not take, and none takes a NUL, so nothing after the
    // first NUL is ever looked at.
    const auto at = [text](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

    std::size_t i = 0;
    while (at(i) == ' ' || at(i) == '\t')
        ++i;

    bool negative = false;
    if (at(i) == '+' || at(i) == '-') {
        negative = at(i) == '-';
        ++i;
    }

    std::uint32_t base = 10;
    switch (at(i)) {
    case '$':
    case 'x':
    case 'X':
        base = 16;
        ++i;
        break;
    case '%':
        base = 2;
        ++i;
        break;
    case '&':
        base = 8;
        ++i;
        break;
    case '0':
        if (at(i + 1) == 'x' || at(i + 1) == 'X') {
            base = 16;
            i += 2;
        }
        break;
    default:
        break;
    }
    if (at(i) == '\0')
        return false;

    // The magnitude is built in 64 bits, so checking it against the limit after each digit can
    // never overflow: limit * 16 + 15 is far below 2^64.
    const std::uint64_t limit = base != 10 ? 0xFFFFFFFFu : negative ? 2147483648u : 2147483647u;
    std::uint64_t magnitude = 0;
    if (base == 10) {
        // The common case, kept apart so that the compiler sees the constant base.
        for (char c; (c = at(i)) != '\0'; ++i) {
            const std::uint32_t digit = static_cast<unsigned char>(c) - std::uint32_t { '0' };
            if (digit > 9)
                return false;
            magnitude = magnitude * 10 + digit;
            if (magnitude > limit)
                return false;
        }
    } else {
        for (char c; (c = at(i)) != '\0'; ++i) {
            const std::uint32_t digit = digitValues[static_cast<unsigned char>(c)];
            if (digit >= base)
                return false;
            magnitude = magnitude * base + digit;
            if (magnitude > limit)
                return false;
        }
    }

    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    value = static_cast<std::int32_t>(bits); // modular since C++20
    return true;
}

std::int32_t StrToInt(std::string_view text)
{
    std::int32_t value;
    if (!TryStrToInt(text, value)) {
        std::string message;
        message.reserve(text.size() + 24);
        message += '"';
        message += text;
        message += "\" is an invalid integer";
        throw EConvertError(message);
    }
    return value;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) noexcept
{
    std::int32_t value;
    return TryStrToInt(text, value) ? value : defaultValue;
}

std::string IntToStr(std::int32_t value)
{
    std::array<char, 11> buffer;
    auto end = buffer.end();
    auto cursor = end;
    // The magnitude of INT32_MIN does not fit in int32_t but does in uint32_t.
    std::uint32_t magnitude
        = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        *--cursor = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--cursor = '-';
    return std::string(cursor, end);
}
