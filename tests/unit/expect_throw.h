// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// thrownMessage<Error>(operation): the one way the unit tests check "throws Error with message M",
// as EXPECT_EQ(thrownMessage<EFCreateError>([&] { ini.WriteString(...); }), "Unable to ...").
#include <exception>
#include <string>
#include <utility>

namespace test_support {

// The message of the Error (or a class derived from it) that operation throws: every byte, through
// message() where the error has one (EConvertError's what() ends at a NUL that the text may hold).
// Any other outcome comes back as a text that no expected message equals, saying what happened.
template <typename Error, typename Operation> std::string thrownMessage(Operation &&operation)
{
    try {
        std::forward<Operation>(operation)();
    } catch (const Error &error) {
        if constexpr (requires { error.message(); })
            return std::string(error.message());
        else
            return error.what();
    } catch (const std::exception &other) {
        return "[another exception: " + std::string(other.what()) + "]";
    }
    return "[no exception]";
}

} // namespace test_support
