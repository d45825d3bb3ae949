#pragma once

#include <optional>
#include <string>
#include <string_view>

// The only part of the INI object that touches the file system.
namespace ini_file {

// The whole content of the file, or nothing when no file of that name exists (a directory of
// that name counts as none). Throws EFOpenError.
std::optional<std::string> readFileIfPresent(const std::string &fileName);

// Replaces the file's content with bytes, atomically where the directory allows a new file:
// after a crash, a kill or a full disk the file holds either the old or the new bytes. Throws
// EFCreateError where the file may not be replaced, EWriteError where the bytes do not fit.
void replaceFile(const std::string &fileName, std::string_view bytes);

} // namespace ini_file
