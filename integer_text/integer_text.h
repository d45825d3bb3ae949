// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "exception/exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Conversions between text and 32-bit integers. The text is bytes; no locale is consulted.
// Accepted: an optional run of blanks and tabs, one optional sign, an optional base prefix
// ("$", "x", "X" or "0x"/"0X" for 16, "%" for 2, "&" for 8), then digits of the base. A NUL byte
// ends the text; texts longer than 255 bytes are never valid. Bases 16, 8 and 2 accept any
// 32-bit pattern.

class EConvertError : public Exception
{
public:
    explicit EConvertError(std::string message)
        : Exception(message)
        , m_message(std::make_shared<const std::string>(std::move(message)))
    { }

    // what() is a C string and so ends at the first NUL, but the message quotes the text exactly,
    // NUL bytes included; this gives every byte. Shared, so copying the error cannot throw.
    std::string_view message() const noexcept { return *m_message; }

private:
    std::shared_ptr<const std::string> m_message;
};

// True and the value for a valid text; false and 0 otherwise. Never throws.
bool TryStrToInt(std::string_view text, std::int32_t &value) noexcept;

// The value of a valid text; throws EConvertError quoting the whole text otherwise.
std::int32_t StrToInt(std::string_view text);

// The value of a valid text; defaultValue otherwise.
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) noexcept;

std::string IntToStr(std::int32_t value);
