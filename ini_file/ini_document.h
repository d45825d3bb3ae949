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
// The form is the text itself, reduced to the lines that count: the file's buffer is rewritten
// in place, each kept line trimmed (an entry as "key=value", split at its first "=" and both
// parts trimmed), separated by a single LF, with blank lines, dropped lines, line ends and the
// byte order mark taken out (the mark becomes a flag). That never takes more room than the line
// had, so a document costs the file's buffer and nothing per line. Reading those lines again
// with the rules of the format gives the same sections and entries, which is how lookups and the
// writer walk them.
class IniDocument
{
public:
    struct Entry
    {
        std::string_view key;
        std::string_view value;
        bool operator==(const Entry &) const = default;
    };
    struct Section
    {
        std::string_view name;
        std::vector<Entry> entries;
        bool operator==(const Section &) const = default;
    };

    IniDocument() = default;

    // Never fails: every byte sequence is some document. Takes over the buffer of bytes.
    static IniDocument parse(std::string bytes) noexcept;

    // The exact bytes of the file: CR LF after every line, one empty line between sections.
    std::string serialise() const;

    // The bytes of the file after one write: the value replaces that of the entry that find()
    // reaches, keeping the spelling of its key, or a new entry (and a new section) spelled as
    // passed goes to the end of its section (of the file). Name and value are written as they
    // are; parsing the result gives what a fresh open of the file would hold.
    std::string serialiseWith(
        std::string_view section, std::string_view key, std::string_view value) const;

    // Becomes, where that is cheap to know, what parsing serialiseWith(section, key, value)
    // gives: when the written line reads back as that same one line (no line break, nothing to
    // trim, no header shape, no comment), the value or the line is put into the kept lines as
    // they are. Returns false, changing nothing, for every other write; the caller then parses
    // the written text. Spares a save the parse of the whole text after each of its writes.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    bool hasByteOrderMark() const { return m_byteOrderMark; }

    // The value of the first entry named key in the first section named section; names compare
    // without ASCII case, and an empty name or one beginning with ";" is never found.
    std::optional<std::string_view> find(std::string_view section, std::string_view key) const;

    // Every section with its entries, in file order (a comment inside a section is an entry
    // with the comment as key; a leading comment block is a section named by its first line).
    // Built on each call, for tests and checks; the program needs only find().
    std::vector<Section> sections() const;

    // Same mark, sections and entries, byte for byte.
    friend bool operator==(const IniDocument &a, const IniDocument &b);

private:
    struct Change; // the one write that serialiseWith() adds, if any
    template <typename Put> void write(Put &&put, const Change &change) const;
    std::string serialise(const Change &change) const;

    std::string m_lines;
    bool m_byteOrderMark = false;
    // False while a header is named like a comment: the writer gives its name as a bare line,
    // which reads back otherwise, so the text written differs from the lines in more than the
    // one line of a write.
    bool m_readsBack = true;
};

// Removes the bytes 00 to 20 hex from both ends, as every line, key and value is trimmed.
std::string_view trimmed(std::string_view text) noexcept;

// Equal in length and in every byte, ASCII letters compared without case.
bool sameName(std::string_view a, std::string_view b) noexcept;

} // namespace ini_file
