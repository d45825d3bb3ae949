// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The only part of the INI object that touches the file system.
namespace ini_file {

// The file's content up to the length it had when opened, or nothing where there is no file (a
// directory of that name counts as none). Throws EFOpenError, also for a file too large to hold.
std::optional<std::string> readFileIfPresent(const std::string &fileName);

// What one save's writes share: the wait left for readers' locks, and the removal of leftovers.
struct SaveSession
{
    std::chrono::steady_clock::duration readerWait = std::chrono::seconds(2);
    bool leftoversRemoved = false;
};

// Replaces the file's content with bytes, keeping what the file is: its owner, group, mode,
// extended attributes, hard links, and a symbolic link that leads to it (where the kernel lets
// this user follow it). Atomically where that allows, else in place; durably either way. Throws
// EFCreateError where the file may not be written, EWriteError where the bytes cannot be written
// in full; the file then keeps its old bytes.
void replaceFile(const std::string &fileName, std::string_view bytes, SaveSession &save);

} // namespace ini_file
