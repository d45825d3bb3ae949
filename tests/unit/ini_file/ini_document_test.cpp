// The pure part: how bytes become sections and entries, and how writes change them in memory.
#include "ini_file/ini_document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_literals;
using namespace std::string_view_literals;
using ini_file::IniDocument;

namespace {

// One line per section, "[name] key|value ; key|value", and a leading "BOM " when flagged.
std::string layout(const IniDocument &doc)
{
    std::string out = doc.hasByteOrderMark() ? "BOM " : "";
    for (std::size_t s = 0; s < doc.sectionCount(); ++s) {
        out += "[" + std::string(doc.sectionName(s)) + "]";
        for (std::size_t e = 0; e < doc.entryCount(s); ++e) {
            const auto entry = doc.entry(s, e);
            out += (e == 0 ? " " : " ; ") + std::string(entry.key) + "|" + std::string(entry.value);
        }
        out += "\n";
    }
    return out;
}

struct LayoutCase
{
    std::string_view name;
    std::string_view bytes;
    std::string_view layout;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(ParseLayout, MatchesTable)
{
    const LayoutCase &c = GetParam();
    const IniDocument doc = IniDocument::parse(std::string(c.bytes));
    EXPECT_EQ(layout(doc), c.layout);
    // Whatever the input, what the writer produces reads back to itself.
    const std::string once = IniDocument::parse(doc.serialise()).serialise();
    EXPECT_EQ(IniDocument::parse(once).serialise(), once);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(LineKinds, ParseLayout, testing::Values(
    LayoutCase{"Empty",                 ""sv,                          ""sv},
    LayoutCase{"BlankLinesOnly",        " \r\n\t\n\x01\r"sv,           ""sv},
    LayoutCase{"CommentHeldAsKey",      "[S]\n ; c = 1 \n"sv,          "[S] ; c = 1|\n"sv},
    LayoutCase{"OtherLineHeldAsValue",  "[S]\n  just text  \n"sv,      "[S] |just text\n"sv},
    LayoutCase{"EmptyKeyAndValue",      "[S]\n = \n"sv,                "[S] |\n"sv},
    LayoutCase{"HeaderNameNotTrimmed",  "[ a ]\n[]\n"sv,               "[ a ]\n[]\n"sv},
    LayoutCase{"LoneBracketIsOther",    "[S]\n[\n]\n"sv,               "[S] |[ ; |]\n"sv},
    LayoutCase{"DuplicatesKept",        "[S]\nk=1\nk=2\n[s]\nk=3\n"sv, "[S] k|1 ; k|2\n[s] k|3\n"sv},
    LayoutCase{"LeadingCommentBlock",   "x=1\n;top\ny=2\nz\n;more\n[S]\n"sv, "[;top] y|2 ; |z ; ;more|\n[S]\n"sv},
    LayoutCase{"NoCommentNoBlock",      "x=1\nplain\n[S]\n"sv,         "[S]\n"sv},
    LayoutCase{"MarkStripped",          "\xef\xbb\xbf;c\n"sv,          "BOM [;c]\n"sv},
    LayoutCase{"MarkOnItsOwn",          "\xef\xbb\xbf"sv,              "BOM "sv},
    LayoutCase{"PartialMarkIsText",     "\xef\xbb\n;c\n"sv,            "[;c]\n"sv},
    LayoutCase{"LineFeedThenReturn",    "[S]\n\rk=1\n\r\n"sv,          "[S] k|1\n"sv},
    LayoutCase{"NulTrimmedLikeABlank",  "[S\0]\nk\0=\0v\0\n"sv,        "[S\0] k|v\n"sv}),
    [](const testing::TestParamInfo<LayoutCase> &row) { return std::string(row.param.name); });
// clang-format on

// After a write the document must be what reading the written text gives; where nothing in it
// reads back otherwise, that parse is skipped.
struct RebuildCase
{
    std::string_view name;
    std::string_view file;
    std::string_view section;
    std::string_view key;
    std::string_view value;
    bool skipsParse;
};

void PrintTo(const RebuildCase &c, std::ostream *os)
{
    *os << c.name;
}

class Rebuild : public testing::TestWithParam<RebuildCase>
{
};

TEST_P(Rebuild, MatchesAFreshParse)
{
    const RebuildCase &c = GetParam();
    IniDocument doc = IniDocument::parse(std::string(c.file));
    doc.setValue(c.section, c.key, c.value);
    EXPECT_EQ(doc.roundTrips(), c.skipsParse);
    const std::string text = doc.serialise();
    doc.rebuildFrom(text);
    EXPECT_TRUE(doc == IniDocument::parse(text)) << layout(doc) << "\nparsed:\n"
                                                 << layout(IniDocument::parse(text));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Writes, Rebuild, testing::Values(
    RebuildCase{"PlainValue",          "[S]\nk=1\n"sv,   "S", "k", "2", true},
    RebuildCase{"NewSectionAndKey",    ";c\n=x\n"sv,     "T", "k", "", true},
    RebuildCase{"ValueWithBlanks",     "[S]\nk=1\n"sv,   "S", "k", " 2 ", false},
    RebuildCase{"ValueWithLineBreak",  "[S]\nk=1\n"sv,   "S", "k", "2\r\n[T]\nj=3", false},
    RebuildCase{"KeyWithEquals",       "[S]\n"sv,        "S", "a=b", "c", false},
    RebuildCase{"KeyLikeComment",      "[S]\n"sv,        "S", ";k", "v", false},
    RebuildCase{"EntryShapedAsHeader", "[S]\n"sv,        "S", "[k", "v]", false},
    RebuildCase{"SectionLikeComment",  "[S]\n"sv,        ";T", "k", "v", false},
    RebuildCase{"SectionWithLineFeed", "[S]\n"sv,        "T\nU", "k", "v", false},
    RebuildCase{"HeaderLikeComment",   "[S]\n[;T]\nk=1\n"sv, "S", "k", "v", false},
    RebuildCase{"MarkWithoutLines",    "\xef\xbb\xbf"sv, "S", "k", "v", true}),
    [](const testing::TestParamInfo<RebuildCase> &row) { return std::string(row.param.name); });
// clang-format on

TEST(IniDocument, SerialisesSectionsWithOneBlankLineBetween)
{
    const IniDocument doc = IniDocument::parse("\xef\xbb\xbf;top\n=x\n[A]\n;c\nk=v\n\n\n[B]\n\n"s);
    EXPECT_EQ(doc.serialise(), "\xef\xbb\xbf;top\r\n=x\r\n[A]\r\n;c\r\nk=v\r\n\r\n[B]\r\n");
    EXPECT_EQ(IniDocument().serialise(), "");
}

TEST(IniDocument, NewEntryGoesToTheEndOfItsSection)
{
    IniDocument doc = IniDocument::parse("[A]\na=1\n[B]\nb=2\n[A]\na=3\n"s);
    doc.setValue("a", "x", "9");
    doc.setValue("B", "y", "8");
    doc.setValue("C", "z", "7");
    EXPECT_EQ(layout(doc), "[A] a|1 ; x|9\n[B] b|2 ; y|8\n[A] a|3\n[C] z|7\n");
    EXPECT_EQ(doc.serialise(),
        "[A]\r\na=1\r\nx=9\r\n\r\n[B]\r\nb=2\r\ny=8\r\n\r\n[A]\r\na=3\r\n\r\n"
        "[C]\r\nz=7\r\n");
}

TEST(IniDocument, ValueFoundInTheDocumentCanBeWrittenBack)
{
    IniDocument doc = IniDocument::parse("[S]\nk=" + std::string(100, 'v') + "\n");
    // The view points into the document's own storage, which the write may move.
    for (int i = 0; i < 20; ++i)
        doc.setValue("S", "k" + std::to_string(i), *doc.find("S", "k"));
    EXPECT_EQ(doc.find("S", "k19"), std::string(100, 'v'));
}

TEST(IniDocument, CopiesAreIndependent)
{
    IniDocument original = IniDocument::parse("[S]\nk=1\n"s);
    IniDocument copy = original;
    copy.setValue("S", "k", "2");
    original = IniDocument::parse("[T]\nk=3\n"s);
    EXPECT_EQ(copy.find("S", "k"), "2"sv);
    EXPECT_EQ(original.find("S", "k"), std::nullopt);
}

TEST(IniDocument, NamesNeverFound)
{
    IniDocument doc = IniDocument::parse(";lead\nk=1\n[]\n=2\n[S]\n;c\n=3\n"s);
    EXPECT_EQ(doc.find(";lead", "k"), std::nullopt);
    EXPECT_EQ(doc.find("", ""), std::nullopt);
    EXPECT_EQ(doc.find("S", ";c"), std::nullopt);
    EXPECT_EQ(doc.find("S", ""), std::nullopt);
    // So writing to such a name always appends another one.
    doc.setValue("S", "", "4");
    doc.setValue("S", "", "5");
    EXPECT_EQ(doc.serialise(), ";lead\r\nk=1\r\n[]\r\n=2\r\n\r\n[S]\r\n;c\r\n=3\r\n=4\r\n=5\r\n");
}

} // namespace
