#include "ini_file/ini_document.h"

#include <algorithm>
#include <cstring>

namespace ini_file {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view lineEnd = "\r\n";
constexpr std::size_t none = std::string_view::npos;

constexpr bool isBlank(char c) noexcept
{
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr char upperAscii(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool isComment(std::string_view name) noexcept
{
    return !name.empty() && name.front() == ';';
}

constexpr bool isFindable(std::string_view name) noexcept
{
    return !name.empty() && !isComment(name);
}

enum class Kind { Comment, Header, Entry, Other };

struct Line
{
    Kind kind;
    std::string_view key; // a header's name, a comment's whole line
    std::string_view value;
};

// A trimmed line that is not blank, of the first kind that fits it.
Line classify(std::string_view line) noexcept
{
    // A comment: held whole, as the key of an entry without value.
    if (line.front() == ';')
        return { Kind::Comment, line, {} };
    // A header: its name is everything between the brackets, not trimmed.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2)
        return { Kind::Header, line.substr(1, line.size() - 2), {} };
    // An entry: split at the first "=", both parts trimmed again.
    if (const std::size_t equals = line.find('='); equals != none) {
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && isBlank(key.back()))
            key.remove_suffix(1);
        while (!value.empty() && isBlank(value.front()))
            value.remove_prefix(1);
        return { Kind::Entry, key, value };
    }
    // Anything else: an entry with an empty key and the line as value.
    return { Kind::Other, {}, line };
}

bool isHeader(std::string_view line) noexcept
{
    return classify(line).kind == Kind::Header;
}

// The kept line that starts at pos; pos moves on to the next one.
std::string_view nextLine(std::string_view lines, std::size_t &pos) noexcept
{
    const std::size_t end = std::min(lines.find('\n', pos), lines.size());
    const std::string_view line = lines.substr(pos, end - pos);
    pos = end + 1;
    return line;
}

// The entry lines of a section: from the line after its header up to the next header.
struct Place
{
    std::size_t entries;
    std::size_t end;
};

std::optional<Place> findSection(std::string_view lines, std::string_view name) noexcept
{
    if (!isFindable(name))
        return std::nullopt;
    for (std::size_t pos = 0; pos < lines.size();) {
        const Line header = classify(nextLine(lines, pos));
        if (header.kind != Kind::Header || !sameName(header.key, name))
            continue;
        const std::size_t entries = std::min(pos, lines.size());
        while (pos < lines.size()) {
            const std::size_t start = pos;
            if (isHeader(nextLine(lines, pos)))
                return Place { entries, start };
        }
        return Place { entries, lines.size() };
    }
    return std::nullopt;
}

// The first entry named key among the lines of place: where its line starts, and its value.
struct Found
{
    std::size_t line;
    std::string_view value;
};

std::optional<Found> findEntry(std::string_view lines, Place place, std::string_view key) noexcept
{
    if (!isFindable(key))
        return std::nullopt;
    for (std::size_t pos = place.entries; pos < place.end;) {
        const std::size_t start = pos;
        const Line entry = classify(nextLine(lines, pos));
        if (entry.kind == Kind::Entry && sameName(entry.key, key))
            return Found { start, entry.value };
    }
    return std::nullopt;
}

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
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    }
    return true;
}

IniDocument IniDocument::parse(std::string bytes) noexcept
{
    IniDocument doc;
    char *const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t pos = 0; // where the next line starts
    std::size_t kept = 0; // where the next kept line goes; never past pos
    bool inSection = false;
    const auto keep = [&](std::string_view piece) {
        std::memmove(data + kept, piece.data(), piece.size());
        kept += piece.size();
    };

    // Only the first three bytes of the file can be the mark; it is part of no line.
    if (bytes.compare(0, byteOrderMark.size(), byteOrderMark) == 0) {
        doc.m_byteOrderMark = true;
        pos = byteOrderMark.size();
    }
    while (pos < size) {
        // A line ends at the first CR or LF; one CR and then one LF after it end it together.
        std::size_t begin = pos;
        while (pos < size && data[pos] != '\r' && data[pos] != '\n')
            ++pos;
        std::size_t end = pos;
        if (pos < size && data[pos] == '\r')
            ++pos;
        if (pos < size && data[pos] == '\n')
            ++pos;
        while (begin < end && isBlank(data[begin]))
            ++begin;
        while (end > begin && isBlank(data[end - 1]))
            --end;

        // A blank line is never kept.
        if (begin == end)
            continue;
        const std::string_view text(data + begin, end - begin);
        const Line line = classify(text);
        if (line.kind == Kind::Header) {
            inSection = true;
            if (isComment(line.key))
                doc.m_readsBack = false;
        } else if (!inSection) {
            // Before the first header only a comment counts: it opens the leading comment
            // block, which takes in everything up to that header. Anything else is dropped.
            if (line.kind != Kind::Comment)
                continue;
            inSection = true;
        }

        // The separator goes where the line before had its line end, so it always fits.
        if (kept > 0)
            data[kept++] = '\n';
        if (line.kind == Kind::Entry) {
            // Shorter or as long as it stood: the blanks around the "=" are left out.
            keep(line.key);
            data[kept++] = '=';
            keep(line.value);
        } else {
            keep(text);
        }
    }
    bytes.resize(kept);
    doc.m_lines = std::move(bytes);
    return doc;
}

struct IniDocument::Change
{
    std::string_view section;
    std::string_view key;
    std::string_view value;
    std::size_t replaceAt = none; // the start of the entry line whose value it replaces
    std::size_t insertAt = none; // where its section ends, when the entry is new
    bool newSection = false;
};

