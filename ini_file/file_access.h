#pragma once

#include <optional>
#include <string>
#include <string_view>

// The only part of the INI object that touches the file system.
namespace ini_file {

// The file's content up to the length it had when opened, or nothing when no file of that name
// exists (a directory of that name counts as none). Throws EFOpenError.
std::optional<std::string> readFileIfPresent(const std::string &fileName);

// Replaces the file's content with bytes, keeping what the file is: its owner, group, mode,
// extended attributes, hard links, and a symbolic link that leads to it (where the kernel lets
// this user follow it). Atomically and durably where that allows (a crash, a kill, a power cut
// or a full disk leaves the old or the new bytes), else in place. Throws EFCreateError where the
// file may not be written, EWriteError where the bytes cannot be written in full; in both cases
// the file keeps its old bytes.
void replaceFile(const std::string &fileName, std::string_view bytes);

} // namespace ini_file
