// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "ini_file/file_access.h"

#include "ini_file/file_errors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    for (;;) {
        const auto result = call(arguments...);
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

// Runs an action at the end of the scope: the one-call clean-ups below.
template <typename Action> struct AtScopeEnd
{
    Action action;
    ~AtScopeEnd() { action(); }
};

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

// A file system that has no modes, owners or attributes (FAT through FUSE, say): there is
// nothing to carry over, which is not the same as being unable to. (ENOTSUP is EOPNOTSUPP.)
bool isUnsupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP;
}

// The text does not fit or cannot be written (a full disk, a quota, ulimit -f, an I/O error), as
// opposed to the file not being writable.
[[noreturn]] void fail(const std::string &fileName, int error)
{
    if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO)
        throw writeError();
    throw createError(fileName);
}

bool sameFile(const Stat &a, const Stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool statOf(int fd, Stat &st)
{
    return retried(::fstat, fd, &st) == 0;
}

bool statAt(const std::string &path, Stat &st, int flags)
{
    return retried(::fstatat, AT_FDCWD, path.c_str(), &st, flags) == 0;
}

// Saves of one file take turns through OFD locks on it. A save holds a write lock on the byte at
// the largest offset (the turn) from before it decides how to write until its write has ended.
// A write lock needs the file open for writing, so nobody who may only read the file can pose as
// a save. A write in place also holds a write lock on the content, and a load a read lock on it,
// so nobody reads half of one. A save's lock is waited for up to writerWait, then reported, as a
// file that another program holds open. Readers' locks (loads, or anyone who may read the file)
// are waited for up to SaveSession::readerWait per save in all, then passed over. A file system
// without locks has no turns.
constexpr off_t turnByte = std::numeric_limits<off_t>::max();
constexpr auto writerWait = std::chrono::seconds(5);

enum class Lock { Held, Passed, Busy };

// The whole file, for a new file and the removal of leftovers.
int lockWhole(int fd)
{
    struct flock whole
        = { .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 0, .l_len = 0, .l_pid = 0 };
    return retried(::fcntl, fd, F_OFD_SETLK, &whole);
}

Lock lockRange(int fd, short type, off_t start, off_t length, Clock::time_point deadline,
    Clock::duration &readerWait)
{
    for (;;) {
        struct flock range = {
            .l_type = type, .l_whence = SEEK_SET, .l_start = start, .l_len = length, .l_pid = 0
        };
        if (retried(::fcntl, fd, F_OFD_SETLK, &range) == 0)
            return Lock::Held;
        if (errno != EAGAIN || retried(::fcntl, fd, F_OFD_GETLK, &range) != 0)
            return Lock::Passed;
        if (range.l_type == F_UNLCK)
            continue; // let go meanwhile
        const bool writer = range.l_type == F_WRLCK;
        if (writer ? Clock::now() >= deadline : readerWait.count() <= 0)
            return writer ? Lock::Busy : Lock::Passed;
        const auto before = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!writer)
            readerWait -= Clock::now() - before;
    }
}

