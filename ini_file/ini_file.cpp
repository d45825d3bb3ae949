// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "ini_file/ini_file.h"

#include "ini_file/file_access.h"
#include "integer_text/integer_text.h"

#include <utility>

// Holds an INI file's whole text in memory and answers lookups from it, so reads after
// construction do not touch the disk. The constructor fills the document once; both value writers
// and UpdateFile build a complete new text from it and pass that to write(), which swaps the
// document and then replaces the file. Successive writes therefore build on each other without
// rereading the file.
TIniFile::TIniFile(std::string fileName)
    : m_fileName(std::move(fileName))
{
    if (auto bytes = ini_file::readFileIfPresent(m_fileName))
        m_document = ini_file::IniDocument(std::move(*bytes));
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
    // A missing entry becomes the empty text, which has no digit and so gives the default, just as
    // "12a" does.
    return StrToIntDef(m_document.find(section, key).value_or(std::string_view()), defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    write(m_document.serialiseWith(section, key, value));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::UpdateFile()
{
    write(m_document.serialise());
}

void TIniFile::write(std::string bytes)
{
    // Held before the write, so the memory reads as the file would, even if the write fails.
    m_document = ini_file::IniDocument(std::move(bytes));
    ini_file::replaceFile(m_fileName, m_document.bytes(), m_save);
}

const std::string &TIniFile::FileName() const
{
    return m_fileName;
}
