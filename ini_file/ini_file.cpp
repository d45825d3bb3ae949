#include "ini_file/ini_file.h"

#include "ini_file/file_access.h"
#include "integer_text/integer_text.h"

#include <utility>

TIniFile::TIniFile(std::string fileName)
    : m_fileName(std::move(fileName))
{
    if (auto bytes = ini_file::readFileIfPresent(m_fileName))
        m_document = ini_file::IniDocument::parse(std::move(*bytes));
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    return std::string(m_document.find(section, key).value_or(defaultValue));
}

std::int32_t TIniFile::ReadInteger(
    std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    return StrToIntDef(m_document.find(section, key).value_or(std::string_view()), defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    rewrite(m_document.serialiseWith(section, key, value));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::UpdateFile()
{
    rewrite(m_document.serialise());
}

void TIniFile::rewrite(std::string bytes)
{
    // Afterwards the memory holds what a fresh open of the file just written reads: a value
    // written with blanks at its ends is held, and written by the next write, without them. It
    // holds that also when the file could not be written, as if the value had been stored and
    // the write had failed after it. Parsing takes over the buffer and cannot fail.
    struct Rebuild
    {
        ini_file::IniDocument &document;
        std::string &bytes;
        ~Rebuild() { document = ini_file::IniDocument::parse(std::move(bytes)); }
    } rebuild { m_document, bytes };
    ini_file::replaceFile(m_fileName, bytes);
}

const std::string &TIniFile::FileName() const
{
    return m_fileName;
}