bool readAll(int fd, char *into, std::size_t size, std::size_t &filled)
{
    for (filled = 0; filled < size;) {
        const ssize_t got
            = retried(::pread, fd, into + filled, size - filled, static_cast<off_t>(filled));
        if (got <= 0)
            return got == 0;
        filled += static_cast<std::size_t>(got);
    }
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

// An attribute list or value: the kernel keeps neither longer than 64 KiB (XATTR_LIST_MAX,
// XATTR_SIZE_MAX). Nothing, with errno set, where the call fails.
template <typename Read> std::optional<std::string> readAttribute(Read read)
{
    std::string bytes(65536, '\0');
    const ssize_t got = retried(read, bytes.data(), bytes.size());
    if (got < 0)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

std::optional<std::vector<std::string>> attributeNames(int fd)
{
    const auto list = readAttribute(
        [fd](char *into, std::size_t size) { return ::flistxattr(fd, into, size); });
    if (!list)
        return isUnsupported(errno) ? std::optional(std::vector<std::string>()) : std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list->size(); at += names.back().size() + 1)
        names.emplace_back(list->c_str() + at);
    return names;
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
    const auto wanted = attributeNames(old);
    const auto present = attributeNames(file);
    if (!wanted || !present)
        return false;
    for (const std::string &attribute : *present) {
        if (std::find(wanted->begin(), wanted->end(), attribute) == wanted->end()
            && retried(::fremovexattr, file, attribute.c_str()) != 0)
            return false;
    }
    for (const std::string &attribute : *wanted) {
        const auto value = readAttribute([&](char *into, std::size_t size) {
            return ::fgetxattr(old, attribute.c_str(), into, size);
        });
        if (!value
            || retried(::fsetxattr, file, attribute.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return retried(::fchmod, file, oldStat.st_mode & 07777) == 0 || isUnsupported(errno);
}

// Where the file's name lives: the path of its directory, ending in a slash (empty for the
// working directory, so that the name is used as given and a save holds no descriptor of it), and
// the name in it.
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

// The place of the file opened: the name's own where the name is the file; where it is a symbolic
// link that the kernel followed, the one that the kernel's own name of the file gives. Either is
// checked to hold that very file.
std::optional<Place> placeOf(const std::string &fileName, int fd, const Stat &file)
{
    for (std::string path = fileName, real(4096, '\0');; path = real) {
        const Place place = split(path);
        Stat named {};
        if (!place.name.empty() && statAt(place.prefix + place.name, named, AT_SYMLINK_NOFOLLOW)
            && sameFile(named, file))
            return place;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = retried(::readlink, self.c_str(), real.data(), real.size());
        if (path != fileName || length <= 0 || length == 4096 || real[0] != '/')
            return std::nullopt;
        real.resize(static_cast<std::size_t>(length));
    }
}

// The new file of a write, under a name that nobody can foresee or take first (the file's name,
// ".saving-" and random letters), for this user alone until it has the file's identity. Its save
// holds a write lock on it, which tells a running save's file from the leftover of a killed one.
const std::string savingMark = ".saving-";
constexpr std::size_t randomLetters = 12;

struct NewFile
{
    FileDescriptor file;
    std::string name; // in the place's directory; empty once it has the file's name
};

// Takes the new file's name away again where its write fails.
void discard(const Place &place, NewFile &newFile)
{
    if (!newFile.name.empty())
        retried(::unlink, (place.prefix + newFile.name).c_str());
    newFile.name.clear();
}

bool createNewFile(const Place &place, mode_t mode, NewFile &created)
{
    unsigned char random[randomLetters];
    for (int attempt = 0; attempt < 3
         && retried(::getrandom, random, sizeof random, 0u) == ssize_t { sizeof random };
         ++attempt) {
        created.name = place.name + savingMark;
        for (const unsigned char byte : random)
            created.name += "0123456789abcdefghijklmnopqrstuvwxyz"[byte % 36];
        const std::string path = place.prefix + created.name;
        created.file.reset(retried(::open, path.c_str(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
        const int fd = created.file.get();
        Stat own {};
        Stat named {};
        // Another save's removal of leftovers may take the file between the create and the lock.
        if (fd >= 0 && (lockWhole(fd) == 0 || errno != EAGAIN) && statOf(fd, own)
            && statAt(path, named, AT_SYMLINK_NOFOLLOW) && sameFile(own, named))
            return true;
        if (fd < 0 && errno != EEXIST)
            break;
        errno = EEXIST;
    }
    created.file.reset();
    created.name.clear();
    return false;
}

// The new files that killed saves of this user left, by the names that only saves give. A
// running save holds a write lock on its own, so one that this lock can take is nobody's.
void removeLeftovers(FileDescriptor directory, const std::string &name)
{
    DIR *entries = ::fdopendir(directory.get());
    if (entries == nullptr)
        return;
    const int at = directory.release();
    const std::string prefix = name + savingMark;
    while (const dirent *entry = ::readdir(entries)) {
        const std::string_view found = entry->d_name;
        Stat named {};
        Stat st {};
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

// The new file written, synced and renamed over the name, so that whichever of the directory's
// states a power cut keeps names a complete file; then the replaced file, and with it the turn,
// goes, and the directory is synced before the write returns. A directory this user may not read
// (mode 0300) cannot be opened to be synced: then its whole file system is. A failed sync is not
// reported: the file is the new one already, and no report could undo that. A first save
// (nothing replaced) names the file by a rename that fails where the name exists meanwhile: then
// false. The first write of a save also removes the leftovers of killed saves.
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
    // No rename that refuses to replace here (FUSE): where another save makes the name in between,
    // both files are complete, and the last rename wins.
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
    if (directory.get() < 0)
        return true;
    if (!std::exchange(save.leftoversRemoved, true))
        removeLeftovers(std::move(directory), place.name);
    return true;
}

// The state file, opened for writing the way a plain create opens an existing file: the kernel
// follows a symbolic link only where fs.protected_symlinks lets this user follow it, and opens
// another user's file in a sticky directory only where fs.protected_regular allows the create.
// Nothing of the save goes past what this open reached, and a file this user may not write
// refuses every save, even where a rename over it would get through. A missing name stays
// missing (nothing: a first save) unless create is set, for a symbolic link to a missing file,
// which is then made as a plain create makes it.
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
    if (target.file.get() < 0)
        fail(fileName, errno);
    if (!statOf(target.file.get(), target.st) || !S_ISREG(target.st.st_mode))
        throw createError(fileName);
    return target;
}

// How a save writes the file. As careful editors decide for their backups (vim's
// 'backupcopy=auto'), the text goes into a new file in the file's directory, which takes the old
// file's owner, group, extended attributes (its ACLs among them) and mode before any byte is
// written, and is renamed over the old file. Where that would change what the file is, or cannot
// be done, the existing file is written in place. This is the one list of the reasons, decided
// by chooseRoute under the turn; the new file, where there is one, is made there.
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

// The existing file rewritten through its own descriptor, synced, under a write lock on its
// content. A longer text first grows the file by its new tail, so that a full disk or a size
// limit fails before any old byte is overwritten; any failure after that puts the old bytes back
// and cuts the file to its old length, so that a reported failure leaves the old file (a power
// cut in the middle cannot be undone: the file may then hold a mix).
void writeInPlace(const Target &target, std::string_view bytes, SaveSession &save,
    Clock::time_point deadline, const std::string &fileName)
{
    const int fd = target.file.get();
    if (lockRange(fd, F_WRLCK, 0, turnByte, deadline, save.readerWait) == Lock::Busy)
        throw createError(fileName);
    const off_t oldSize = target.st.st_size;
    std::string old(static_cast<std::size_t>(oldSize), '\0');
    std::size_t got = 0;
    if (!readAll(fd, old.data(), old.size(), got))
        throw writeError();
    old.resize(got);
    const std::size_t kept = std::min(bytes.size(), old.size());
    if (bytes.size() > kept && !writeAll(fd, bytes.substr(kept), static_cast<off_t>(kept))) {
        retried(::ftruncate, fd, oldSize);
        throw writeError();
    }
    if (!writeAll(fd, bytes.substr(0, kept), 0)
        || retried(::ftruncate, fd, static_cast<off_t>(bytes.size())) != 0
        || retried(::fsync, fd) != 0) {
        // Best effort: the write error is what gets reported either way.
        writeAll(fd, old, 0);
        retried(::ftruncate, fd, oldSize);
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
        || lockRange(fd.get(), F_RDLCK, 0, turnByte, Clock::now() + writerWait, noReaders)
            == Lock::Busy
        || !statOf(fd.get(), st) || !S_ISREG(st.st_mode))
        throw openError(fileName);
    // The file as long as it was when opened: one that another process keeps appending to would
    // otherwise never end. One that shrank meanwhile ends earlier. One too large to hold in
    // memory cannot be read.
    std::string bytes;
    std::size_t filled = 0;
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::exception &) { // std::bad_alloc, std::length_error
        throw openError(fileName);
    }
    if (!readAll(fd.get(), bytes.data(), bytes.size(), filled))
        throw openError(fileName);
    bytes.resize(filled);
    return bytes;
}

void replaceFile(const std::string &fileName, std::string_view bytes, SaveSession &save)
{
    // Under a file size limit (ulimit -f) a write past it raises SIGXFSZ, whose default action
    // ends the process. Ignored, the write fails with EFBIG and is reported like a full disk.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    const AtScopeEnd restoreSignal { [&] { ::sigaction(SIGXFSZ, &previous, nullptr); } };

    // Another save may rename its file over the name while this one waits for the turn: then the
    // turn is on a file that no longer has the name, and the name is opened anew. Or it writes
    // the file in place: the route and a rollback go by the file as it is under the turn.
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
        } else if (lockRange(target->file.get(), F_WRLCK, turnByte, 1, deadline, save.readerWait)
            == Lock::Busy) {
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
