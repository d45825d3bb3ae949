// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "ini_file/file_access.h"

#include "ini_file/file_errors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ini_file {

namespace {

using Clock = std::chrono::steady_clock;
using Stat = struct stat;

// A signal that interrupts a call is no failure of it: every call of a load and a save goes
// through here (close excepted, which Linux completes even when it reports EINTR).
template <typename Call, typename... Arguments> auto retried(Call call, Arguments... arguments)
{
    auto result = call(arguments...);
    while (result < 0 && errno == EINTR)
        result = call(arguments...);
    return result;
}

template <typename Action> struct AtScopeEnd
{
    Action action;
    ~AtScopeEnd() { action(); }
};
template <typename Action> AtScopeEnd(Action) -> AtScopeEnd<Action>;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) { m_fd = fd; }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept { m_fd = std::exchange(other.m_fd, -1); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// No modes, owners or attributes here (FAT through FUSE): nothing to carry over, not a failure.
const auto isUnsupported = [](int error) { return error == ENOSYS || error == EOPNOTSUPP; };
const auto sameFile
    = [](const Stat &a, const Stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
const auto statOf = [](int fd, Stat &st) { return retried(::fstat, fd, &st) == 0; };
const auto statAt = [](const std::string &path, Stat &st, int flags) {
    return retried(::fstatat, AT_FDCWD, path.c_str(), &st, flags) == 0;
};

// The text does not fit or cannot be written, as opposed to the file not being writable.
[[noreturn]] void fail(const std::string &fileName, int error)
{
    if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO)
        throw writeError();
    throw createError(fileName);
}

// Saves take turns through OFD locks on the file: a write lock on its last possible byte (the
// turn) from before a write decides its route until it ends, and one on the content while it
// writes in place, which a load's read lock keeps from half of it. A write lock needs the file
// open for writing, so no mere reader can pose as a save. A save's lock is waited for up to
// writerWait, then reported; readers' locks up to SaveSession::readerWait per save, then passed
// over. A file system without locks has no turns.
constexpr off_t turnByte = std::numeric_limits<off_t>::max();
constexpr auto writerWait = std::chrono::seconds(5);

// The whole file, for a new file and the removal of leftovers.
const auto lockWhole = [](int fd) {
    struct flock whole
        = { .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 0, .l_len = 0, .l_pid = 0 };
    return retried(::fcntl, fd, F_OFD_SETLK, &whole);
};

// False where another save holds the range past the deadline.
bool lockRange(int fd, short type, off_t start, off_t length, Clock::time_point deadline,
    Clock::duration &readerWait)
{
    for (;;) {
        struct flock range = {
            .l_type = type, .l_whence = SEEK_SET, .l_start = start, .l_len = length, .l_pid = 0
        };
        if (retried(::fcntl, fd, F_OFD_SETLK, &range) == 0 || errno != EAGAIN
            || retried(::fcntl, fd, F_OFD_GETLK, &range) != 0)
            return true;
        const bool writer = range.l_type == F_WRLCK; // else a reader's, or let go meanwhile
        if (range.l_type != F_UNLCK
            && (writer ? Clock::now() >= deadline : readerWait.count() <= 0))
            return !writer;
        const auto before = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        readerWait -= writer ? Clock::duration() : Clock::now() - before;
    }
}

// Reads as many bytes as it holds; they end shorter where the file does.
bool readAll(int fd, std::string &bytes)
{
    std::size_t filled = 0;
    for (ssize_t got = 1; got > 0 && filled < bytes.size();
         filled += static_cast<std::size_t>(got)) {
        got = retried(
            ::pread, fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        if (got < 0)
            return false;
    }
    bytes.resize(filled);
    return true;
}

bool writeAll(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t done = retried(::pwrite, fd, bytes.data(), bytes.size(), offset);
        if (done <= 0) {
            errno = done == 0 ? EIO : errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

// Attribute names (each ended by a NUL) or a value, neither over 64 KiB; none where unsupported.
template <typename Read> std::optional<std::string> readAttribute(Read read)
{
    std::string bytes(65536, '\0');
    const ssize_t got = retried(read, bytes.data(), bytes.size());
    if (got < 0 && !isUnsupported(errno))
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return bytes;
}

// Gives the new file the old file's owner, group, extended attributes and mode, in that order:
// a change of owner clears the set-id bits, and an ACL sets the group bits to its mask. Drops
// what the new file got from the directory and the old one lacks (a default ACL). False, with
// errno set, where any of it cannot be carried over.
bool takeIdentity(int file, int old, const Stat &oldStat)
{
    Stat now {};
    if (!statOf(file, now)
        || ((now.st_uid != oldStat.st_uid || now.st_gid != oldStat.st_gid)
            && retried(::fchown, file, oldStat.st_uid, oldStat.st_gid) != 0
            && !isUnsupported(errno)))
        return false;
    const auto wanted = readAttribute(
        [old](char *into, std::size_t size) { return ::flistxattr(old, into, size); });
    const auto present = readAttribute(
        [file](char *into, std::size_t size) { return ::flistxattr(file, into, size); });
    if (!wanted || !present)
        return false;
    for (const char *name = present->c_str(); *name != '\0'; name += std::strlen(name) + 1) {
        if (('\0' + *wanted).find('\0' + std::string(name) + '\0') == std::string::npos
            && retried(::fremovexattr, file, name) != 0)
            return false;
    }
    for (const char *name = wanted->c_str(); *name != '\0'; name += std::strlen(name) + 1) {
        const auto value = readAttribute(
            [&](char *into, std::size_t size) { return ::fgetxattr(old, name, into, size); });
        if (!value || retried(::fsetxattr, file, name, value->data(), value->size(), 0) != 0)
            return false;
    }
    return retried(::fchmod, file, oldStat.st_mode & 07777) == 0 || isUnsupported(errno);
}

// Where the file's name lives: its directory's path with a slash (empty for the working
// directory: the name is used as given), and the name in it.
struct Place
{
    std::string prefix;
    std::string name;
    std::string directory() const { return prefix.empty() ? "." : prefix; }
};

Place split(const std::string &path)
{
    const auto name = path.rfind('/') + 1; // 0 where there is none
    return { path.substr(0, name), path.substr(name) };
}

// The name's own place, or (a link that the kernel followed) that of the kernel's name of the file.
std::optional<Place> placeOf(const std::string &fileName, int fd, const Stat &file)
{
    for (std::string path = fileName, real(4096, '\0');; path = real) {
        const Place place = split(path);
        Stat named {};
        if (statAt(place.prefix + place.name, named, AT_SYMLINK_NOFOLLOW) && sameFile(named, file))
            return place;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = retried(::readlink, self.c_str(), real.data(), real.size());
        if (path != fileName || length <= 0 || length == 4096 || real[0] != '/')
            return std::nullopt;
        real.resize(static_cast<std::size_t>(length));
    }
}

// A write's new file: under a name nobody can foresee or take first, this user's alone until it
// has the file's identity, locked by its save (which tells it from a killed save's leftover).
const std::string savingMark = ".saving-";
constexpr std::size_t randomLetters = 12;

struct NewFile
{
    FileDescriptor file;
    std::string name; // in the place's directory; empty once it has the file's name
};

void discard(const Place &place, NewFile &newFile)
{
    if (!newFile.name.empty())
        retried(::unlink, (place.prefix + newFile.name).c_str());
    newFile.name.clear();
}

bool createNewFile(const Place &place, mode_t mode, NewFile &created)
{
    unsigned char random[randomLetters];
    if (retried(::getrandom, random, sizeof random, 0u) != ssize_t { sizeof random })
        return false;
    created.name = place.name + savingMark;
    for (const unsigned char byte : random)
        created.name += "0123456789abcdefghijklmnopqrstuvwxyz"[byte % 36];
    const std::string path = place.prefix + created.name;
    created.file.reset(retried(
        ::open, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    const int fd = created.file.get();
    Stat own {}, named {};
    // Another save's removal of leftovers may take the file between the create and the lock.
    if (fd >= 0 && (lockWhole(fd) == 0 || errno != EAGAIN) && statOf(fd, own)
        && statAt(path, named, AT_SYMLINK_NOFOLLOW) && sameFile(own, named))
        return true;
    created.file.reset();
    created.name.clear();
    return false;
}

// Killed saves' new files of this user: a running save holds a lock on its own.
void removeLeftovers(FileDescriptor directory, const std::string &name)
{
    DIR *entries = ::fdopendir(directory.get());
    if (entries == nullptr)
        return;
    const int at = directory.release();
    const std::string prefix = name + savingMark;
    while (const dirent *entry = ::readdir(entries)) {
        const std::string_view found = entry->d_name;
        Stat named {}, st {};
        if (found.size() != prefix.size() + randomLetters || !found.starts_with(prefix)
            || retried(::fstatat, at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        const FileDescriptor file(
            retried(::openat, at, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() >= 0 && lockWhole(file.get()) == 0 && statOf(file.get(), st)
            && sameFile(st, named))
            retried(::unlinkat, at, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Written, synced, renamed over the name; then the replaced file (and the turn) goes, and the
// directory is synced (its file system where it cannot be read, mode 0300; a failure is not
// reported: the file is new already). A first save's rename fails where the name exists: false.
bool writeNewFile(const Place &place, NewFile &newFile, std::string_view bytes,
    FileDescriptor *replaced, SaveSession &save, const std::string &fileName)
{
    const AtScopeEnd removeName { [&] { discard(place, newFile); } };
    const int fd = newFile.file.get();
    if (!writeAll(fd, bytes, 0) || retried(::fsync, fd) != 0)
        throw writeError();
    const std::string from = place.prefix + newFile.name;
    const std::string to = place.prefix + place.name;
    Stat st {};
    int renamed = retried(::renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
        replaced ? 0u : RENAME_NOREPLACE);
    // No rename that refuses to replace (FUSE): a name made in between is another complete file.
    if (renamed != 0 && !replaced && (errno == EINVAL || errno == ENOSYS))
        renamed = statAt(to, st, AT_SYMLINK_NOFOLLOW)
            ? (errno = EEXIST, -1)
            : retried(::renameat, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
    if (renamed != 0 && !replaced && errno == EEXIST)
        return false;
    if (renamed != 0)
        fail(fileName, errno);
    newFile.name.clear();
    if (replaced)
        replaced->reset();
    FileDescriptor directory(
        retried(::open, place.directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    retried(directory.get() < 0 ? ::syncfs : ::fsync, directory.get() < 0 ? fd : directory.get());
    newFile.file.reset();
    if (directory.get() >= 0 && !std::exchange(save.leftoversRemoved, true))
        removeLeftovers(std::move(directory), place.name);
    return true;
}

// The state file, opened for writing as a plain create opens it: the kernel's rules for links and
// sticky directories (fs.protected_symlinks, fs.protected_regular) decide, and a file this user
// may not write refuses the save. A missing name stays missing (a first save), unless create.
struct Target
{
    FileDescriptor file;
    Stat st {};
};

std::optional<Target> openTarget(const std::string &fileName, bool create)
{
    Target target;
    if (!create && !statAt(fileName, target.st, 0)) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw createError(fileName);
    }
    target.file.reset(retried(
        ::open, fileName.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    const int fd = target.file.get();
    if (fd < 0 || !statOf(fd, target.st) || !S_ISREG(target.st.st_mode))
        fail(fileName, fd < 0 ? errno : EISDIR); // no regular file: refused as a directory is
    return target;
}

// How a save writes, decided once under the turn, as editors do for backups (vim's 'backupcopy'):
// a new file with the old one's owner, group, attributes (ACLs too) and mode, renamed over it; in
// place where that would change what the file is, or cannot be done. The one list of reasons:
enum class Route {
    NewFile,
    InPlaceHardLinks, // a new file would split the links
    InPlaceDirectoryUnknown, // the file's own directory cannot be named (a path too long)
    InPlaceDirectoryLocked, // append-only or immutable: no rename over the file
    InPlaceNoNewFile, // no free inode, no permission, a read-only directory
    InPlaceIdentityNotTransferable, // another user's file, an attribute this user cannot set
};

Route chooseRoute(const Target &target, const std::optional<Place> &place, NewFile &newFile)
{
    struct statx directory = {};
    if (target.st.st_nlink > 1)
        return Route::InPlaceHardLinks;
    if (!place)
        return Route::InPlaceDirectoryUnknown;
    if (retried(::statx, AT_FDCWD, place->directory().c_str(), 0, 0u, &directory) == 0
        && (directory.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0)
        return Route::InPlaceDirectoryLocked;
    if (!createNewFile(*place, 0600, newFile))
        return Route::InPlaceNoNewFile;
    if (!takeIdentity(newFile.file.get(), target.file.get(), target.st)) {
        discard(*place, newFile);
        return Route::InPlaceIdentityNotTransferable;
    }
    return Route::NewFile;
}

// A longer text first grows the file by its new tail, so that a full disk or a size limit fails
// before any old byte is overwritten; any later failure puts the old bytes and length back (a
// power cut in the middle cannot be undone: the file may then hold a mix).
void writeInPlace(const Target &target, std::string_view bytes, SaveSession &save,
    Clock::time_point deadline, const std::string &fileName)
{
    const int fd = target.file.get();
    if (!lockRange(fd, F_WRLCK, 0, turnByte, deadline, save.readerWait))
        throw createError(fileName);
    std::string old(static_cast<std::size_t>(target.st.st_size), '\0');
    if (!readAll(fd, old))
        throw writeError();
    const std::size_t kept = std::min(bytes.size(), old.size());
    if (!writeAll(fd, bytes.substr(kept), static_cast<off_t>(kept))
        || !writeAll(fd, bytes.substr(0, kept), 0)
        || retried(::ftruncate, fd, static_cast<off_t>(bytes.size())) != 0
        || retried(::fsync, fd) != 0) {
        // Best effort: the write error is what gets reported either way.
        writeAll(fd, old, 0);
        retried(::ftruncate, fd, target.st.st_size);
        retried(::fsync, fd);
        throw writeError();
    }
}

} // namespace

std::optional<std::string> readFileIfPresent(const std::string &fileName)
{
    Stat st {};
    if ((!statAt(fileName, st, 0) && (errno == ENOENT || errno == ENOTDIR)) || S_ISDIR(st.st_mode))
        return std::nullopt;
    // O_NONBLOCK: a FIFO of that name must fail below, not hang the program in open(). The size is
    // taken under the lock: a write in place changes it.
    const FileDescriptor fd(
        retried(::open, fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    Clock::duration noReaders {};
    if (fd.get() < 0
        || !lockRange(fd.get(), F_RDLCK, 0, turnByte, Clock::now() + writerWait, noReaders)
        || !statOf(fd.get(), st) || !S_ISREG(st.st_mode))
        throw openError(fileName);
    // As long as it was when opened: one that another process keeps appending to would never end.
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::exception &) { // std::bad_alloc, std::length_error
        throw openError(fileName);
    }
    if (!readAll(fd.get(), bytes))
        throw openError(fileName);
    return bytes;
}

void replaceFile(const std::string &fileName, std::string_view bytes, SaveSession &save)
{
    // Under ulimit -f a write past the limit raises SIGXFSZ, which would end the process; ignored,
    // the write fails with EFBIG and is reported like a full disk.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const AtScopeEnd restoreSignal { [&] { std::signal(SIGXFSZ, previous); } };

    // Another save may rename its file over the name while this one waits for the turn: then the
    // name is opened anew. The route and a rollback go by the file as it is under the turn.
    const auto deadline = Clock::now() + writerWait;
    for (bool create = false;;) {
        std::optional<Target> target = openTarget(fileName, create);
        Stat now {};
        NewFile newFile;
        if (!target) {
            if (!createNewFile(split(fileName), 0666, newFile)) // as a plain create makes it
                fail(fileName, errno);
            if (writeNewFile(split(fileName), newFile, bytes, nullptr, save, fileName))
                return;
            create = statAt(fileName, now, AT_SYMLINK_NOFOLLOW) && S_ISLNK(now.st_mode);
        } else if (!lockRange(
                       target->file.get(), F_WRLCK, turnByte, 1, deadline, save.readerWait)) {
            throw createError(fileName);
        } else if (statAt(fileName, now, 0) && sameFile(now, target->st)
            && statOf(target->file.get(), target->st)) {
            const std::optional<Place> place = placeOf(fileName, target->file.get(), target->st);
            if (chooseRoute(*target, place, newFile) == Route::NewFile)
                writeNewFile(*place, newFile, bytes, &target->file, save, fileName);
            else
                writeInPlace(*target, bytes, save, deadline, fileName);
            return;
        }
        if (Clock::now() >= deadline)
            throw createError(fileName);
    }
}

} // namespace ini_file
