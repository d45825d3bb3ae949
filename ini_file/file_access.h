// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// The only part of the INI object that touches the file system.
namespace ini_file {

// The file's content up to the length it had when opened, or nothing when no file of that name
// exists (a directory of that name counts as none). Throws EFOpenError.
std::optional<std::string> readFileIfPresent(const std::string &fileName);

// The renames of new files over old ones that replaceFile made and has not synced yet: their
// directories, and the files they replaced, held open so that no inode of them is freed and given
// to a later write while a power cut may still bring back the name that led to it. Released, it
// syncs each directory once, then lets the files go: a save's six writes pay one directory sync,
// not six, and the save outlives a power cut once its INI object is gone. A failed sync is not
// reported: the file is the new one already, and no report could undo that.
class UnsyncedRenames
{
public:
    UnsyncedRenames() = default;
    ~UnsyncedRenames();
    UnsyncedRenames(const UnsyncedRenames &) = delete;
    UnsyncedRenames &operator=(const UnsyncedRenames &) = delete;

    // Room for one more rename, made before it: holding the rename cannot fail once it is done.
    void reserveOneMore();
    // Takes both descriptors, after reserveOneMore; a directory already held is closed.
    void add(int directory, int replaced) noexcept;

private:
    struct Directory
    {
        int fd;
        dev_t device;
        ino_t inode;
    };
    std::vector<Directory> m_directories;
    std::vector<int> m_replaced;
};

// Replaces the file's content with bytes, keeping what the file is: its owner, group, mode,
// extended attributes, hard links, and a symbolic link that leads to it (where the kernel lets
// this user follow it). Atomically where that allows (a crash, a kill, a power cut or a full disk
// leaves the old or the new bytes), durably once unsynced is released; else in place and synced.
// Throws EFCreateError where the file may not be written, EWriteError where the bytes cannot be
// written in full; in both cases the file keeps its old bytes.
void replaceFile(const std::string &fileName, std::string_view bytes, UnsyncedRenames &unsynced);

} // namespace ini_file
