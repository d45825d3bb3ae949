// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// The longest message a report shows, in bytes. A message quotes what the user typed, which may
// be megabytes; beyond some pages nobody reads on, while laying out and holding the whole text
// costs the toolkit many times its size, enough to end the program under a memory limit.
inline constexpr std::size_t maxShownMessage = 8192;

// The error dialog's text: the message with a full stop added when it has none (an empty message
// stays empty), an empty line, then the two instructions; lines separated by CR LF. A message
// longer than maxShownMessage shows its head, cut at a character boundary, then a mark that says
// it was cut and how long it is, and no full stop.
std::string ComposeErrorText(std::string_view message);

// The whole text of a report that could not be built (say, memory ran out). Composed when the
// program starts, so that showing it needs no memory for the text.
const std::string &FallbackErrorText() noexcept;

} // namespace shell
