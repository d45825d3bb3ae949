#include "ini_file/ini_document.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace ini_file {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

constexpr bool isTrimmed(char c) noexcept
{
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr char upperAscii(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool isFindable(std::string_view name) noexcept
{
    return !name.empty() && name.front() != ';';
}

constexpr bool isComment(std::string_view name) noexcept
{
    return !name.empty() && name.front() == ';';
}

bool hasLineBreak(std::string_view text) noexcept
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The first CR or LF from p on, or end. Eight bytes at a time: text lines hold few bytes below
// 0x0E, and a word without any needs no closer look.
const char *findLineBreak(const char *p, const char *end) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        // Sets the high bit of at least the lowest byte below 0x0E (and of no byte when none is).
        if (((word - ones * 0x0E) & ~word & highBits) != 0) {
            for (int i = 0; i < 8; ++i) {
                if (p[i] == '\r' || p[i] == '\n')
                    return p + i;
            }
        }
        p += 8;
    }
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// Lines in the text, counted as the parse splits them (CR LF is one break), so the entry list
// is allocated once. The loop has no early exit, so the compiler vectorises it.
std::size_t countLines(const char *data, std::size_t size) noexcept
{
    std::size_t breaks = 0;
    for (std::size_t i = 0; i + 1 < size; ++i)
        breaks += static_cast<std::size_t>(
            data[i] == '\n' || (data[i] == '\r' && data[i + 1] != '\n'));
    return breaks + 1;
}

} // namespace

std::string_view trimmed(std::string_view text) noexcept
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool sameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    }
    return true;
}

IniDocument IniDocument::parse(std::string bytes)
{
    IniDocument doc;
    doc.m_arena = std::move(bytes);
    const char *const data = doc.m_arena.data();
    const std::size_t size = doc.m_arena.size();
    doc.m_entries.reserve(countLines(data, size));

    std::size_t pos = 0;
    while (pos < size) {
        std::size_t begin = pos;
        std::size_t end = static_cast<std::size_t>(findLineBreak(data + pos, data + size) - data);
        pos = end;
        if (pos < size && data[pos] == '\r')
            ++pos;
        if (pos < size && data[pos] == '\n')
            ++pos;

        // Only the first three bytes of the file can be the mark; it is part of no line.
        if (begin == 0 && end >= byteOrderMark.size()
            && std::memcmp(data, byteOrderMark.data(), byteOrderMark.size()) == 0) {
            doc.m_byteOrderMark = true;
            begin = byteOrderMark.size();
        }

        while (begin < end && isTrimmed(data[begin]))
            ++begin;
        while (end > begin && isTrimmed(data[end - 1]))
            --end;
        if (begin == end)
            continue;

        const std::size_t length = end - begin;
        if (data[begin] == '[' && data[end - 1] == ']' && length >= 2) {
            doc.m_sections.push_back({ { begin + 1, length - 2 }, doc.m_entries.size(), 0 });
            // The writer gives such a name as a bare comment line, which reads back otherwise.
            if (data[begin + 1] == ';')
                doc.m_roundTrips = false;
            continue;
        }
        if (doc.m_sections.empty()) {
            // Before the first header only a comment line counts: it opens the leading
            // comment block, which takes in everything up to that header.
            if (data[begin] == ';')
                doc.m_sections.push_back({ { begin, length }, doc.m_entries.size(), 0 });
            continue;
        }

        EntryRecord entry;
        if (data[begin] == ';') {
            entry = { { begin, length }, { end, 0 } };
        } else if (const void *equals = std::memchr(data + begin, '=', length)) {
            const auto split = static_cast<std::size_t>(static_cast<const char *>(equals) - data);
            std::size_t keyEnd = split;
            while (keyEnd > begin && isTrimmed(data[keyEnd - 1]))
                --keyEnd;
            std::size_t valueBegin = split + 1;
            while (valueBegin < end && isTrimmed(data[valueBegin]))
                ++valueBegin;
            entry = { { begin, keyEnd - begin }, { valueBegin, end - valueBegin } };
        } else {
            entry = { { begin, 0 }, { begin, length } };
        }
        doc.m_entries.push_back(entry);
        ++doc.m_sections.back().entryCount;
    }
    return doc;
}

std::string IniDocument::serialise() const
{
    constexpr std::string_view lineEnd = "\r\n";

    // Sized exactly first, so the text is built in one allocation.
    std::size_t total = m_sections.empty() || !m_byteOrderMark ? 0 : byteOrderMark.size();
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        const SectionRecord &section = m_sections[s];
        const std::string_view name = text(section.name);
        total += name.size() + lineEnd.size() + (isComment(name) ? 0 : 2);
        for (std::size_t e = section.firstEntry; e < section.firstEntry + section.entryCount; ++e) {
            const std::string_view key = text(m_entries[e].key);
            total += key.size() + lineEnd.size();
            if (!isComment(key))
                total += 1 + m_entries[e].value.length;
        }
        if (s + 1 < m_sections.size() && !isComment(name))
            total += lineEnd.size();
    }

    std::string out(total, '\0');
    char *cursor = out.data();
    const auto put = [&cursor](std::string_view bytes) {
        if (!bytes.empty())
            std::memcpy(cursor, bytes.data(), bytes.size());
        cursor += bytes.size();
    };
    if (!m_sections.empty() && m_byteOrderMark)
        put(byteOrderMark);
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        const SectionRecord &section = m_sections[s];
        const std::string_view name = text(section.name);
        if (isComment(name)) {
            put(name);
        } else {
            put("[");
            put(name);
            put("]");
        }
        put(lineEnd);
        for (std::size_t e = section.firstEntry; e < section.firstEntry + section.entryCount; ++e) {
            const std::string_view key = text(m_entries[e].key);
            put(key);
            if (!isComment(key)) {
                put("=");
                put(text(m_entries[e].value));
            }
            put(lineEnd);
        }
        if (s + 1 < m_sections.size() && !isComment(name))
            put(lineEnd);
    }
    return out;
}

