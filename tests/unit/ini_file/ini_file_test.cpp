// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "file_helpers.h"
#include "ini_file/ini_file.h"
#include "state_file.h"
#include "tests/unit/expect_throw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

using namespace std::string_view_literals;
using test_files::fixture;
using test_files::readBytes;
using test_files::ScratchDirectory;
using test_files::stateFile;
using test_files::writeBytes;
using test_support::thrownMessage;

namespace {

// Rows fill this positionally, so the field order must stay as it is: {"5", "998", 30, 10, 350,
// 120} gives the two terms, then left, top, width and height. Swapping two fields of the same type
// would still compile and would put values under the wrong keys.
struct State
{
    // Text rather than a number, so a row can hand over blanks or bytes that no integer could
    // hold, such as "1;2 #3". The view owns nothing; the rows use string literals, which outlive
    // the tests.
    std::string_view firstTerm;
    std::string_view secondTerm;
    // The geometry covers the whole 32-bit range: KeyKeepsItsSpelling sends -5, 0, the maximum and
    // the minimum through these four fields.
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

// The save of the program: one INI object, six writes in this order.
void save(const State &state)
{
    // The name is relative, so the calling test must have its ScratchDirectory in place first.
    TIniFile ini(stateFile);
    // Every write reaches the file by itself, so no UpdateFile call follows. In a new file the
    // order of the calls sets the order of the sections; sections already in the file keep their
    // place, and a missing one is appended after them.
    ini.WriteString("Terms", "FirstTerm", state.firstTerm);
    ini.WriteString("Terms", "SecondTerm", state.secondTerm);
    ini.WriteInteger("AppWindow", "left", state.left);
    ini.WriteInteger("AppWindow", "top", state.top);
    ini.WriteInteger("AppWindow", "width", state.width);
    // The last value is a formatted integer without blanks, so nothing is left for a later rebuild
    // to trim. Were a padded term written last, its blanks would stay in the file.
    ini.WriteInteger("AppWindow", "height", state.height);
}

// ---------------------------------------------------------------------------------------------
// Reads: the file's bytes, one lookup, and what it gives.

struct ReadCase
{
    // Also becomes the last part of the gtest test name, so it has to be unique in its table and
    // made of letters, digits and underscores.
    std::string_view name;
    // The rows build these views from sv literals, which carry their length. From a plain literal
    // the view would end at the first NUL, and "k=a\0b" would reach the file as "k=a".
    std::string_view file;
    std::string_view section;
    std::string_view key;
    // A text read with the default "dflt" when set; otherwise an integer read with default 30.
    std::optional<std::string_view> text;
    // Equal to the default passed to ReadInteger, so a row expecting 30 states that the lookup
    // fell back. A row that means to prove a parsed value needs another number, such as 200 or
    // -16.
    std::int32_t integer = 30;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ReadCase. It
// keeps raw control bytes and NULs out of the test output.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

// Empty because it only ties the parameter type to the suite name, which TEST_P and the
// instantiation must both use.
class IniRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P(IniRead, MatchesTable)
{
    const ReadCase &c = GetParam();
    // Has to precede writeBytes, because the relative file name resolves against the working
    // directory.
    ScratchDirectory dir;
    writeBytes(stateFile, c.file);
    const TIniFile ini(stateFile);
    // Tests whether a text is expected, not whether it is non-empty: EmptyValueIsEmptyText holds
    // "" and still takes the ReadString branch. In the other branch "left=-$10" is read as
    // hexadecimal 10 with a sign, giving -16, while "left=100 ; remark" is no integer as a whole
    // and gives 30.
    if (c.text)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), *c.text);
    else
        EXPECT_EQ(ini.ReadInteger(c.section, c.key, 30), c.integer);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lookups, IniRead, testing::Values(
    ReadCase{"CaseOfAsciiLettersIgnored",   "[terms]\nfirstterm = 5\n"sv,              "Terms", "FirstTerm", "5"sv},
    ReadCase{"MissingKeyGivesDefault",      "[Terms]\nFirstTerm=5\n"sv,                "Terms", "SecondTerm", "dflt"sv},
    ReadCase{"MissingSectionGivesDefault",  "[AppWindow]\nFirstTerm=5\n"sv,            "Terms", "FirstTerm", "dflt"sv},
    ReadCase{"EmptyValueIsEmptyText",       "[Terms]\nFirstTerm=\n"sv,                 "Terms", "FirstTerm", ""sv},
    ReadCase{"EmptyValueIsDefaultInteger",  "[AppWindow]\nleft=\n"sv,                  "AppWindow", "left", {}, 30},
    ReadCase{"BlanksAroundEqualsTrimmed",   "[AppWindow]\n  left  =  200  \n"sv,       "AppWindow", "left", {}, 200},
    ReadCase{"ControlBytesTrimmed",         "[S]\n\x01\tk\x1f=\0\x10v w\x7f\x20\r\n"sv, "S", "k", "v w\x7f"sv},
    ReadCase{"RemarkBelongsToValue",        "[AppWindow]\nleft=100 ; remark\n"sv,      "AppWindow", "left", {}, 30},
    ReadCase{"RemarkKeptInText",            "[S]\nk=100 ; remark\n"sv,                 "S", "k", "100 ; remark"sv},
    ReadCase{"OnePastMaximumGivesDefault",  "[AppWindow]\nleft=2147483648\n"sv,        "AppWindow", "left", {}, 30},
    ReadCase{"IntegerRulesOfStrToInt",      "[AppWindow]\nleft=-$10\n"sv,              "AppWindow", "left", {}, -16},
    ReadCase{"QuotesArePartOfValue",        "[Terms]\nFirstTerm=\"12\"\n"sv,           "Terms", "FirstTerm", "\"12\""sv},
    ReadCase{"FirstOfTwoSectionsWins",      "[Terms]\nA=1\n[TERMS]\nB=2\nA=3\n"sv,     "Terms", "B", "dflt"sv},
    ReadCase{"FirstOfTwoEntriesWins",       "[S]\nk=1\nK=2\n"sv,                       "S", "k", "1"sv},
    ReadCase{"ValueSplitAtFirstEquals",     "[S]\nk = a = b\n"sv,                      "S", "k", "a = b"sv},
    ReadCase{"HashIsNoComment",             "[S]\n#k=1\n"sv,                           "S", "#k", "1"sv},
    ReadCase{"SemicolonLineIsComment",      "[S]\n;k=1\n"sv,                           "S", ";k", "dflt"sv},
    ReadCase{"BlanksInsideBracketsKept",    "[ Terms ]\nFirstTerm=5\n"sv,              "Terms", "FirstTerm", "dflt"sv},
    ReadCase{"HeaderWithRemarkIsNoHeader",  "[Terms] ; mine\nFirstTerm=5\n"sv,         "Terms", "FirstTerm", "dflt"sv},
    ReadCase{"EntryBeforeHeaderDropped",    "FirstTerm=5\n[Terms]\nSecondTerm=6\n"sv,  "Terms", "FirstTerm", "dflt"sv},
    ReadCase{"LineWithoutEqualsHasNoKey",   "[S]\nNote here\n"sv,                      "S", "Note here", "dflt"sv},
    ReadCase{"EmptyNameNeverFound",         "[]\n=v\n"sv,                              "", "", "dflt"sv},
    ReadCase{"NonAsciiComparedExactly",     "[T\xc3\x89RMS]\nk=1\n"sv,                 "T\xc3\xa9rms", "k", "dflt"sv},
    ReadCase{"NonAsciiBytesReturned",       "[Terms]\nFirstTerm=\xc3\xa9\xff\n"sv,     "Terms", "FirstTerm", "\xc3\xa9\xff"sv},
    ReadCase{"NulInsideValueKept",          "[S]\nk=a\0b\n"sv,                         "S", "k", "a\0b"sv},
    ReadCase{"ByteOrderMarkSkipped",        "\xef\xbb\xbf[Terms]\r\nFirstTerm=7\r\n"sv, "Terms", "FirstTerm", "7"sv},
    ReadCase{"MarkOnlyAtStartOfFile",       "\n\xef\xbb\xbf[Terms]\nFirstTerm=7\n"sv,  "Terms", "FirstTerm", "dflt"sv},
    ReadCase{"CarriageReturnEndsLine",      "[Terms]\rFirstTerm=7\r"sv,                "Terms", "FirstTerm", "7"sv},
    ReadCase{"LastLineWithoutBreak",        "[Terms]\r\nFirstTerm=7"sv,                "Terms", "FirstTerm", "7"sv},
    ReadCase{"LeadingCommentBlockIsHidden", "; c\nk=1\n[S]\n"sv,                       "; c", "k", "dflt"sv}),
    [](const testing::TestParamInfo<ReadCase> &row) { return std::string(row.param.name); });
// clang-format on

// ---------------------------------------------------------------------------------------------
// Saves: the file before (none when empty optional), one save of the program, the exact bytes
// after it.

constexpr State defaultGeometry { "12", "30", 30, 10, 350, 120 };

// The file contents are owning strings, unlike the views in ReadCase, because rows build them at
// run time from fixtures and concatenations.
struct SaveCase
{
    std::string_view name;
    // An empty string is not the same as no value: EmptyFile creates a file of zero bytes, while
    // NoFileYet skips writeBytes and lets the save create the file.
    std::optional<std::string> before;
    State state;
    std::string after;
};

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniSave : public testing::TestWithParam<SaveCase>
{
};

// The comparison covers layout as well as values. In HeaderWithRemarkBecomesValue, "[Terms] ; a"
// stands before any header and is dropped, whereas "[X] ; b" follows [AppWindow], has no equals
// sign and comes back as "=[X] ; b", an entry with an empty key. Terms then no longer exists and
// is appended at the end.
TEST_P(IniSave, WritesExactBytes)
{
    const SaveCase &c = GetParam();
    ScratchDirectory dir;
    if (c.before)
        writeBytes(stateFile, *c.before);
    // The INI object is gone when this returns, so the checks below see the file as it stands
    // after release.
    save(c.state);
    EXPECT_EQ(readBytes(stateFile), c.after);
    // Only the state file: no temporary is left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// What defaultGeometry gives when no entries were there before: one blank line between the
// sections and none after the last. TermBlanksGoneByEndOfSave shares it, since "  12 " and "\t30"
// must end up as 12 and 30.
const std::string freshSave = "[Terms]\r\nFirstTerm=12\r\nSecondTerm=30\r\n\r\n"
                              "[AppWindow]\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, IniSave, testing::Values(
    SaveCase{"HandEditedExample", fixture("hand_edited.txt"), {"5", "998", 30, 10, 350, 120},
             fixture("hand_edited_saved.txt")},
    SaveCase{"NoFileYet", std::nullopt, defaultGeometry, fixture("fresh_saved.txt")},
    SaveCase{"EmptyFile", "", defaultGeometry, freshSave},
    SaveCase{"BlankLinesOnly", " \r\n\t\n\r\n", defaultGeometry, freshSave},
    SaveCase{"MarkIndentationAndLineFeeds", fixture("bom_lf_indented.txt"), defaultGeometry,
             fixture("bom_lf_indented_saved.txt")},
    SaveCase{"MarkAloneIsKept", "\xef\xbb\xbf", defaultGeometry, "\xef\xbb\xbf" + freshSave},
    SaveCase{"LeadingCommentBlock", fixture("leading_comment_block.txt"), defaultGeometry,
             fixture("leading_comment_block_saved.txt")},
    SaveCase{"KeyKeepsItsSpelling", "[appwindow]\r\nLEFT = 7\r\n", {"1", "2", -5, 0, 2147483647, -2147483647 - 1},
             "[appwindow]\r\nLEFT=-5\r\ntop=0\r\nwidth=2147483647\r\nheight=-2147483648\r\n\r\n"
             "[Terms]\r\nFirstTerm=1\r\nSecondTerm=2\r\n"},
    SaveCase{"SecondTermsSectionUntouched", "[Terms]\nFirstTerm=1\n[Terms]\nFirstTerm=2\nSecondTerm=3\n",
             defaultGeometry,
             "[Terms]\r\nFirstTerm=12\r\nSecondTerm=30\r\n\r\n[Terms]\r\nFirstTerm=2\r\nSecondTerm=3\r\n\r\n"
             "[AppWindow]\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n"},
    SaveCase{"HeaderWithRemarkBecomesValue", "[Terms] ; a\n[AppWindow]\n[X] ; b\n", defaultGeometry,
             "[AppWindow]\r\n=[X] ; b\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n\r\n"
             "[Terms]\r\nFirstTerm=12\r\nSecondTerm=30\r\n"},
    SaveCase{"MixedLineEnds", "[Other]\rk=1\n\r[Terms]\r\n\r\rFirstTerm=4\n", defaultGeometry,
             "[Other]\r\nk=1\r\n\r\n[Terms]\r\nFirstTerm=12\r\nSecondTerm=30\r\n\r\n"
             "[AppWindow]\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n"},
    // A term with blanks is written with them by its own write and trimmed by the rebuild, so
    // the next write already leaves it without them.
    SaveCase{"TermBlanksGoneByEndOfSave", std::nullopt, {"  12 ", "\t30", 30, 10, 350, 120}, freshSave},
    // Bytes the window hands over are stored unchanged, whatever their encoding.
    SaveCase{"TermBytesUnchanged", std::nullopt, {"\xc3\xa9\xff", "1;2 #3", 30, 10, 350, 120},
             "[Terms]\r\nFirstTerm=\xc3\xa9\xff\r\nSecondTerm=1;2 #3\r\n\r\n"
             "[AppWindow]\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n"},
    // A header whose name begins with ";" is written as a bare comment line, which the rebuild
    // then reads as a comment of the section before it; its entries join that section.
    SaveCase{"SemicolonSectionBecomesComment", "[AppWindow]\n[;old]\nx=1\n", defaultGeometry,
             "[AppWindow]\r\n;old\r\nx=1\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n\r\n"
             "[Terms]\r\nFirstTerm=12\r\nSecondTerm=30\r\n"}),
    [](const testing::TestParamInfo<SaveCase> &row) { return std::string(row.param.name); });