template <typename Put> void IniDocument::write(Put &&put, const Change &change) const
{
    const std::string_view lines = m_lines;
    const auto putName = [&put](std::string_view name) {
        if (isComment(name)) {
            put(name);
        } else {
            put("[");
            put(name);
            put("]");
        }
        put(lineEnd);
    };
    const auto putNewEntry = [&put, &change] {
        put(change.key);
        if (!isComment(change.key)) {
            put("=");
            put(change.value);
        }
        put(lineEnd);
    };

    if (m_byteOrderMark && (!lines.empty() || change.newSection))
        put(byteOrderMark);
    bool afterComment = false; // no empty line follows a section named like a comment
    for (std::size_t pos = 0; pos < lines.size();) {
        const std::size_t start = pos;
        const std::string_view text = nextLine(lines, pos);
        if (start == change.insertAt)
            putNewEntry();
        const Line line = classify(text);
        if (line.kind == Kind::Header || start == 0) {
            // The first line opens a section too: a header, or the comment that names the
            // leading comment block.
            const std::string_view name = line.kind == Kind::Header ? line.key : text;
            if (start != 0 && !afterComment)
                put(lineEnd);
            putName(name);
            afterComment = isComment(name);
        } else if (start == change.replaceAt) {
            put(line.key);
            put("=");
            put(change.value);
            put(lineEnd);
        } else {
            // A comment or an entry is written as it is kept; a line of no kind had an empty
            // key, which is written as an "=" in front of it.
            if (line.kind == Kind::Other)
                put("=");
            put(text);
            put(lineEnd);
        }
    }
    if (change.insertAt == lines.size())
        putNewEntry();
    if (change.newSection) {
        if (!lines.empty() && !afterComment)
            put(lineEnd);
        putName(change.section);
        putNewEntry();
    }
}

std::string IniDocument::serialise(const Change &change) const
{
    // Room for the longest text the lines can give, so it is built in one allocation without
    // a pass that sizes it first (a save's serialising took twice as long with one): a kept
    // line of n bytes and its LF give at most 2n + 2 bytes ("[]" gives an empty line, "[]" and
    // CR LF), and the mark and the one change add theirs. Pages never written are never touched.
    const std::size_t changed = change.section.size() + change.key.size() + change.value.size();
    std::string out;
    out.reserve(2 * (m_lines.size() + 1) + byteOrderMark.size() + changed + 16);
    write([&out](std::string_view bytes) { out.append(bytes); }, change);
    return out;
}

std::string IniDocument::serialise() const
{
    return serialise(Change {});
}

std::string IniDocument::serialiseWith(
    std::string_view section, std::string_view key, std::string_view value) const
{
    Change change { section, key, value };
    if (const auto place = findSection(m_lines, section)) {
        if (const auto entry = findEntry(m_lines, *place, key))
            change.replaceAt = entry->line;
        else
            change.insertAt = place->end;
    } else {
        change.newSection = true;
    }
    return serialise(change);
}

bool IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    const auto readsBack = [](std::string_view text) {
        return text == trimmed(text) && text.find_first_of("\r\n") == none;
    };
    // "[k=v]" would read back as a header.
    const auto headerShaped = [](std::string_view k, std::string_view v) {
        return !k.empty() && k.front() == '[' && !v.empty() && v.back() == ']';
    };
    if (!m_readsBack || !readsBack(value))
        return false;
    const auto place = findSection(m_lines, section);
    if (place) {
        if (const auto entry = findEntry(m_lines, *place, key)) {
            std::size_t pos = entry->line;
            if (headerShaped(classify(nextLine(m_lines, pos)).key, value))
                return false;
            const auto at = static_cast<std::size_t>(entry->value.data() - m_lines.data());
            m_lines.replace(at, entry->value.size(), value);
            return true;
        }
    } else if (isComment(section) || section.find_first_of("\r\n") != none) {
        return false;
    }
    // A new entry: a key that the line reads back as, and that is found again.
    if (!isFindable(key) || !readsBack(key) || key.find('=') != none || headerShaped(key, value))
        return false;
    std::string line = std::string(key) + "=" + std::string(value);
    if (!place) {
        line = "[" + std::string(section) + "]\n" + line;
        if (!m_lines.empty())
            line.insert(0, "\n");
        m_lines += line;
    } else if (place->end < m_lines.size()) {
        m_lines.insert(place->end, line + "\n");
    } else {
        m_lines += "\n" + line;
    }
    return true;
}

std::optional<std::string_view> IniDocument::find(
    std::string_view section, std::string_view key) const
{
    const auto place = findSection(m_lines, section);
    if (!place)
        return std::nullopt;
    const auto entry = findEntry(m_lines, *place, key);
    if (!entry)
        return std::nullopt;
    return entry->value;
}

std::vector<IniDocument::Section> IniDocument::sections() const
{
    std::vector<Section> out;
    for (std::size_t pos = 0; pos < m_lines.size();) {
        const std::size_t start = pos;
        const std::string_view text = nextLine(m_lines, pos);
        const Line line = classify(text);
        if (line.kind == Kind::Header)
            out.push_back({ line.key, {} });
        else if (start == 0)
            out.push_back({ text, {} });
        else
            out.back().entries.push_back({ line.key, line.value });
    }
    return out;
}

bool operator==(const IniDocument &a, const IniDocument &b)
{
    return a.m_byteOrderMark == b.m_byteOrderMark && a.sections() == b.sections();
}

} // namespace ini_file
