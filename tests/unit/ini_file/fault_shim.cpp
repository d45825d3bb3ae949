// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// Preloaded into the probe (LD_PRELOAD): between qem274_fault_arm() and qem274_fault_disarm() it
// counts the file system calls of the C library and fails one of them, or records the calls
// that change the disk, for the fault and the power-cut tests.
//
//   QEM274_FAULT_CALL=N     fail the Nth counted call (1-based); 0 or unset fails none
//   QEM274_FAULT=E          EIO, ENOSPC, EDQUOT, EINTR, ENOSYS, or SHORT (half a read or a
//                           write; only reads and writes are counted then)
//   QEM274_FAULT_ONLY=F     count only calls of the function F
//   QEM274_NO_TMPFILE=1     O_TMPFILE opens fail with EOPNOTSUPP, as on FAT or exFAT
//   QEM274_FAULT_REPORT=P   at exit, write "<calls counted> <name of the failed call>" to P
//   QEM274_TRACE=P          append each call that changes the disk to P, one line each:
//                           create INO NAME | tmpfile INO | write INO OFFSET HEX |
//                           truncate INO LENGTH | fsync INO | dirsync | syncfs | link INO NAME |
//                           rename FROM TO | unlink NAME
//   QEM274_STALL=F:N:MS     stall the Nth call of the functions whose names begin with F for MS
//                           milliseconds, first creating the file QEM274_STALL_MARK names
//   QEM274_ORPHANS=P        at exit, write to P how many writes went into a file without a name
//                           that was not made nameless (O_TMPFILE): writes that no name shows
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool armed = false;
long counted = 0;
std::string failedName;
long stallCalls = 0;
long orphanWrites = 0;
std::set<ino_t> unnamedFiles;

// RTLD_NEXT skips this library and finds the next definition of the name in load order. Calling
// the function by its plain name here would enter the wrapper again, which would be counted and,
// from within that same wrapper, would recurse without end. F has to match the real signature
// exactly, because the cast checks nothing.
template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Unset and empty look the same to callers, which can therefore test the first character without a
// null check.
const char *setting(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A name outside this list gives 0, so the struck call returns -1 with errno 0. SHORT is not
// listed because the macro tests shortMode() before it asks for an errno.
int faultErrno()
{
    const std::string fault = setting("QEM274_FAULT");
    if (fault == "EIO")
        return EIO;
    if (fault == "ENOSPC")
        return ENOSPC;
    if (fault == "EDQUOT")
        return EDQUOT;
    if (fault == "EINTR")
        return EINTR;
    if (fault == "ENOSYS")
        return ENOSYS;
    return 0;
}

bool shortMode()
{
    return std::strcmp(setting("QEM274_FAULT"), "SHORT") == 0;
}

void stallIfDue(const char *name)
{
    const std::string stall = setting("QEM274_STALL");
    const auto colon = stall.find(':');
    // A prefix names several calls: renameat is also renameat2.
    if (colon == std::string::npos || std::strncmp(name, stall.c_str(), colon) != 0
        || ++stallCalls != std::atol(stall.c_str() + colon + 1))
        return;
    if (*setting("QEM274_STALL_MARK") != '\0') {
        if (FILE *mark = std::fopen(setting("QEM274_STALL_MARK"), "w"))
            std::fclose(mark);
    }
    const long ms = std::atol(stall.c_str() + stall.find(':', colon + 1) + 1);
    timespec pause { ms / 1000, (ms % 1000) * 1000000 };
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) { }
}

// Counts the call; true where it is the one to fail.
bool strikes(const char *name, bool transfer)
{
    if (!armed)
        return false;
    stallIfDue(name);
    const char *only = setting("QEM274_FAULT_ONLY");
    if ((*only != '\0' && std::strcmp(only, name) != 0) || (shortMode() && !transfer))
        return false;
    ++counted;
    if (counted != std::atol(setting("QEM274_FAULT_CALL")))
        return false;
    failedName = name;
    return true;
}

// The call fails with the fault's errno; for SHORT the caller does half the transfer instead.
#define QEM274_FAIL_UNLESS_SHORT(name, transfer)                                                   \
    const bool struck = strikes(name, transfer);                                                   \
    if (struck && !shortMode()) {                                                                  \
        errno = faultErrno();                                                                      \
        return -1;                                                                                 \
    }

ino_t inodeOf(int fd)
{
    struct stat st = {};
    return real<int (*)(int, struct stat *)>("fstat")(fd, &st) == 0 ? st.st_ino : 0;
}