// clang-format on

TEST(TIniFile, FirstWriteLeavesBlanksThenRebuildTrimsThem)
{
    ScratchDirectory dir;
    TIniFile ini(stateFile);
    // The file does not exist yet; this write creates it.
    ini.WriteString("Terms", "FirstTerm", " 5 ");
    EXPECT_EQ(readBytes(stateFile), "[Terms]\r\nFirstTerm= 5 \r\n");
    // The same object already returns the trimmed value while the file still holds the blanks, so
    // reads do not mirror the bytes of the last write.
    EXPECT_EQ(ini.ReadString("Terms", "FirstTerm", "dflt"), "5");
    // Saves again without setting a value, which is enough to replace " 5 " in the file with the
    // trimmed "5".
    ini.UpdateFile();
    EXPECT_EQ(readBytes(stateFile), "[Terms]\r\nFirstTerm=5\r\n");
}

TEST(TIniFile, WritesAreSeenByReadsOfTheSameObject)
{
    ScratchDirectory dir;
    TIniFile ini(stateFile);
    ini.WriteInteger("AppWindow", "left", -7);
    // Differs from the write before in the case of both names, so it must replace that value
    // instead of adding a second section or key.
    ini.WriteString("appwindow", "LEFT", "x");
    EXPECT_EQ(ini.ReadString("AppWindow", "left", "dflt"), "x");
    // The entry exists but "x" is no integer, so the default comes back instead of the earlier -7.
    EXPECT_EQ(ini.ReadInteger("AppWindow", "left", 30), 30);
    // One entry remains, in the spelling of the write that created it.
    EXPECT_EQ(readBytes(stateFile), "[AppWindow]\r\nleft=x\r\n");
}

