// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "ini_file/file_access.h"

#include "ini_file/file_errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ini_file {

namespace {

// A signal that interrupts a call is no failure of it: every call of a load and a save goes
// through here (close excepted, which Linux completes even when it reports EINTR).
template <typename Call> auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

// Runs an action at the end of the scope unless dismissed: the one-call clean-ups below.
template <typename Action> class ScopeExit
{
public:
    explicit ScopeExit(Action action)
        : m_action(std::move(action))
    { }
    ~ScopeExit()
    {
        if (m_armed)
            m_action();
    }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;
    void dismiss() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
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

bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// The text does not fit, as opposed to the file not being writable.
bool isOutOfSpace(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// A file system that has no modes, owners or attributes (FAT through FUSE, say): there is
// nothing to carry over, which is not the same as being unable to. (ENOTSUP is EOPNOTSUPP on
// Linux.)
bool isUnsupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool statOf(int fd, struct stat &st)
{
    return retried([&] { return ::fstat(fd, &st); }) == 0;
}

bool statAt(int directory, const char *name, struct stat &st, int flags)
{
    return retried([&] { return ::fstatat(directory, name, &st, flags); }) == 0;
}

// Saves of one file, by this instance or any other, take turns: each holds an exclusive lock on
// the file while it writes, and a load a shared one while it reads, so nobody sees half of an
// in-place write and only one save at a time uses the fixed temporary name. The wait is bounded:
// a lock held longer than any save takes is nobody's save and goes unheeded, as does a file
// system without locks.
void lockFile(int fd, int operation)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (retried([&] { return ::flock(fd, operation | LOCK_NB); }) != 0 && errno == EWOULDBLOCK
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The file a descriptor holds, by the kernel's own link to it: no name is looked up again.
std::string selfLink(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool readAll(int fd, char *into, std::size_t size, off_t offset, std::size_t &filled)
{
    filled = 0;
    while (filled < size) {
        const ssize_t got = retried([&] {
            return ::pread(fd, into + filled, size - filled, offset + static_cast<off_t>(filled));
        });
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t done
            = retried([&] { return ::pwrite(fd, bytes.data(), bytes.size(), offset); });
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += done;
    }
    return true;
}

// An attribute list or value read where it may grow between the size query and the read: then
// ERANGE, or, where the buffer was empty, the new size and no bytes; the query is asked again.
// Nothing, with errno set, where the call fails.
template <typename Read> std::optional<std::string> readSized(Read read)
{
    for (;;) {
        const ssize_t size = retried([&] { return read(nullptr, 0); });
        if (size < 0)
            return std::nullopt;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const ssize_t got = retried([&] { return read(bytes.data(), bytes.size()); });
        if ((got < 0 && errno == ERANGE) || got > size)
            continue;
        if (got < 0)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(got));
        return bytes;
    }
}

std::optional<std::vector<std::string>> attributeNames(int fd)
{
    const auto list
        = readSized([fd](char *into, std::size_t size) { return ::flistxattr(fd, into, size); });
    if (!list)
        return isUnsupported(errno) ? std::optional(std::vector<std::string>()) : std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list->size();) {
        names.emplace_back(list->c_str() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// Gives the new file the old file's owner, group, extended attributes and mode, in that order:
// a change of owner clears the set-id bits, and an ACL sets the group bits to its mask. Drops
// what the new file got from the directory and the old one lacks (a default ACL). False, with
// errno set, where any of it cannot be carried over.
bool takeIdentity(int file, int old, const struct stat &oldStat)
{
    struct stat now
    {
    };
    if (!statOf(file, now))
        return false;
    if ((now.st_uid != oldStat.st_uid || now.st_gid != oldStat.st_gid)
        && retried([&] { return ::fchown(file, oldStat.st_uid, oldStat.st_gid); }) != 0
        && !isUnsupported(errno))
        return false;

    const auto wanted = attributeNames(old);
    const auto present = attributeNames(file);
    if (!wanted || !present)
        return false;
    for (const std::string &attribute : *present) {
        if (std::find(wanted->begin(), wanted->end(), attribute) == wanted->end()
            && retried([&] { return ::fremovexattr(file, attribute.c_str()); }) != 0)
            return false;
    }
    for (const std::string &attribute : *wanted) {
        const auto value = readSized([&](char *into, std::size_t size) {
            return ::fgetxattr(old, attribute.c_str(), into, size);
        });
        if (!value || retried([&] {
                return ::fsetxattr(file, attribute.c_str(), value->data(), value->size(), 0);
            }) != 0)
            return false;
    }
    return retried([&] { return ::fchmod(file, oldStat.st_mode & 07777); }) == 0
        || isUnsupported(errno);
}

// How a save writes the file. As careful editors decide for their backups (vim's
// 'backupcopy=auto'), the text goes into a new file in the file's directory, which takes the old
// file's owner, group, extended attributes (its ACLs among them) and mode, is synced, and is
// renamed over the old file (its directory is synced by UnsyncedRenames).
// Where that would change what the file is, or cannot be done, the existing file is written in
// place. This is the one list of the reasons, and of the reasons to fail.
enum class Route {
    NewFile,
    InPlaceHardLinks, // a new file would split the links
    InPlaceDirectoryUnknown, // the file's own directory cannot be named (a path too long)
    InPlaceAppendOnlyDirectory, // the rename would fail and leave the temporary for good
    InPlaceNoNewFile, // no free inode, no O_TMPFILE and no create, EPERM/EACCES, a read-only dir
    InPlaceIdentityNotTransferable, // another user's file, an attribute this user cannot set
    InPlaceNotNamed, // the unnamed new file cannot be given a name
    InPlaceRenameRefused, // a sticky directory, an immutable one
    FailCreate, // the kernel's create refuses the name (modes, a link it will not follow,
                // fs.protected_regular, a read-only file system) or it is no regular file
    FailWrite, // no room for a first file, or the new text does not fit or cannot be written
               // and synced
};

[[noreturn]] void fail(Route route, const std::string &fileName)
{
    if (route == Route::FailCreate)
        throw createError(fileName);
    throw writeError();
}

// The state file, opened the way a plain create opens it: the kernel follows a symbolic link
// only where fs.protected_symlinks lets this user follow it, and opens another user's file in a
// sticky directory only where fs.protected_regular allows the create. Nothing of the save goes
// past what this open reached. It opens for reading only, so that a save that replaces the file
// writes only the new one; an in-place write opens the same file again for writing.
// created: the name did not exist and this open made it.
struct Target
{
    FileDescriptor file;
    struct stat st
    {
    };
    bool created = false;
};

Target openTarget(const std::string &fileName)
{
    constexpr int flags = O_RDONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    Target target;
    target.file.reset(retried([&] { return ::open(fileName.c_str(), flags | O_EXCL, 0666); }));
    target.created = target.file.get() >= 0;
    if (!target.created && errno == EEXIST)
        target.file.reset(retried([&] { return ::open(fileName.c_str(), flags, 0666); }));
    if (target.file.get() < 0)
        fail(isOutOfSpace(errno) ? Route::FailWrite : Route::FailCreate, fileName);
    // A file this user may not write refuses every save, even where a rename over it would get
    // through.
    if (!statOf(target.file.get(), target.st) || !S_ISREG(target.st.st_mode) || retried([&] {
            return ::faccessat(AT_FDCWD, selfLink(target.file.get()).c_str(), W_OK, AT_EACCESS);
        }) != 0) {
        if (target.created)
            retried([&] { return ::unlink(fileName.c_str()); });
        fail(Route::FailCreate, fileName);
    }
    return target;
}

// The directory that holds the file opened, and the file's name in it: where the name is the
// file, the name's own directory; where it is a symbolic link that the kernel followed, the
// directory that the kernel's own name of the file gives, checked to hold that very file.
struct Place
{
    FileDescriptor directory;
    std::string name;
    bool readable = false; // can be synced and asked for its flags
};

FileDescriptor openDirectory(const std::string &path, bool &readable)
{
    FileDescriptor directory(
        retried([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    readable = directory.get() >= 0;
    if (!readable)
        directory.reset(
            retried([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    return directory;
}

std::optional<Place> placeOf(const std::string &path, const struct stat &file)
{
    const auto slash = path.rfind('/');
    Place place;
    place.directory = openDirectory(slash == std::string::npos ? std::string(".")
            : slash == 0                                       ? std::string("/")
                                                               : path.substr(0, slash),
        place.readable);
    place.name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat named
    {
    };
    if (place.directory.get() < 0 || place.name.empty()
        || !statAt(place.directory.get(), place.name.c_str(), named, AT_SYMLINK_NOFOLLOW))
        return std::nullopt;
    if (sameFile(named, file))
        return place;
    return std::nullopt;
}

std::optional<Place> placeOf(const std::string &fileName, int fd, const struct stat &file)
{
    if (auto place = placeOf(fileName, file))
        return place;
    std::string real(4096, '\0');
    const std::string self = selfLink(fd);
    const ssize_t length
        = retried([&] { return ::readlink(self.c_str(), real.data(), real.size()); });
    if (length <= 0 || static_cast<std::size_t>(length) == real.size() || real[0] != '/')
        return std::nullopt;
    real.resize(static_cast<std::size_t>(length));
    return placeOf(real, file);
}

bool isAppendOnly(const Place &place)
{
    int flags = 0;
    return place.readable
        && retried([&] { return ::ioctl(place.directory.get(), FS_IOC_GETFLAGS, &flags); }) == 0
        && (flags & FS_APPEND_FL) != 0;
}

Route routeBefore(const struct stat &st, const std::optional<Place> &place)
{
    if (st.st_nlink > 1)
        return Route::InPlaceHardLinks;
    if (!place)
        return Route::InPlaceDirectoryUnknown;
    if (isAppendOnly(*place))
        return Route::InPlaceAppendOnlyDirectory;
    return Route::NewFile;
}

// The new file has no name while it is written (O_TMPFILE) and gets the fixed temporary name only
// for the rename, which the write lock keeps to one save at a time; a kill can leave at most
// that one name, which the next save removes. Returns NewFile once the rename is done, else the
// route of the step that failed. The new file is synced before the rename, so whichever of the
// renames a power cut keeps names a complete file.
Route replaceByNewFile(const Place &place, const Target &old, std::string_view bytes)
{
    const int directory = place.directory.get();
    const std::string tempName = place.name + ".saving";
    retried([&] { return ::unlinkat(directory, tempName.c_str(), 0); });

    bool named = false;
    ScopeExit removeName([&] {
        if (named)
            retried([&] { return ::unlinkat(directory, tempName.c_str(), 0); });
    });
    FileDescriptor file(
        retried([&] { return ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); }));
    const bool unnamed = file.get() >= 0;
    if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: the named temporary.
        file.reset(retried([&] {
            return ::openat(directory, tempName.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        }));
        named = file.get() >= 0;
    }
    if (file.get() < 0)
        return Route::InPlaceNoNewFile;
    if (!takeIdentity(file.get(), old.file.get(), old.st))
        return Route::InPlaceIdentityNotTransferable;
    if (!writeAll(file.get(), bytes, 0) || retried([&] { return ::fsync(file.get()); }) != 0)
        return Route::FailWrite;
    if (unnamed) {
        const std::string self = selfLink(file.get());
        if (retried([&] {
                return ::linkat(
                    AT_FDCWD, self.c_str(), directory, tempName.c_str(), AT_SYMLINK_FOLLOW);
            })
            != 0)
            return Route::InPlaceNotNamed;
        named = true;
    }
    if (retried(
            [&] { return ::renameat(directory, tempName.c_str(), directory, place.name.c_str()); })
        != 0)
        return Route::InPlaceRenameRefused;
    named = false;
    return Route::NewFile;
}

// The existing file rewritten through its own descriptor, synced. A longer text first grows the
// file by its new tail, so that a full disk or a size limit fails before any old byte is
// overwritten; any failure after that puts the old bytes back and cuts the file to its old
// length, so that a reported failure leaves the old file (a power cut in the middle cannot be
// undone: the file may then hold a mix).
void writeInPlace(const Target &target, const std::string &fileName, std::string_view bytes)
{
    const FileDescriptor file(retried([&] {
        return ::open(selfLink(target.file.get()).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }));
    if (file.get() < 0)
        fail(Route::FailCreate, fileName);
    const int fd = file.get();
    const off_t oldSize = target.st.st_size;
    std::string old(static_cast<std::size_t>(oldSize), '\0');
    std::size_t got = 0;
    if (!readAll(fd, old.data(), old.size(), 0, got))
        throw writeError();
    old.resize(got);
    const auto restore = [&] {
        // Best effort: the write error is what gets reported either way.
        writeAll(fd, old, 0);
        retried([&] { return ::ftruncate(fd, oldSize); });
        retried([&] { return ::fsync(fd); });
    };
    const std::size_t kept = std::min(bytes.size(), old.size());
    if (bytes.size() > kept && !writeAll(fd, bytes.substr(kept), static_cast<off_t>(kept))) {
        retried([&] { return ::ftruncate(fd, oldSize); });
        throw writeError();
    }
    if (!writeAll(fd, bytes.substr(0, kept), 0)
        || retried([&] { return ::ftruncate(fd, static_cast<off_t>(bytes.size())); }) != 0
        || retried([&] { return ::fsync(fd); }) != 0) {
        restore();
        throw writeError();
    }
}

} // namespace

std::optional<std::string> readFileIfPresent(const std::string &fileName)
{
    // O_NONBLOCK: a FIFO of that name must fail below, not hang the program in open().
    const FileDescriptor fd(retried(
        [&] { return ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
    if (fd.get() < 0) {
        if (isMissing(errno))
            return std::nullopt;
        struct stat st
        {
        };
        if (statAt(AT_FDCWD, fileName.c_str(), st, 0) && S_ISDIR(st.st_mode))
            return std::nullopt; // a directory cannot be opened by an unprivileged user either
        throw openError(fileName);
    }
    // The size is taken under the lock: an in-place write changes it.
    lockFile(fd.get(), LOCK_SH);
    struct stat st
    {
    };
    if (!statOf(fd.get(), st))
        throw openError(fileName);
    if (S_ISDIR(st.st_mode))
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        throw openError(fileName);

    // The file as long as it was when opened: one that another process keeps appending to would
    // otherwise never end. One that shrank meanwhile ends earlier.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    if (!readAll(fd.get(), bytes.data(), bytes.size(), 0, filled))
        throw openError(fileName);
    bytes.resize(filled);
    return bytes;
}

UnsyncedRenames::~UnsyncedRenames()
{
    for (const Directory &directory : m_directories) {
        retried([&] { return ::fsync(directory.fd); });
        ::close(directory.fd);
    }
    for (const int replaced : m_replaced)
        ::close(replaced);
}

void UnsyncedRenames::reserveOneMore()
{
    m_replaced.reserve(m_replaced.size() + 1);
    m_directories.reserve(m_directories.size() + 1);
}

void UnsyncedRenames::add(int directory, int replaced) noexcept
{
    // Its lock goes as a close would let it go: only the inode is kept.
    retried([&] { return ::flock(replaced, LOCK_UN); });
    m_replaced.push_back(replaced);
    struct stat st
    {
    };
    if (!statOf(directory, st)) {
        // Not told apart from those held, so synced now rather than missed.
        retried([&] { return ::fsync(directory); });
        ::close(directory);
        return;
    }
    for (const Directory &held : m_directories) {
        if (held.device == st.st_dev && held.inode == st.st_ino) {
            ::close(directory);
            return;
        }
    }
    m_directories.push_back({ directory, st.st_dev, st.st_ino });
}

void replaceFile(const std::string &fileName, std::string_view bytes, UnsyncedRenames &unsynced)
{
    // Under a file size limit (ulimit -f) a write past it raises SIGXFSZ, whose default action
    // ends the process. Ignored, the write fails with EFBIG and is reported like a full disk.
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previous);
    const ScopeExit restoreSignal([&] { ::sigaction(SIGXFSZ, &previous, nullptr); });

    Target target = openTarget(fileName);
    // Another save may rename its file over the name while this one waits for the lock: then
    // the lock is on a file that is no longer the state file, and the name is opened anew. Or it
    // writes the file in place: the route and a rollback go by the file as it is under the lock.
    for (int attempt = 0;; ++attempt) {
        lockFile(target.file.get(), LOCK_EX);
        struct stat now
        {
        };
        if (statAt(AT_FDCWD, fileName.c_str(), now, 0) && sameFile(now, target.st)) {
            target.st = now;
            break;
        }
        if (attempt == 8)
            break;
        target = openTarget(fileName);
    }
    // A failed first save takes back the name it made, so the directory is as it was.
    ScopeExit removeCreated([&] {
        struct stat now
        {
        };
        if (target.created && statAt(AT_FDCWD, fileName.c_str(), now, AT_SYMLINK_NOFOLLOW)
            && sameFile(now, target.st))
            retried([&] { return ::unlink(fileName.c_str()); });
    });

    std::optional<Place> place = placeOf(fileName, target.file.get(), target.st);
    Route route = routeBefore(target.st, place);
    if (route == Route::NewFile) {
        unsynced.reserveOneMore();
        route = replaceByNewFile(*place, target, bytes);
        if (route == Route::NewFile && place->readable)
            unsynced.add(place->directory.release(), target.file.release());
    }
    if (route == Route::FailWrite)
        fail(route, fileName);
    if (route != Route::NewFile)
        writeInPlace(target, fileName, bytes);
    removeCreated.dismiss();
}

} // namespace ini_file
