// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// The pure part: how bytes read as sections and entries, and what a write makes of them.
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
    // The mark gets no line of its own, so a file holding nothing else gives just "BOM ".
    std::string out = doc.hasByteOrderMark() ? "BOM " : "";
    for (const IniDocument::Section &section : doc.sections()) {
        out += "[" + std::string(section.name) + "]";
        for (std::size_t e = 0; e < section.entries.size(); ++e) {
            const auto &entry = section.entries[e];
            // An empty side of the bar shows how a line was held: ";c|" is a comment kept as a
            // key, "|z" a line without an equals sign kept as a value.
            out += (e == 0 ? " " : " ; ") + std::string(entry.key) + "|" + std::string(entry.value);
        }
        out += "\n";
    }
    return out;
}

// The table rows use the sv suffix because it keeps the length of the literal. Without it, "[S\0]"
// would be cut at the NUL.
struct LayoutCase
{
    std::string_view name;
    std::string_view bytes;
    std::string_view layout;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of the struct's bytes.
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
    const IniDocument doc { std::string(c.bytes) };
    EXPECT_EQ(layout(doc), c.layout);
    // Whatever the input, what the writer produces reads back to itself.
    const std::string once = IniDocument(doc.serialise()).serialise();
    // The text has been through the writer twice before this comparison, because the first output
    // need not be stable. A section read from "[;T]" is written as ";T" with no blank line after
    // it; on rereading, it is a comment inside the section before, and the next header then does
    // get its blank line.
    EXPECT_EQ(IniDocument(once).serialise(), once);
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

// One write: the exact bytes, and what reading them back holds.
struct WriteCase
{
    std::string_view name;
    std::string_view file;
    // Section and key match without regard to case: writing "s" and "K" changes the k of [S], and
    // the spelling in the file stays.
    std::string_view section;
    std::string_view key;
    // Goes into the text unescaped. The value "2\r\n[T]\nj=3" therefore ends the entry after the 2
    // and opens a new section when read back.
    std::string_view value;
    std::string_view written;
    // May differ from what was asked for. The value " 2 " is written with its blanks but reads
    // back as "2", and the key "a=b" with the value "c" reads back as the key "a" with the value
    // "b=c".
    std::string_view reread;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class Write : public testing::TestWithParam<WriteCase>
{
};

// Checks the bytes and their meaning apart, so a row also pins down the writes that do not read
// back as the entry that was passed in.
TEST_P(Write, GivesExactBytes)
{
    const WriteCase &c = GetParam();
    const IniDocument doc { std::string(c.file) };
    const std::string text = doc.serialiseWith(c.section, c.key, c.value);
    EXPECT_EQ(text, c.written);
    EXPECT_EQ(layout(IniDocument(text)), c.reread);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Writes, Write, testing::Values(
    WriteCase{"PlainValue",          "[S]\nk = 1\nj=0\n"sv, "s", "K", "2",
              "[S]\r\nk=2\r\nj=0\r\n"sv,                   "[S] k|2 ; j|0\n"sv},
    WriteCase{"NewKeyBeforeNextSection", "[S]\n;c\n[T]\n"sv, "S", "k", "v",
              "[S]\r\n;c\r\nk=v\r\n\r\n[T]\r\n"sv,        "[S] ;c| ; k|v\n[T]\n"sv},
    WriteCase{"NewSectionAfterBlock", ";c\n=x\n"sv,        "T", "k", "",
              ";c\r\n=x\r\n[T]\r\nk=\r\n"sv,              "[;c] |x\n[T] k|\n"sv},
    WriteCase{"ValueWithBlanks",     "[S]\nk=1\n"sv,       "S", "k", " 2 ",
              "[S]\r\nk= 2 \r\n"sv,                      "[S] k|2\n"sv},
    WriteCase{"ValueWithLineBreak",  "[S]\nk=1\n"sv,       "S", "k", "2\r\n[T]\nj=3",
              "[S]\r\nk=2\r\n[T]\nj=3\r\n"sv,            "[S] k|2\n[T] j|3\n"sv},
    WriteCase{"KeyWithEquals",       "[S]\n"sv,             "S", "a=b", "c",
              "[S]\r\na=b=c\r\n"sv,                      "[S] a|b=c\n"sv},
    WriteCase{"KeyLikeComment",      "[S]\n"sv,             "S", ";k", "v",
              "[S]\r\n;k\r\n"sv,                         "[S] ;k|\n"sv},
    WriteCase{"EntryShapedAsHeader", "[S]\n"sv,             "S", "[k", "v]",
              "[S]\r\n[k=v]\r\n"sv,                      "[S]\n[k=v]\n"sv},
    WriteCase{"SectionLikeComment",  "[S]\n"sv,             ";T", "k", "v",
              "[S]\r\n\r\n;T\r\nk=v\r\n"sv,               "[S] ;T| ; k|v\n"sv},
    WriteCase{"SectionWithLineFeed", "[S]\n"sv,             "T\nU", "k", "v",
              "[S]\r\n\r\n[T\nU]\r\nk=v\r\n"sv,            "[S] |[T ; |U] ; k|v\n"sv},
    WriteCase{"HeaderLikeComment",   "[S]\n[;T]\nk=1\n[U]\n"sv, "S", "k", "v",
              "[S]\r\nk=v\r\n\r\n;T\r\nk=1\r\n[U]\r\n"sv, "[S] k|v ; ;T| ; k|1\n[U]\n"sv},
    WriteCase{"MarkWithoutLines",    "\xef\xbb\xbf"sv,       "S", "k", "v",
              "\xef\xbb\xbf[S]\r\nk=v\r\n"sv,               "BOM [S] k|v\n"sv}),
    [](const testing::TestParamInfo<WriteCase> &row) { return std::string(row.param.name); });
// clang-format on

TEST(IniDocument, SerialisesSectionsWithOneBlankLineBetween)
{
    // Covers each spacing rule at once: no blank line after the leading comment block, the two
    // blank lines before [B] reduced to one, and none kept at the end. Bare line feeds come out as
    // CR LF.
    const IniDocument doc { "\xef\xbb\xbf;top\n=x\n[A]\n;c\nk=v\n\n\n[B]\n\n"s };
    EXPECT_EQ(doc.serialise(), "\xef\xbb\xbf;top\r\n=x\r\n[A]\r\n;c\r\nk=v\r\n\r\n[B]\r\n");
    EXPECT_EQ(IniDocument().serialise(), "");
}

TEST(IniDocument, NewEntryGoesToTheEndOfItsSection)
{
    // [A] occurs twice, and the lookup takes the first, so x=9 lands before [B] and the last
    // section keeps only a=3. C matches nothing and becomes a new section at the end.
    IniDocument doc { "[A]\na=1\n[B]\nb=2\n[A]\na=3\n"s };
    // serialiseWith() returns text and leaves the document as it was, so each step has to parse
    // the result before the next write can build on it.
    doc = IniDocument(doc.serialiseWith("a", "x", "9"));
    doc = IniDocument(doc.serialiseWith("B", "y", "8"));
    const std::string text = doc.serialiseWith("C", "z", "7");
    EXPECT_EQ(text,
        "[A]\r\na=1\r\nx=9\r\n\r\n[B]\r\nb=2\r\ny=8\r\n\r\n[A]\r\na=3\r\n\r\n"
        "[C]\r\nz=7\r\n");
    EXPECT_EQ(layout(IniDocument(text)), "[A] a|1 ; x|9\n[B] b|2 ; y|8\n[A] a|3\n[C] z|7\n");
}

TEST(IniDocument, ValueFoundInTheDocumentCanBeWrittenBack)
{
    // A hundred characters are too long for the small buffer inside a std::string, so the value
    // lives on the heap, where a view left dangling is more likely to show up as damaged text.
    IniDocument doc { "[S]\nk=" + std::string(100, 'v') + "\n" };
    // The view points into the document's own storage.
    for (int i = 0; i < 20; ++i)
        doc = IniDocument(doc.serialiseWith("S", "k" + std::to_string(i), *doc.find("S", "k")));
    // Each of the 20 rounds replaces the document that its value was taken from, so an intact k19
    // shows that the new text was complete before the old storage went away.
    EXPECT_EQ(doc.find("S", "k19"), std::string(100, 'v'));
}

TEST(IniDocument, CopiesAreIndependent)
{
    IniDocument original { "[S]\nk=1\n"s };
    // The sections hold views into their document's storage, so a copy needs views into its own.
    // Reassigning first the copy and then the original would expose any view still shared between
    // them.
    IniDocument copy = original;
    copy = IniDocument(copy.serialiseWith("S", "k", "2"));
    original = IniDocument("[T]\nk=3\n"s);
    EXPECT_EQ(copy.find("S", "k"), "2"sv);
    EXPECT_EQ(original.find("S", "k"), std::nullopt);
}

TEST(IniDocument, NamesNeverFound)
{
    // Holds one example of each name that lookup refuses although the parser keeps it: a leading
    // comment block, an empty section name, a comment held as a key, and an empty key.
    IniDocument doc { ";lead\nk=1\n[]\n=2\n[S]\n;c\n=3\n"s };
    EXPECT_EQ(doc.find(";lead", "k"), std::nullopt);
    EXPECT_EQ(doc.find("", ""), std::nullopt);
    EXPECT_EQ(doc.find("S", ";c"), std::nullopt);
    EXPECT_EQ(doc.find("S", ""), std::nullopt);
    // So writing to such a name always appends another one.
    doc = IniDocument(doc.serialiseWith("S", "", "4"));
    // The existing "=3" is not replaced, and neither is the "=4" from the write before, so all
    // three entries remain in order. A key that can be found would have been changed in place.
    EXPECT_EQ(doc.serialiseWith("S", "", "5"),
        ";lead\r\nk=1\r\n[]\r\n=2\r\n\r\n[S]\r\n;c\r\n=3\r\n=4\r\n=5\r\n");
}

} // namespace
