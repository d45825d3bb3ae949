// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "integer_text/integer_text.h"
#include "tests/unit/expect_throw.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::literals;
using test_support::thrownMessage;

namespace {

constexpr std::int32_t minInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t maxInt = std::numeric_limits<std::int32_t>::max();

struct ConversionCase
{
    std::string_view text;
    bool valid;
    std::int32_t value;
};

std::string escaped(char c)
{
    switch (c) {
    case '\0':
        return "\\0";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return std::string(1, c);
    constexpr std::string_view hex = "0123456789ABCDEF";
    return { '\\', 'x', hex[byte >> 4], hex[byte & 15] };
}

// The row names itself: MatchesTable/"12\0ab", MatchesTable/" {253}123". Printed by hand because
// gtest would add a second, multi-line rendering for non-ASCII bytes, and long runs of one byte
// are shortened so that the test names stay readable.
void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << '"';
    for (std::size_t i = 0; i < c.text.size();) {
        std::size_t run = 1;
        while (i + run < c.text.size() && c.text[i + run] == c.text[i])
            ++run;
        if (run >= 8)
            *os << escaped(c.text[i]) << '{' << run << '}';
        else
            for (std::size_t k = 0; k < run; ++k)
                *os << escaped(c.text[i]);
        i += run;
    }
    *os << '"';
}

std::string invalidMessage(std::string_view text)
{
    return '"' + std::string(text) + "\" is an invalid integer";
}

std::string strToIntMessage(std::string_view text)
{
    return thrownMessage<EConvertError>([text] { (void)StrToInt(text); });
}

// Rows longer than a literal can comfortably be; static so the rows may point into them.
const std::string &blanksThen123(std::size_t blanks)
{
    static const std::array<std::string, 2> texts {
        std::string(252, ' ') + "123",
        std::string(253, ' ') + "123",
    };
    return texts.at(blanks - 252);
}

const std::string &nulThenPadding(std::size_t length)
{
    static const std::array<std::string, 2> texts {
        "12\0"s + std::string(252, 'a'),
        "12\0"s + std::string(253, 'a'),
    };
    return texts.at(length - 255);
}

const std::string &zerosThenMaximum()
{
    static const std::string text = "+" + std::string(244, '0') + "2147483647";
    return text;
}

std::vector<ConversionCase> conversionTable()
{
    // clang-format off
    return {
        {"0"sv,                      true,  0},
        {"123"sv,                    true,  123},
        {"+123"sv,                   true,  123},
        {"0123"sv,                   true,  123},
        {"-123"sv,                   true,  -123},
        {"-0"sv,                     true,  0},
        {"+0"sv,                     true,  0},
        {"$0"sv,                     true,  0},
        {"0x0"sv,                    true,  0},
        {" \t -5"sv,                 true,  -5},      // blanks and tabs are skipped in front
        {"123 "sv,                   false, 0},       // ...and nowhere else
        {"123\t"sv,                  false, 0},
        {"1 2"sv,                    false, 0},
        {"- 5"sv,                    false, 0},
        {"+-5"sv,                    false, 0},       // one sign only
        {"--5"sv,                    false, 0},
        {"$-10"sv,                   false, 0},       // the sign comes before the prefix
        {""sv,                       false, 0},
        {"-"sv,                      false, 0},
        {"+"sv,                      false, 0},
        {"$"sv,                      false, 0},
        {"x"sv,                      false, 0},
        {"0x"sv,                     false, 0},
        {"-0x"sv,                    false, 0},
        {"%"sv,                      false, 0},
        {"&"sv,                      false, 0},
        {"   "sv,                    false, 0},
        {" \t"sv,                    false, 0},
        {"2147483647"sv,             true,  maxInt},
        {"0000000000002147483647"sv, true,  maxInt},  // leading zeros never count
        {"-2147483648"sv,            true,  minInt},
        {"-0002147483648"sv,         true,  minInt},
        {"2147483648"sv,             false, 0},       // one past the maximum
        {"-2147483649"sv,            false, 0},
        {"4294967295"sv,             false, 0},       // any 32-bit pattern, but not in base 10
        {"99999999999"sv,            false, 0},
        {"99999999999999999999999"sv, false, 0},      // would wrap a 64-bit accumulator
        {"$1F"sv,                    true,  31},
        {"$1f"sv,                    true,  31},
        {"0x1F"sv,                   true,  31},
        {"0X1f"sv,                   true,  31},
        {"x1F"sv,                    true,  31},
        {"X1F"sv,                    true,  31},
        {"$aBcDeF"sv,                true,  0xABCDEF},
        {"&17"sv,                    true,  15},
        {"%101"sv,                   true,  5},
        {"-$10"sv,                   true,  -16},
        {"-0x10"sv,                  true,  -16},
        {"+$10"sv,                   true,  16},
        {"-x10"sv,                   true,  -16},
        {"00x10"sv,                  false, 0},       // "0x" counts only directly after the sign
        {"x0x10"sv,                  false, 0},       // one prefix only
        {"$$10"sv,                   false, 0},
        {"0b101"sv,                  false, 0},
        {"1A"sv,                     false, 0},       // a digit of base 16 only
        {"A"sv,                      false, 0},
        {"&8"sv,                     false, 0},       // not below the base
        {"%2"sv,                     false, 0},
        {"$G"sv,                     false, 0},
        {"$g"sv,                     false, 0},
        {"$@"sv,                     false, 0},       // the bytes next to the digit ranges
        {"$`"sv,                     false, 0},
        {"1:"sv,                     false, 0},
        {"1/"sv,                     false, 0},
        {"12.0"sv,                   false, 0},
        {"1,000"sv,                  false, 0},
        {"1e3"sv,                    false, 0},
        {"$7FFFFFFF"sv,              true,  maxInt},
        {"$80000000"sv,              true,  minInt},  // bases 16, 8 and 2 give the bit pattern
        {"-$80000000"sv,             true,  minInt},
        {"$FFFFFFFF"sv,              true,  -1},
        {"-$FFFFFFFF"sv,             true,  1},
        {"$0000000000FFFFFFFF"sv,    true,  -1},
        {"&37777777777"sv,           true,  -1},
        {"%11111111111111111111111111111111"sv, true, -1},
        {"$100000000"sv,             false, 0},
        {"&40000000000"sv,           false, 0},
        {"%100000000000000000000000000000000"sv, false, 0},
        {"12\0ab"sv,                 true,  12},      // NUL ends the text
        {"0\0"sv,                    true,  0},
        {"\0"sv "5"sv,               false, 0},
        {"-\0"sv "5"sv,              false, 0},
        {"12 \0"sv,                  false, 0},       // the end at NUL is no licence for blanks
        {blanksThen123(252),         true,  123},     // 255 bytes
        {blanksThen123(253),         false, 0},       // 256 bytes
        {zerosThenMaximum(),         true,  maxInt},  // 255 bytes, nearly all leading zeros
        {nulThenPadding(255),        true,  12},
        {nulThenPadding(256),        false, 0},       // the limit counts what follows the NUL
        {"\r\n5"sv,                  false, 0},       // only blanks and tabs are white space
        {"\n5"sv,                    false, 0},
        {"\f5"sv,                    false, 0},
        {"\v5"sv,                    false, 0},
        {"5\n"sv,                    false, 0},
        {"\xC2\xA0" "5"sv,           false, 0},       // a non-breaking space
        {"\xEF\xBC\x91"sv,           false, 0},       // the fullwidth digit one
        {"1\xEF\xBC\x91"sv,          false, 0},
        {"\xB1"sv,                   false, 0},       // "1" with the high bit set
    };
    // clang-format on
}

class ConversionTest : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(ConversionTest, MatchesTable)
{
    const auto &c = GetParam();

