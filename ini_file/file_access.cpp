#include "ini_file/file_access.h"

#include "ini_file/file_errors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ini_file {

namespace {

EFOpenError openError(const std::string &fileName)
{
    return EFOpenError("Unable to open file \"" + fileName + "\"");
}

EFCreateError createError(const std::string &fileName)
{
    return EFCreateError("Unable to create file \"" + fileName + "\"");
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor &operator=(FileDescriptor &&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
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

EWriteError writeError()
{
    return EWriteError("Stream write error");
}

// The failures that mean the text does not fit, as opposed to the file not being writable.
bool isOutOfSpace(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Under a file size limit (ulimit -f) a write past it raises SIGXFSZ, whose default action ends
// the process. Ignored, the write fails with EFBIG and is reported like a full disk.
class SizeLimitSignalIgnored
{
public:
    SizeLimitSignalIgnored()
    {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_previous);
    }
    ~SizeLimitSignalIgnored() { ::sigaction(SIGXFSZ, &m_previous, nullptr); }
    SizeLimitSignalIgnored(const SizeLimitSignalIgnored &) = delete;
    SizeLimitSignalIgnored &operator=(const SizeLimitSignalIgnored &) = delete;

private:
    struct sigaction m_previous
    {
    };
};

bool writeAll(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (done < 0 && errno == EINTR)
            continue;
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

// The file's directory, open, and its name in there, with symbolic links followed one at a time.
// Everything is relative to the working directory through descriptors and no absolute path is
// ever built, so the directory's name may hold any bytes and be as long as the system allows.
struct Location
{
    FileDescriptor directory { AT_FDCWD };
    std::string name;
};

Location locate(const std::string &fileName)
{
    Location where;
    std::string path = fileName;
    for (int links = 0;; ++links) {
        if (const auto slash = path.rfind('/'); slash != std::string::npos) {
            const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
            where.directory.reset(::openat(
                where.directory.get(), directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (where.directory.get() < 0)
                throw createError(fileName);
            path.erase(0, slash + 1);
        }
        if (path.empty() || links > 40)
            throw createError(fileName);
        std::string target(4096, '\0');
        const ssize_t length
            = ::readlinkat(where.directory.get(), path.c_str(), target.data(), target.size());
        if (length < 0) {
            where.name = std::move(path); // no link (or no file yet): this is the file
            return where;
        }
        if (static_cast<std::size_t>(length) == target.size())
            throw createError(fileName);
        target.resize(static_cast<std::size_t>(length));
        path = std::move(target);
    }
}

std::optional<std::vector<std::string>> attributeNames(int fd)
{
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional(std::vector<std::string>()) : std::nullopt;
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        // Grew in between: ERANGE, or, where the buffer was empty, the new size and no names.
        if ((got < 0 && errno == ERANGE) || got > static_cast<ssize_t>(list.size()))
            continue;
        if (got < 0)
            return std::nullopt;
        std::vector<std::string> names;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            names.emplace_back(list.c_str() + at);
            at += names.back().size() + 1;
        }
        return names;
    }
}

std::optional<std::string> attributeValue(int fd, const std::string &name)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        // As above: an empty buffer gets the new size back, not the value.
        if ((got < 0 && errno == ERANGE) || got > static_cast<ssize_t>(value.size()))
            continue;
        if (got < 0)
            return std::nullopt;
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
}

// Gives the new file the old file's owner, group, extended attributes and mode, in that order:
// a change of owner clears the set-id bits, and an ACL sets the group bits to its mask. Drops
// what the new file got from the directory and the old one lacks (a default ACL). False where
// any of it cannot be carried over.
bool takeIdentity(int file, const struct stat &old, int directory, const std::string &name)
{
    struct stat now
    {
    };
    if (::fstat(file, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        && ::fchown(file, old.st_uid, old.st_gid) != 0)
        return false;

    const FileDescriptor source(::openat(
        directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (source.get() < 0)
        return false;
    const auto wanted = attributeNames(source.get());
    const auto present = attributeNames(file);
    if (!wanted || !present)
        return false;
    for (const std::string &attribute : *present) {
        if (std::find(wanted->begin(), wanted->end(), attribute) == wanted->end()
            && ::fremovexattr(file, attribute.c_str()) != 0)
            return false;
    }
    for (const std::string &attribute : *wanted) {
        const auto value = attributeValue(source.get(), attribute);
        if (!value || ::fsetxattr(file, attribute.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return ::fchmod(file, old.st_mode & 07777) == 0;
}

// Removes a name on every way out but the one that renamed it over the file.
class NameGuard
{
public:
    NameGuard(int directory, std::string name)
        : m_directory(directory)
        , m_name(std::move(name))
    { }
    ~NameGuard()
    {
        if (!m_name.empty())
            ::unlinkat(m_directory, m_name.c_str(), 0);
    }
    NameGuard(const NameGuard &) = delete;
    NameGuard &operator=(const NameGuard &) = delete;
    void guard(std::string name) { m_name = std::move(name); }
    void release() { m_name.clear(); }

private:
    int m_directory;
    std::string m_name;
};

// The atomic replace; false where it cannot be done or would change the file (see replaceFile).
// The new file has no name while it is written (O_TMPFILE) and gets a fixed one only for the
// rename, so a kill can leave at most that one name, which the next save removes.
bool replaceByNewFile(
    int directory, const std::string &name, const struct stat *old, std::string_view bytes)
{
    if (old != nullptr && old->st_nlink > 1)
        return false;
    const std::string tempName = name + ".saving";
    ::unlinkat(directory, tempName.c_str(), 0);

    NameGuard named(directory, {});
    FileDescriptor file(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    const bool unnamed = file.get() >= 0;
    if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files.
        file.reset(::openat(directory, tempName.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.get() >= 0)
            named.guard(tempName);
    }
    if (file.get() < 0) {
        if (isOutOfSpace(errno))
            throw writeError();
        return false;
    }
    if (old != nullptr && !takeIdentity(file.get(), *old, directory, name))
        return false;
    if (!writeAll(file.get(), bytes, 0) || ::fsync(file.get()) != 0)
        throw writeError();
    if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.get());
        if (::linkat(AT_FDCWD, self.c_str(), directory, tempName.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return false;
        named.guard(tempName);
    }
    if (::renameat(directory, tempName.c_str(), directory, name.c_str()) != 0)
        return false;
    named.release();
    return true;
}

// The existing file rewritten through its own descriptor, synced. Opened without O_CREAT: under
// fs.protected_regular that is refused for another user's file in a sticky directory even where
// the file is writable. A longer text first grows the file by its new tail, so that a full disk
// or a size limit fails before any old byte is overwritten and the file is cut back to its old
// length; overwriting bytes the file already has needs no new space.
void writeInPlace(
    int directory, const std::string &name, const std::string &fileName, std::string_view bytes)
{
    const FileDescriptor file(::openat(
        directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw createError(fileName);
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    if (bytes.size() > oldSize && !writeAll(file.get(), bytes.substr(oldSize), st.st_size)) {
        // Best effort: the write error is what gets reported either way.
        if (::ftruncate(file.get(), st.st_size) != 0) { }
        throw writeError();
    }
    if (!writeAll(file.get(), bytes.substr(0, oldSize), 0)
        || ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0
        || ::fsync(file.get()) != 0)
        throw writeError();
}

} // namespace

std::optional<std::string> readFileIfPresent(const std::string &fileName)
{
    // O_NONBLOCK: a FIFO of that name must fail below, not hang the program in open().
    const FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (isMissing(errno))
            return std::nullopt;
        struct stat st
        {
        };
        if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return std::nullopt; // a directory cannot be opened by an unprivileged user either
        throw openError(fileName);
    }
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0)
        throw openError(fileName);
    if (S_ISDIR(st.st_mode))
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        throw openError(fileName);

    // One buffer of the size fstat() gave. The read that finds the end goes to a small buffer
    // of its own, so a file read whole costs no second, larger buffer; only a file that grew
    // since fstat() makes the buffer grow, read on to its end.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    char more[4096];
    for (;;) {
        const bool full = filled == bytes.size();
        const ssize_t got = full ? ::read(fd.get(), more, sizeof more)
                                 : ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw openError(fileName);
        }
        if (got == 0)
            break;
        if (full)
            bytes.append(more, static_cast<std::size_t>(got));
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// How a save writes the file. As careful editors decide for their backups (vim's
// 'backupcopy=auto'): the text goes into a new file in the file's directory, which takes the old
// file's owner, group, extended attributes (its ACLs among them) and mode, is synced, and is
// renamed over the old file, so that a crash, a kill or a full disk leaves one complete file,
// old or new. Where that would change what the file is, the existing file is written in place
// instead: when it has more than one hard link, when its owner, group or one of its attributes
// cannot be given to a new file (another user's file), when the directory takes no new file, or
// when it refuses the rename (a sticky directory). A symbolic link is followed to its target,
// which is the file replaced; the link stays.
void replaceFile(const std::string &fileName, std::string_view bytes)
{
    const SizeLimitSignalIgnored sizeLimit;
    const Location where = locate(fileName);
    const int directory = where.directory.get();
    const char *name = where.name.c_str();

    // A directory of that name, or a file this user may not write, refuses every save, even
    // where a rename over it would get through.
    struct stat old
    {
    };
    const bool exists = ::fstatat(directory, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        throw createError(fileName);
    if (exists && (!S_ISREG(old.st_mode) || ::faccessat(directory, name, W_OK, AT_EACCESS) != 0))
        throw createError(fileName);

    if (replaceByNewFile(directory, where.name, exists ? &old : nullptr, bytes))
        return;
    if (!exists)
        throw createError(fileName);
    writeInPlace(directory, where.name, fileName, bytes);
}

} // namespace ini_file