bool isDirectory(int fd)
{
    struct stat st = {};
    return real<int (*)(int, struct stat *)>("fstat")(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(int dir, const char *name)
{
    struct stat st = {};
    return real<int (*)(int, const char *, struct stat *, int)>("fstatat")(
               dir, name, &st, AT_SYMLINK_NOFOLLOW)
        == 0;
}

// Opens, appends and closes for each line, so the lines written so far are already out of the
// process if it ends abruptly.
void trace(const std::string &line)
{
    const char *path = setting("QEM274_TRACE");
    if (!armed || *path == '\0')
        return;
    FILE *out = std::fopen(path, "a");
    if (out == nullptr)
        return;
    std::fputs((line + "\n").c_str(), out);
    std::fclose(out);
}

// Two digits per byte and no separators: the bytes "a\n" become 610a, which keeps data with line
// breaks or blanks on one trace line. The cast to unsigned char keeps bytes from 0x80 up from
// giving a negative index into digits.
std::string hex(const void *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<const unsigned char *>(data)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

int openCommon(const char *name, int dir, const char *path, int flags, mode_t mode)
{
    QEM274_FAIL_UNLESS_SHORT(name, false)
    if ((flags & O_TMPFILE) == O_TMPFILE && *setting("QEM274_NO_TMPFILE") != '\0') {
        errno = EOPNOTSUPP;
        return -1;
    }
    const bool wasThere = exists(dir, path);
    const int fd = real<int (*)(int, const char *, int, ...)>("openat")(dir, path, flags, mode);
    if (fd >= 0 && (flags & O_TMPFILE) == O_TMPFILE) {
        unnamedFiles.insert(inodeOf(fd));
        trace("tmpfile " + std::to_string(inodeOf(fd)));
    } else if (fd >= 0 && (flags & O_CREAT) != 0 && !wasThere)
        trace("create " + std::to_string(inodeOf(fd)) + " " + path);
    return fd;
}

// The mode is read only where the flags say that the caller passed one, since fetching a missing
// variadic argument is undefined. open(path, O_RDONLY) therefore yields 0.
mode_t modeArgument(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
        ? static_cast<mode_t>(va_arg(args, int))
        : 0;
}

} // namespace

extern "C" {

void qem274_fault_arm()
{
    armed = true;
}

void qem274_fault_disarm()
{
    armed = false;
}

__attribute__((destructor)) static void qem274_fault_report()
{
    if (FILE *out = *setting("QEM274_ORPHANS") != '\0' ? std::fopen(setting("QEM274_ORPHANS"), "w")
                                                       : nullptr) {
        std::fprintf(out, "%ld", orphanWrites);
        std::fclose(out);
    }
    const char *path = setting("QEM274_FAULT_REPORT");
    if (*path == '\0')
        return;
    if (FILE *out = std::fopen(path, "w")) {
        std::fprintf(out, "%ld %s", counted, failedName.c_str());
        std::fclose(out);
    }
}

// AT_FDCWD makes openat resolve a relative path against the working directory, just as open does.
int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openCommon("open", AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openCommon("openat", dir, path, flags, mode);
}

// Past the macro, struck can be true only in SHORT mode. A struck request for 10 bytes then asks
// for 5, but one for a single byte stays whole, because half of it would be 0 and look like the
// end of the file.
ssize_t pread(int fd, void *buffer, size_t size, off_t offset)
{
    QEM274_FAIL_UNLESS_SHORT("pread", true)
    return real<ssize_t (*)(int, void *, size_t, off_t)>("pread")(
        fd, buffer, struck && size > 1 ? size / 2 : size, offset);
}

ssize_t read(int fd, void *buffer, size_t size)
{
    QEM274_FAIL_UNLESS_SHORT("read", true)
    return real<ssize_t (*)(int, void *, size_t)>("read")(
        fd, buffer, struck && size > 1 ? size / 2 : size);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    QEM274_FAIL_UNLESS_SHORT("pwrite", true)
    struct stat st = {};
    if (armed && real<int (*)(int, struct stat *)>("fstat")(fd, &st) == 0 && st.st_nlink == 0
        && unnamedFiles.count(st.st_ino) == 0)
        ++orphanWrites;
    const ssize_t done = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite")(
        fd, data, struck && size > 1 ? size / 2 : size, offset);
    if (done > 0)
        trace("write " + std::to_string(inodeOf(fd)) + " " + std::to_string(offset) + " "
            + hex(data, static_cast<size_t>(done)));
    return done;
}

int fsync(int fd)
{
    QEM274_FAIL_UNLESS_SHORT("fsync", false)
    const int done = real<int (*)(int)>("fsync")(fd);
    // Only a sync that succeeded is recorded, so a failed one does not appear in the trace as a
    // point where data became durable. A directory gives a bare "dirsync" without an inode.
    if (done == 0)
        trace(isDirectory(fd) ? std::string("dirsync") : "fsync " + std::to_string(inodeOf(fd)));
    return done;
}

// Traced as "fsync" too, but counted under its own name, so QEM274_FAULT_ONLY can tell the two
// apart.
int fdatasync(int fd)
{
    QEM274_FAIL_UNLESS_SHORT("fdatasync", false)
    const int done = real<int (*)(int)>("fdatasync")(fd);
    if (done == 0)
        trace(isDirectory(fd) ? std::string("dirsync") : "fsync " + std::to_string(inodeOf(fd)));
    return done;
}

int ftruncate(int fd, off_t length) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("ftruncate", false)
    const int done = real<int (*)(int, off_t)>("ftruncate")(fd, length);
    if (done == 0)
        trace("truncate " + std::to_string(inodeOf(fd)) + " " + std::to_string(length));
    return done;
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("linkat", false)
    const int done = real<int (*)(int, const char *, int, const char *, int)>("linkat")(
        fromDir, from, toDir, to, flags);
    if (done == 0) {
        struct stat st = {};
        real<int (*)(int, const char *, struct stat *, int)>("fstatat")(
            toDir, to, &st, AT_SYMLINK_NOFOLLOW);
        trace("link " + std::to_string(st.st_ino) + " " + to);
    }
    return done;
}

int renameat(int fromDir, const char *from, int toDir, const char *to) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("renameat", false)
    const int done
        = real<int (*)(int, const char *, int, const char *)>("renameat")(fromDir, from, toDir, to);
    // Names are recorded as passed, without the directory they are relative to.
    if (done == 0)
        trace(std::string("rename ") + from + " " + to);
    return done;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("renameat2", false)
    const int done = real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(
        fromDir, from, toDir, to, flags);
    if (done == 0)
        trace(std::string("rename ") + from + " " + to);
    return done;
}