TEST(TIniFile, OpeningAndReleaseWriteNothing)
{
    ScratchDirectory dir;
    {
        // Opening a file that does not exist is no error; lookups then give their defaults.
        const TIniFile ini(stateFile);
        EXPECT_EQ(ini.ReadString("Terms", "FirstTerm", "999"), "999");
        EXPECT_EQ(ini.ReadInteger("AppWindow", "left", 30), 30);
    }
    // Checked after the scope closes, so that a file created by the destructor would be noticed
    // too.
    EXPECT_FALSE(std::filesystem::exists(stateFile));

    const std::string handEdited = fixture("hand_edited.txt");
    writeBytes(stateFile, handEdited);
    {
        // Opened and released without a single read or write; comparing all bytes also catches a
        // rewrite that changes nothing but line ends or spacing.
        const TIniFile ini(stateFile);
    }
    EXPECT_EQ(readBytes(stateFile), handEdited);
}

TEST(TIniFile, NameIsUsedLiterally)
{
    ScratchDirectory dir;
    const std::string relative = "./" + std::string(stateFile);
    // The "./" must survive: a normalised or absolute path would name the same file but fail here.
    EXPECT_EQ(TIniFile(relative).FileName(), relative);

    const std::string inMissingDirectory = "sub/" + std::string(stateFile);
    // Built outside the lambda, which shows that a missing directory does not stop the constructor
    // and that the exception comes from the write.
    TIniFile ini(inMissingDirectory);
    // The message has to quote the name exactly as it was passed in, still relative and with its
    // "sub/" part.
    EXPECT_EQ(thrownMessage<EFCreateError>([&] { ini.WriteString("Terms", "FirstTerm", "1"); }),
        "Unable to create file \"" + inMissingDirectory + "\"");
    EXPECT_FALSE(std::filesystem::exists("sub")); // no directory is ever created
}

} // namespace
