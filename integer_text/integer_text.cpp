// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "integer_text/integer_text.h"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

bool TryStrToInt(std::string_view text, std::int32_t &value) noexcept
{
    value = 0;
    // The limit counts the whole text, also what follows a NUL.
    if (text.size() > 255)
        return false;
    const char *first = text.data();
    const char *const last = first + text.size();

    // What std::from_chars does not take: blanks and tabs in front, one sign, one base prefix.
    // None of these steps takes a NUL, so one there is left for the end check below.
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';
    int base = 10;
    if (first != last) {
        switch (*first) {
        case '$':
        case 'x':
        case 'X':
            base = 16;
            ++first;
            break;
        case '%':
            base = 2;
            ++first;
            break;
        case '&':
            base = 8;
            ++first;
            break;
        case '0':
            if (last - first >= 2 && (first[1] == 'x' || first[1] == 'X')) {
                base = 16;
                first += 2;
            }
            break;
        default:
            break;
        }
    }

    // At least one digit, then the end of the text or a NUL, which ends it. from_chars takes no
    // blank, no "+" and no "-" into an unsigned type, so a second sign or prefix stops it too.
    std::uint32_t magnitude = 0;
    const auto [stop, error] = std::from_chars(first, last, magnitude, base);
    if (error != std::errc() || (stop != last && *stop != '\0'))
        return false;
    // Bases 16, 8 and 2 take any 32-bit pattern; base 10 only what int32_t holds once signed.
    if (base == 10 && magnitude > (negative ? 2147483648u : 2147483647u))
        return false;
    value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude); // modular
    return true;
}

std::int32_t StrToInt(std::string_view text)
{
    std::int32_t value;
    if (!TryStrToInt(text, value)) {
        // One allocation: a pasted 10 MB term under an address-space limit has no room for the
        // copies that operator+ would make (tests/e2e/test_endings.py, MemoryLimit).
        std::string message;
        message.reserve(text.size() + 24);
        message += '"';
        message += text;
        message += "\" is an invalid integer";
        throw EConvertError(std::move(message));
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
    std::array<char, 11> buffer; // "-2147483648"
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}
