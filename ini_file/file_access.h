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

// The file's content up to the length it had when opened, or nothing when no file of that name
// exists (a directory of that name counts as none). Throws EFOpenError, also where the file is
// too large to hold or another save writes it in place for longer than a save may take.
std::optional<std::string> readFileIfPresent(const std::string &fileName);

// What the writes of one save share: the time they may still wait for readers' locks (two
// seconds for the whole save), and whether the leftovers of killed saves have been removed.
struct SaveSession
{
    std::chrono::steady_clock::duration readerWait = std::chrono::seconds(2);
    bool leftoversRemoved = false;
};

// Replaces the file's content with bytes, keeping what the file is: its owner, group, mode,
// extended attributes, hard links, and a symbolic link that leads to it (where the kernel lets
// this user follow it). Atomically where that allows (a crash, a kill, a power cut or a full disk
// leaves the old or the new bytes), else in place; durably either way once it returns.
// Throws EFCreateError where the file may not be written (or another save holds it for longer
// than a save may take), EWriteError where the bytes cannot be written in full; in both cases the
// file keeps its old bytes.
void replaceFile(const std::string &fileName, std::string_view bytes, SaveSession &save);

} // namespace ini_file
