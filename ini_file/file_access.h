#pragma once

#include <optional>
#include <string>
#include <string_view>

// The only part of the INI object that touches the file system.
namespace ini_file {

// The whole content of the file, or nothing when no file of that name exists (a directory of
// that name counts as none). Throws EFOpenError.
std::optional<std::string> readFileIfPresent(const std::string &fileName);

// Replaces the file's content with bytes, keeping what the file is: its owner, group, mode,
// extended attributes, hard links, and a symbolic link that leads to it. Atomically where that
// allows (a crash, a kill or a full disk leaves the old or the new bytes), else in place. Throws
// EFCreateError where the file may not be written, EWriteError where the bytes do not fit; in
// both cases the file keeps its old bytes (an I/O error in the middle of an in-place write
// excepted).
void replaceFile(const std::string &fileName, std::string_view bytes);

} // namespace ini_file