    std::int32_t value = 4711; // poisoned: a parse that forgets to store fails here
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid);
    EXPECT_EQ(value, c.valid ? c.value : 0);

    if (c.valid)
        EXPECT_EQ(StrToInt(c.text), c.value);
    else
        EXPECT_EQ(strToIntMessage(c.text), invalidMessage(c.text));

    // Two defaults, so that no row's value can pass for the default by chance.
    EXPECT_EQ(StrToIntDef(c.text, 7), c.valid ? c.value : 7);
    EXPECT_EQ(StrToIntDef(c.text, minInt), c.valid ? c.value : minInt);
}

INSTANTIATE_TEST_SUITE_P(Rules, ConversionTest, testing::ValuesIn(conversionTable()));

TEST(StrToInt, MessageQuotesTheText)
{
    EXPECT_EQ(strToIntMessage("12a"sv), R"("12a" is an invalid integer)"sv);
    EXPECT_EQ(strToIntMessage(""sv), R"("" is an invalid integer)"sv);
    // Not trimmed: the blanks in front and behind stay.
    EXPECT_EQ(strToIntMessage(" 5 "sv), R"(" 5 " is an invalid integer)"sv);
}

TEST(StrToInt, MessageQuotesTheWholeOverlongText)
{
    const std::string text = std::string(253, ' ') + "123";
    ASSERT_EQ(text.size(), 256u);
    const std::string message = strToIntMessage(text);
    EXPECT_EQ(message.size(), 256u + 24u);
    EXPECT_EQ(message, "\"" + text + "\" is an invalid integer");
}