int syncfs(int fd) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("syncfs", false)
    const int done = real<int (*)(int)>("syncfs")(fd);
    if (done == 0)
        trace("syncfs");
    return done;
}

int unlinkat(int dir, const char *path, int flags) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("unlinkat", false)
    const int done = real<int (*)(int, const char *, int)>("unlinkat")(dir, path, flags);
    if (done == 0)
        trace(std::string("unlink ") + path);
    return done;
}

int unlink(const char *path) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("unlink", false)
    const int done = real<int (*)(const char *)>("unlink")(path);
    if (done == 0)
        trace(std::string("unlink ") + path);
    return done;
}

// From here down the wrappers can be counted and failed but write no trace line, because the trace
// covers only names, contents and syncs.
int fchown(int fd, uid_t uid, gid_t gid) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("fchown", false)
    return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
}

int fchmod(int fd, mode_t mode) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("fchmod", false)
    return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

ssize_t flistxattr(int fd, char *list, size_t size) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("flistxattr", false)
    return real<ssize_t (*)(int, char *, size_t)>("flistxattr")(fd, list, size);
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("fgetxattr", false)
    return real<ssize_t (*)(int, const char *, void *, size_t)>("fgetxattr")(fd, name, value, size);
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("fsetxattr", false)
    return real<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr")(
        fd, name, value, size, flags);
}

int fremovexattr(int fd, const char *name) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("fremovexattr", false)
    return real<int (*)(int, const char *)>("fremovexattr")(fd, name);
}

int faccessat(int dir, const char *path, int mode, int flags) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("faccessat", false)
    return real<int (*)(int, const char *, int, int)>("faccessat")(dir, path, mode, flags);
}

int flock(int fd, int operation) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("flock", false)
    return real<int (*)(int, int)>("flock")(fd, operation);
}

// Counts the program's own fstat calls; the helpers above bypass this wrapper through real().
int fstat(int fd, struct stat *st) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("fstat", false)
    return real<int (*)(int, struct stat *)>("fstat")(fd, st);
}

int fstatat(int dir, const char *path, struct stat *st, int flags) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("fstatat", false)
    return real<int (*)(int, const char *, struct stat *, int)>("fstatat")(dir, path, st, flags);
}

ssize_t readlink(const char *path, char *into, size_t size) noexcept
{
    QEM274_FAIL_UNLESS_SHORT("readlink", false)
    return real<ssize_t (*)(const char *, char *, size_t)>("readlink")(path, into, size);
}

// The argument is fetched and va_end reached before the macro, since the macro may return from the
// function.
int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    QEM274_FAIL_UNLESS_SHORT("ioctl", false)
    return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, argument);
}

int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void *argument = va_arg(args, void *);
    va_end(args);
    QEM274_FAIL_UNLESS_SHORT("fcntl", false)
    return real<int (*)(int, int, ...)>("fcntl")(fd, command, argument);
}

// Counted as "fcntl", so one QEM274_FAULT_ONLY value covers both entry points, yet forwarded to
// the real fcntl64.
int fcntl64(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void *argument = va_arg(args, void *);
    va_end(args);
    QEM274_FAIL_UNLESS_SHORT("fcntl", false)
    return real<int (*)(int, int, ...)>("fcntl64")(fd, command, argument);
}

// The 64-bit names are the same calls on a 64-bit system.
int open64(const char *path, int flags, ...) __attribute__((alias("open")));
// An alias is the same function under a second name, so openat64 is counted and reported as
// "openat".
int openat64(int dir, const char *path, int flags, ...) __attribute__((alias("openat")));
ssize_t pread64(int fd, void *buffer, size_t size, off_t offset) __attribute__((alias("pread")));
ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset)
    __attribute__((alias("pwrite")));
int ftruncate64(int fd, off_t length) noexcept __attribute__((alias("ftruncate")));

} // extern "C"
