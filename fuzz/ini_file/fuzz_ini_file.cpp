// Arbitrary bytes as a state file, plus a section, key and value to write into it.
#include "ini_file/ini_document.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    for (std::size_t s = 0; s < doc.sectionCount(); ++s) {
        const std::string_view name = doc.sectionName(s);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(24);
    const std::string key = input.ConsumeRandomLengthString(24);
    const std::string value = input.ConsumeRandomLengthString(48);
    const std::string file = input.ConsumeRemainingBytesAsString();

    const IniDocument doc = IniDocument::parse(file);
    static_cast<void>(doc.find(section, key));

    const std::string once = doc.serialise();
    const std::string twice = IniDocument::parse(once).serialise();
    if (!hasHeaderNamedLikeComment(doc))
        check(twice == once);
    check(IniDocument::parse(twice).serialise() == twice);

    // The rebuild after a write, which skips the parse where it may, equals a fresh parse.
    IniDocument written = doc;
    written.setValue(section, key, value);
    const std::string text = written.serialise();
    const IniDocument reread = IniDocument::parse(text);
    written.rebuildFrom(text);
    check(written == reread);
    if (readsBack(section, key, value))
        check(reread.find(section, key) == ini_file::trimmed(value));
    return 0;
}
