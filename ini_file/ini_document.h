// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini_file {

// An INI text: the file's bytes as read or as last written, and the one reader over them that
// every lookup, the writer and the tests use. Plain on purpose: each lookup and each write reads
// all the lines again, so a save of six writes to a 100 MB file costs up to 3x six bare
// replacements of it and a load holds up to 1.5x the file; both stay linear.
// No file access and no character-set conversion: names and values are byte strings.
class IniDocument
{
public:
    // A line that counts, as the reader hands it on: a section opens, or an entry of the
    // current section. A comment inside a section is an entry with the comment as name and no
    // value, a line without "=" an entry with no name; a leading comment block is a section
    // named by its first line.
    struct Line
    {
        enum class Kind { Section, Entry } kind;
        std::string_view name; // a section's name, an entry's key
        std::string_view value;
    };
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
    // Every byte sequence is some document: nothing is checked or rejected.
    explicit IniDocument(std::string bytes);

    const std::string &bytes() const { return m_bytes; }
    bool hasByteOrderMark() const;

    // Hands on every line that counts, in file order.
    void visit(const std::function<void(const Line &)> &handle) const;

    // The value of the first entry named key in the first section named section (sameName); an
    // empty name or one beginning with ";" is never found.
    std::optional<std::string_view> find(std::string_view section, std::string_view key) const;

    // The text that the file holds after a rewrite: CR LF after every line, one empty line
    // between sections.
    std::string serialise() const;
    // The same after one write: the value replaces that of the entry that find() reaches,
    // keeping the spelling of its key; else a new entry, spelled as passed, ends the first section
    // named section, or a new section at the end of the text.
    std::string serialiseWith(
        std::string_view section, std::string_view key, std::string_view value) const;

    // Every section with its entries, for tests and checks.
    std::vector<Section> sections() const;

private:
    std::string m_bytes;
};

// Removes the bytes 00 to 20 hex from both ends, as every line, key and value is trimmed.
std::string_view trimmed(std::string_view text) noexcept;

// Equal in length and in every byte, ASCII letters compared without case.
bool sameName(std::string_view a, std::string_view b) noexcept;

} // namespace ini_file
