// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <stdexcept>

// The one base of every failure the program reports. what() is the complete message the user sees.
class Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
