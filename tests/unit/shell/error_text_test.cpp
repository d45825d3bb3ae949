// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/error_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

using namespace std::string_view_literals;

namespace {

constexpr std::string_view instructions
    = "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program."sv;

struct TextCase
{
    std::string_view message;
    std::string_view shown; // the message as it heads the dialog's text
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << testing::PrintToString(std::string(c.message));
}

class ComposeErrorTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(ComposeErrorTextTest, AppendsFullStopThenInstructions)
{
    const auto &c = GetParam();
    EXPECT_EQ(shell::ComposeErrorText(c.message), std::string(c.shown) + std::string(instructions));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, ComposeErrorTextTest, testing::Values(
    TextCase{"\"12a\" is an invalid integer"sv, "\"12a\" is an invalid integer."sv},
    TextCase{"Unable to create file \"IniFileDemoIni.txt\""sv,
             "Unable to create file \"IniFileDemoIni.txt\"."sv},
    // Already ends in a full stop: none added, however the sentence is built.
    TextCase{"Form resource Tqem274f1 not found. For resourceless forms CreateNew constructor must "
             "be used. See the global variable RequireDerivedFormResource."sv,
             "Form resource Tqem274f1 not found. For resourceless forms CreateNew constructor must "
             "be used. See the global variable RequireDerivedFormResource."sv},
    TextCase{"x"sv,        "x."sv},
    TextCase{"."sv,        "."sv},
    TextCase{"Done?"sv,    "Done?."sv},   // only a full stop counts
    TextCase{"a.b"sv,      "a.b."sv},     // a full stop inside does not
    TextCase{"abc "sv,     "abc ."sv},    // nothing is trimmed
    TextCase{"ends.\r\n"sv, "ends.\r\n."sv},
    TextCase{"12\0ab"sv,   "12\0ab."sv},  // a NUL is an ordinary byte here
    TextCase{""sv,         ""sv}));       // empty: the text begins with the empty line
// clang-format on

TEST(ComposeErrorText, ExactLayout)
{
    EXPECT_EQ(shell::ComposeErrorText("\"abc\" is an invalid integer"),
        "\"abc\" is an invalid integer.\r\n"
        "\r\n"
        "Press OK to ignore and risk data corruption.\r\n"
        "Press Abort to kill the program.");
}

// A message beyond the bound shows its head and a mark with its whole length; the head never ends
// inside a UTF-8 sequence.
TEST(ComposeErrorText, CutsALongMessageAtACharacterBoundary)
{
    const std::size_t limit = shell::maxShownMessage;
    const std::string fits(limit, '7');
    EXPECT_EQ(shell::ComposeErrorText(fits), fits + "." + std::string(instructions));

    const std::string over(limit + 1, '7');
    EXPECT_EQ(shell::ComposeErrorText(over),
        std::string(limit, '7') + "\xE2\x80\xA6 [cut here: the message is "
            + std::to_string(limit + 1) + " bytes long]" + std::string(instructions));

    // "\xC3\xA9" straddles the bound: the whole character goes.
    const std::string straddling = std::string(limit - 1, 'a') + "\xC3\xA9" + std::string(10, 'b');
    EXPECT_EQ(shell::ComposeErrorText(straddling),
        std::string(limit - 1, 'a') + "\xE2\x80\xA6 [cut here: the message is "
            + std::to_string(limit + 11) + " bytes long]" + std::string(instructions));

    const std::string huge(10u << 20, 'x');
    EXPECT_EQ(shell::ComposeErrorText(huge).size(),
        limit
            + std::string_view("\xE2\x80\xA6 [cut here: the message is 10485760 bytes long]").size()
            + instructions.size());
}

TEST(ComposeErrorText, FallbackIsFixed)
{
    EXPECT_EQ(shell::FallbackErrorText(),
        "An error occurred, and its report could not be built." + std::string(instructions));
}

} // namespace
