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
    std::string bytes = m_document.serialiseWith(section, key, value);
    // The memory holds what a fresh open of the file about to be written reads, before the
    // write, so it holds the value also when the write fails: a value written with blanks at its
    // ends is held, and written by the next write, without them. Where the written line reads
    // back as itself, that is the one line put in; only other writes need the text parsed, from
    // a copy, as the bytes are still to be written.
    if (!m_document.setValue(section, key, value))
        m_document = ini_file::IniDocument::parse(std::string(bytes));
    ini_file::replaceFile(m_fileName, bytes);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::UpdateFile()
{
    std::string bytes = m_document.serialise();
    ini_file::replaceFile(m_fileName, bytes);
    // What the file now holds is what a fresh open reads.
    m_document = ini_file::IniDocument::parse(std::move(bytes));
}

const std::string &TIniFile::FileName() const
{
    return m_fileName;
}
