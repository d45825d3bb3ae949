// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// Arbitrary bytes as a state file, plus a section, key and value to write into it.
#include "ini_file/ini_document.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using ini_file::IniDocument;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The writer turns a section named ";..." into a bare comment line. The leading comment block
// is made from such a line and comes back unchanged; a header "[;...]" does not: anywhere but
// first its entries join the section before it, and blanks at the end of its name are trimmed
// away. So the first rewrite of such a file may differ from the second; from then on the text
// is fixed.
bool hasHeaderNamedLikeComment(const IniDocument &doc)
{
    const auto sections = doc.sections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const std::string_view name = sections[s].name;
        if (!name.empty() && name.front() == ';' && (s > 0 || name != ini_file::trimmed(name)))
            return true;
    }
    return false;
}

// A write whose line reads back as that same entry: a findable section and key, and no line
// break or "=" that would split the written line. A key "[..." with a value "...]" would make
// the line a section header.
bool readsBack(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string_view trimmedValue = ini_file::trimmed(value);
    return !section.empty() && section.front() != ';' && !hasLineBreak(section) && !key.empty()
        && key.front() != ';' && key == ini_file::trimmed(key)
        && key.find('=') == std::string_view::npos && !hasLineBreak(key) && !hasLineBreak(value)
        && !(key.front() == '[' && !trimmedValue.empty() && trimmedValue.back() == ']');
}

// The format as its rules read, in the plainest form: lists of sections and entries as strings.
struct Model
{
    bool byteOrderMark = false;
    std::vector<IniDocument::Section> sections; // views into the strings below
    std::deque<std::string> storage;

    std::string_view keep(std::string_view bytes) { return storage.emplace_back(bytes); }

    explicit Model(std::string_view bytes)
    {
        std::vector<std::string_view> lines;
        for (std::size_t pos = 0; pos < bytes.size();) {
            const std::size_t end = std::min(bytes.find_first_of("\r\n", pos), bytes.size());
            lines.push_back(bytes.substr(pos, end - pos));
            pos = end;
            if (pos < bytes.size() && bytes[pos] == '\r')
                ++pos;
            if (pos < bytes.size() && bytes[pos] == '\n')
                ++pos;
        }
        if (!lines.empty() && lines[0].substr(0, 3) == "\xEF\xBB\xBF") {
            byteOrderMark = true;
            lines[0].remove_prefix(3);
        }
        for (std::string_view line : lines) {
            line = ini_file::trimmed(line);
            if (line.empty())
                continue;
            if (line.front() != ';' && line.size() >= 2 && line.front() == '['
                && line.back() == ']') {
                sections.push_back({ keep(line.substr(1, line.size() - 2)), {} });
            } else if (sections.empty()) {
                if (line.front() == ';')
                    sections.push_back({ keep(line), {} });
            } else if (line.front() == ';') {
                sections.back().entries.push_back({ keep(line), {} });
            } else if (const auto equals = line.find('='); equals != std::string_view::npos) {
                sections.back().entries.push_back({ keep(ini_file::trimmed(line.substr(0, equals))),
                    keep(ini_file::trimmed(line.substr(equals + 1))) });
            } else {
                sections.back().entries.push_back({ {}, keep(line) });
            }
        }
    }

    static bool findable(std::string_view name) { return !name.empty() && name.front() != ';'; }

    IniDocument::Entry *find(std::string_view section, std::string_view key)
    {
        if (!findable(section) || !findable(key))
            return nullptr;
        for (auto &s : sections) {
            if (ini_file::sameName(s.name, section)) {
                for (auto &e : s.entries) {
                    if (ini_file::sameName(e.key, key))
                        return &e;
                }
                return nullptr;
            }
        }
        return nullptr;
    }

    void write(std::string_view section, std::string_view key, std::string_view value)
    {
        if (IniDocument::Entry *e = find(section, key)) {
            e->value = keep(value);
            return;
        }
        IniDocument::Section *target = nullptr;
        if (findable(section)) {
            for (auto &s : sections) {
                if (ini_file::sameName(s.name, section)) {
                    target = &s;
                    break;
                }
            }
        }
        if (!target)
            target = &sections.emplace_back(IniDocument::Section { keep(section), {} });
        target->entries.push_back({ keep(key), keep(value) });
    }

    std::string serialise() const
    {
        std::string out = byteOrderMark && !sections.empty() ? "\xEF\xBB\xBF" : "";
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const std::string_view name = sections[s].name;
            const bool comment = !name.empty() && name.front() == ';';
            out += comment ? std::string(name) : "[" + std::string(name) + "]";
            out += "\r\n";
            for (const auto &e : sections[s].entries) {
                out += e.key;
                if (e.key.empty() || e.key.front() != ';')
                    out += "=" + std::string(e.value);
                out += "\r\n";
            }
            if (s + 1 < sections.size() && !comment)
                out += "\r\n";
        }
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(24);
    const std::string key = input.ConsumeRandomLengthString(24);
    const std::string value = input.ConsumeRandomLengthString(48);
    const std::string file = input.ConsumeRemainingBytesAsString();

    const IniDocument doc(file);
    Model model(file);
    check(doc.hasByteOrderMark() == model.byteOrderMark);
    check(doc.sections() == model.sections);
    const IniDocument::Entry *found = model.find(section, key);
    check(doc.find(section, key) == (found ? std::optional(found->value) : std::nullopt));

    const std::string once = doc.serialise();
    const std::string twice = IniDocument(once).serialise();
    if (!hasHeaderNamedLikeComment(doc))
        check(twice == once);
    check(IniDocument(twice).serialise() == twice);

    // A write is the model's write, byte for byte, and what it wrote reads back.
    const std::string text = doc.serialiseWith(section, key, value);
    check(once == model.serialise());
    model.write(section, key, value);
    check(text == model.serialise());
    if (readsBack(section, key, value))
        check(IniDocument(text).find(section, key) == ini_file::trimmed(value));
    return 0;
}