TEST(StrToInt, MessageQuotesTheTextPastANul)
{
    EXPECT_EQ(strToIntMessage("\0"
                              "5x"sv),
        "\"\0"
        "5x\" is an invalid integer"sv);
    // what() can only carry the message up to the NUL.
    EXPECT_EQ(thrownMessage<Exception>([] { (void)StrToInt("ab\0cd"sv); }), "\"ab");
}

TEST(StrToInt, RaisesAnEConvertErrorThatIsAnException)
{
    EXPECT_EQ(strToIntMessage("x"sv), R"("x" is an invalid integer)");
    EXPECT_EQ(thrownMessage<Exception>([] { (void)StrToInt("12a"sv); }),
        R"("12a" is an invalid integer)");
}

TEST(IntToStr, WritesPlainDecimal)
{
    // clang-format off
    const std::array<std::pair<std::int32_t, std::string_view>, 11> cases {{
        {0,        "0"},
        {5,        "5"},
        {-5,       "-5"},
        {10,       "10"},
        {-10,      "-10"},
        {1000000,  "1000000"},   // no grouping
        {-1,       "-1"},
        {maxInt,   "2147483647"},
        {minInt,   "-2147483648"},
        {minInt + 1, "-2147483647"},
        {999999999, "999999999"},
    }};
    // clang-format on
    for (const auto &[value, text] : cases)
        EXPECT_EQ(IntToStr(value), text) << "value " << value;
}

// What IntToStr must write, obtained independently of its std::to_chars.
std::string reference(std::int32_t value)
{
    return std::to_string(value);
}

void expectRoundTrip(std::int32_t value)
{
    const std::string text = IntToStr(value);
    EXPECT_EQ(text, reference(value));
    EXPECT_LE(text.size(), 11u);
    std::int32_t parsed = value ^ 1; // poisoned
    EXPECT_TRUE(TryStrToInt(text, parsed)) << text;
    EXPECT_EQ(parsed, value) << text;
    EXPECT_EQ(StrToIntDef(text, value ^ 1), value) << text;
}

TEST(IntToStr, ParsesBackAtEveryBoundary)
{
    std::vector<std::int32_t> values { minInt, minInt + 1, -1, 0, 1, maxInt - 1, maxInt };
    // Each change in the number of digits, on both sides of zero.
    for (std::int64_t power = 10; power <= maxInt; power *= 10) {
        for (const std::int64_t v : { power - 1, power, power + 1 }) {
            values.push_back(static_cast<std::int32_t>(v));
            values.push_back(static_cast<std::int32_t>(-v));
        }
    }
    for (const std::int32_t v : values)
        expectRoundTrip(v);
}

TEST(IntToStr, ParsesBackForARandomSample)
{
    std::mt19937 generator(274); // fixed, so a failure repeats
    std::uniform_int_distribution<std::int32_t> anyValue(minInt, maxInt);
    for (int i = 0; i < 200000; ++i) {
        expectRoundTrip(anyValue(generator));
        if (HasFailure())
            break;
    }
}

} // namespace
