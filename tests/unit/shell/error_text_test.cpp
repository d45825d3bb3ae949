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

} // namespace
