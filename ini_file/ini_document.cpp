// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "ini_file/ini_document.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace ini_file {

namespace {

using Kind = IniDocument::Line::Kind;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view lineEnd = "\r\n";

constexpr bool isBlank(char c) noexcept
{
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr bool isLineEnd(char c) noexcept
{
    return c == '\r' || c == '\n';
}

constexpr char upperAscii(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool isComment(std::string_view name) noexcept
{
    return name.starts_with(';');
}

// Follows the lines to the first section named section and, in it, to the first entry named
// key: the one place that both a lookup and a write find.
class Search
{
public:
    enum class Step { Other, TheEntry, EndOfTheSection };

    Search(std::string_view section, std::string_view key) noexcept
        : m_section(section)
        , m_key(key)
    { }

    Step next(const IniDocument::Line &line) noexcept
    {
        if (line.kind == Kind::Section) {
            if (m_where == Where::In) {
                m_where = Where::After;
                return Step::EndOfTheSection;
            }
            if (m_where == Where::Before && findable(m_section) && sameName(line.name, m_section))
                m_where = Where::In;
        } else if (m_where == Where::In && !m_entryFound && findable(m_key)
            && sameName(line.name, m_key)) {
            m_entryFound = true;
            return Step::TheEntry;
        }
        return Step::Other;
    }

    bool sectionFound() const noexcept { return m_where != Where::Before; }

private:
    enum class Where { Before, In, After };

    static bool findable(std::string_view name) noexcept
    {
        return !name.empty() && !isComment(name);
    }

    std::string_view m_section;
    std::string_view m_key;
    Where m_where = Where::Before;
    bool m_entryFound = false;
};

// Writes lines in the file's canonical form.
class Writer
{
public:
    explicit Writer(bool withByteOrderMark)
        : m_byteOrderMark(withByteOrderMark)
    { }

    void section(std::string_view name)
    {
        if (m_emptyLineDue)
            m_text += lineEnd;
        // A name like a comment is written bare, as the leading comment block's name must be.
        if (isComment(name))
            line({ name });
        else
            line({ "[", name, "]" });
        m_emptyLineDue = !isComment(name);
    }

    // A comment is its key alone; every other entry is "key=value", also with an empty key.
    void entry(std::string_view key, std::string_view value)
    {
        if (isComment(key))
            line({ key });
        else
            line({ key, "=", value });
    }

    void put(const IniDocument::Line &read)
    {
        if (read.kind == Kind::Section)
            section(read.name);
        else
            entry(read.name, read.value);
    }

    std::string text() && { return std::move(m_text); }

private:
    void line(std::initializer_list<std::string_view> parts)
    {
        // The mark, when the file had one, goes in front of the first line.
        if (m_byteOrderMark && m_text.empty())
            m_text += byteOrderMark;
        for (const std::string_view part : parts)
            m_text += part;
        m_text += lineEnd;
    }

    std::string m_text;
    bool m_byteOrderMark;
    bool m_emptyLineDue = false; // after every section but one named like a comment
};

} // namespace

std::string_view trimmed(std::string_view text) noexcept
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b) noexcept
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

IniDocument::IniDocument(std::string bytes)
    : m_bytes(std::move(bytes))
{ }

bool IniDocument::hasByteOrderMark() const
{
    // Only the first three bytes of the file can be the mark.
    return m_bytes.starts_with(byteOrderMark);
}

void IniDocument::visit(const std::function<void(const Line &)> &handle) const
{
    std::string_view rest = m_bytes;
    if (hasByteOrderMark())
        rest.remove_prefix(byteOrderMark.size());
    bool inSection = false;
    while (!rest.empty()) {
        // A line ends at the first CR or LF; one CR and then one LF after it end it together.
        const auto length
            = std::size_t(std::find_if(rest.begin(), rest.end(), isLineEnd) - rest.begin());
        const std::string_view line = trimmed(rest.substr(0, length));
        rest.remove_prefix(length);
        if (rest.starts_with('\r'))
            rest.remove_prefix(1);
        if (rest.starts_with('\n'))
            rest.remove_prefix(1);

        // A blank line counts for nothing.
        if (line.empty())
            continue;
        if (isComment(line)) {
            // A comment: in a section an entry without value; before any section it opens the
            // leading comment block, which takes in everything up to the first header.
            handle({ inSection ? Kind::Entry : Kind::Section, line, {} });
            inSection = true;
        } else if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A header: its name is everything between the brackets, not trimmed.
            handle({ Kind::Section, line.substr(1, line.size() - 2), {} });
            inSection = true;
        } else if (!inSection) {
            // Anything else before the first header or comment is dropped.
        } else if (const std::size_t equals = line.find('='); equals != line.npos) {
            // An entry: split at the first "=", both parts trimmed again.
            handle(
                { Kind::Entry, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)) });
        } else {
            // Any other line: an entry with an empty key and the line as value.
            handle({ Kind::Entry, {}, line });
        }
    }
}

std::optional<std::string_view> IniDocument::find(
    std::string_view section, std::string_view key) const
{
    Search search(section, key);
    std::optional<std::string_view> found;
    visit([&](const Line &line) {
        if (search.next(line) == Search::Step::TheEntry)
            found = line.value;
    });
    return found;
}

std::string IniDocument::serialise() const
{
    Writer out(hasByteOrderMark());
    visit([&out](const Line &line) { out.put(line); });
    return std::move(out).text();
}

std::string IniDocument::serialiseWith(
    std::string_view section, std::string_view key, std::string_view value) const
{
    Writer out(hasByteOrderMark());
    Search search(section, key);
    bool written = false;
    visit([&](const Line &line) {
        switch (search.next(line)) {
        case Search::Step::TheEntry:
            out.entry(line.name, value);
            written = true;
            return;
        case Search::Step::EndOfTheSection:
            if (!written)
                out.entry(key, value);
            written = true;
            break;
        case Search::Step::Other:
            break;
        }
        out.put(line);
    });
    if (!written) {
        if (!search.sectionFound())
            out.section(section);
        out.entry(key, value);
    }
    return std::move(out).text();
}

std::vector<IniDocument::Section> IniDocument::sections() const
{
    std::vector<Section> out;
    visit([&out](const Line &line) {
        if (line.kind == Kind::Section)
            out.push_back({ line.name, {} });
        else
            out.back().entries.push_back({ line.name, line.value });
    });
    return out;
}

} // namespace ini_file