std::string_view IniDocument::sectionName(std::size_t section) const
{
    return text(m_sections.at(section).name);
}

std::size_t IniDocument::entryCount(std::size_t section) const
{
    return m_sections.at(section).entryCount;
}

IniDocument::Entry IniDocument::entry(std::size_t section, std::size_t index) const
{
    const SectionRecord &record = m_sections.at(section);
    if (index >= record.entryCount)
        throw std::out_of_range("IniDocument::entry");
    const EntryRecord &e = m_entries[record.firstEntry + index];
    return { text(e.key), text(e.value) };
}

std::optional<std::size_t> IniDocument::findSection(std::string_view name) const
{
    if (!isFindable(name))
        return std::nullopt;
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        if (sameName(text(m_sections[s].name), name))
            return s;
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::findEntry(
    const SectionRecord &section, std::string_view key) const
{
    if (!isFindable(key))
        return std::nullopt;
    for (std::size_t e = section.firstEntry; e < section.firstEntry + section.entryCount; ++e) {
        if (sameName(text(m_entries[e].key), key))
            return e;
    }
    return std::nullopt;
}

std::optional<std::string_view> IniDocument::find(
    std::string_view section, std::string_view key) const
{
    const auto s = findSection(section);
    if (!s)
        return std::nullopt;
    const auto e = findEntry(m_sections[*s], key);
    if (!e)
        return std::nullopt;
    return text(m_entries[*e].value);
}

IniDocument::Span IniDocument::store(std::string_view bytes)
{
    // The caller may hand back a view into the arena itself (a value it found), which the
    // append below could move; copy such bytes out first.
    const bool aliases = !bytes.empty()
        && std::greater_equal<const char *>()(bytes.data(), m_arena.data())
        && std::less<const char *>()(bytes.data(), m_arena.data() + m_arena.size());
    const std::string copy = aliases ? std::string(bytes) : std::string();
    const Span span { m_arena.size(), bytes.size() };
    m_arena.append(aliases ? std::string_view(copy) : bytes);
    return span;
}

// Whether the line "key=value" reads back as this same entry: no line break, nothing to trim,
// the "=" it is split at being the first, no comment, and no header shape "[...]".
bool entryRoundTrips(std::string_view key, std::string_view value) noexcept
{
    return !hasLineBreak(key) && !hasLineBreak(value) && key == trimmed(key)
        && value == trimmed(value) && key.find('=') == std::string_view::npos && !isComment(key)
        && !(!key.empty() && key.front() == '[' && !value.empty() && value.back() == ']');
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    const auto s = findSection(section);
    if (!s) {
        if (isComment(section) || hasLineBreak(section) || !entryRoundTrips(key, value))
            m_roundTrips = false;
        const Span name = store(section);
        const Span keySpan = store(key);
        m_sections.push_back({ name, m_entries.size(), 1 });
        m_entries.push_back({ keySpan, store(value) });
        return;
    }
    if (const auto e = findEntry(m_sections[*s], key)) {
        if (!entryRoundTrips(text(m_entries[*e].key), value))
            m_roundTrips = false;
        m_entries[*e].value = store(value);
        return;
    }
    if (!entryRoundTrips(key, value))
        m_roundTrips = false;
    // Inserting in the middle of the shared entry list costs one move of the entries behind it,
    // no more than the rewrite of the file that follows every write.
    const Span keySpan = store(key);
    const Span valueSpan = store(value);
    SectionRecord &record = m_sections[*s];
    const auto at = static_cast<std::ptrdiff_t>(record.firstEntry + record.entryCount);
    m_entries.insert(m_entries.begin() + at, { keySpan, valueSpan });
    ++record.entryCount;
    for (std::size_t later = *s + 1; later < m_sections.size(); ++later)
        ++m_sections[later].firstEntry;
}

void IniDocument::rebuildFrom(std::string ownText)
{
    // Parsing again is needed only where the text reads back otherwise (or holds no line, which
    // drops the byte order mark), and to shed the storage of replaced values once that dominates.
    const bool storageMostlyDead = m_arena.size() > 2 * ownText.size() + 4096;
    if (!m_roundTrips || m_sections.empty() || storageMostlyDead)
        *this = parse(std::move(ownText));
}

bool operator==(const IniDocument &a, const IniDocument &b)
{
    if (a.m_byteOrderMark != b.m_byteOrderMark || a.m_sections.size() != b.m_sections.size())
        return false;
    for (std::size_t s = 0; s < a.m_sections.size(); ++s) {
        if (a.sectionName(s) != b.sectionName(s) || a.entryCount(s) != b.entryCount(s))
            return false;
        for (std::size_t e = 0; e < a.entryCount(s); ++e) {
            const auto x = a.entry(s, e);
            const auto y = b.entry(s, e);
            if (x.key != y.key || x.value != y.value)
                return false;
        }
    }
    return true;
}

} // namespace ini_file
