#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini_file {

// The in-memory form of an INI text, and the pure functions over bytes that read and write it.
// No file access and no character-set conversion: names and values are byte strings.
//
// All names and values are kept in one byte arena and referred to by offset, so a parse costs
// one copy of the text plus a small fixed record per line, and the document can be copied and
// moved freely.
class IniDocument
{
public:
    struct Entry
    {
        std::string_view key;
        std::string_view value;
    };

    IniDocument() = default;

    // Never fails: every byte sequence is some document.
    static IniDocument parse(std::string bytes);

    // The exact bytes of the file: CR LF after every line, one empty line between sections.
    std::string serialise() const;

    bool hasByteOrderMark() const { return m_byteOrderMark; }
    std::size_t sectionCount() const { return m_sections.size(); }
    std::string_view sectionName(std::size_t section) const;
    std::size_t entryCount(std::size_t section) const;
    Entry entry(std::size_t section, std::size_t index) const;

    // The value of the first entry named key in the first section named section; names compare
    // without ASCII case, and an empty name or one beginning with ";" is never found.
    std::optional<std::string_view> find(std::string_view section, std::string_view key) const;

    // Replaces the value of the entry that find() reaches, keeping the spelling of its key, or
    // appends a new entry (and a new section) spelled as passed.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // Becomes what parsing ownText, this document's own serialise(), gives: what a fresh open of
    // the file just written would hold. Costs no parse where that is this document already,
    // which is the rule for the writes of the program (plain names, values without blanks).
    void rebuildFrom(std::string ownText);

    // False once the document holds anything that its text reads back otherwise: a section named
    // like a comment, or a written name or value with blanks at its ends, a line break or an "=".
    bool roundTrips() const { return m_roundTrips; }

    // Same mark, sections and entries, byte for byte.
    friend bool operator==(const IniDocument &a, const IniDocument &b);

private:
    struct Span
    {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    struct EntryRecord
    {
        Span key;
        Span value;
    };
    struct SectionRecord
    {
        Span name;
        std::size_t firstEntry = 0; // entries of all sections are stored back to back, in order
        std::size_t entryCount = 0;
    };

    std::string_view text(Span span) const { return { m_arena.data() + span.offset, span.length }; }
    Span store(std::string_view bytes);
    std::optional<std::size_t> findSection(std::string_view name) const;
    std::optional<std::size_t> findEntry(const SectionRecord &section, std::string_view key) const;

    std::string m_arena;
    bool m_byteOrderMark = false;
    bool m_roundTrips = true;
    std::vector<SectionRecord> m_sections;
    std::vector<EntryRecord> m_entries;
};

// Removes the bytes 00 to 20 hex from both ends, as every line, key and value is trimmed.
std::string_view trimmed(std::string_view text) noexcept;

// Equal in length and in every byte, ASCII letters compared without case.
bool sameName(std::string_view a, std::string_view b) noexcept;

} // namespace ini_file
