// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "ini_file/file_access.h"
#include "ini_file/file_errors.h"
#include "ini_file/ini_document.h"

#include <cstdint>
#include <string>
#include <string_view>

// The INI object: a state file's bytes, read at construction (see IniDocument for the format).
// Every write rewrites the whole file, durably, before it returns, and a write that fails leaves
// the file as it was (see replaceFile); nothing is held back for later, and the destructor writes
// nothing. The file name is used literally, relative to the working directory.
class TIniFile
{
public:
    // A missing file, or a directory of that name, reads as empty. Throws EFOpenError when a
    // file exists but cannot be read.
    explicit TIniFile(std::string fileName);
    ~TIniFile();

    // The value that IniDocument::find reaches, else defaultValue; an entry with an empty value
    // gives the empty text.
    std::string ReadString(
        std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // defaultValue for a missing entry and for any text that StrToIntDef rejects.
    std::int32_t ReadInteger(
        std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    // Rewrite the file with the value, and hold the bytes written, so the value reads back as a
    // fresh open gives it (trimmed). Throws EFCreateError or EWriteError.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void UpdateFile();

    const std::string &FileName() const;

private:
    void write(std::string bytes);

    std::string m_fileName;
    ini_file::IniDocument m_document;
    ini_file::SaveSession m_save;
};
