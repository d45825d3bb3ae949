#include "ini_file/file_access.h"

#include "ini_file/ini_file.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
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

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + 4096); // the file grew since fstat; read to its end
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw openError(fileName);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

void replaceFile(const std::string &fileName, std::string_view bytes)
{
    // A save creates the file anew, so it is refused wherever creating it would be, even where a
    // rename over the old file would get through: a directory of that name, and an existing file
    // that this user may not write (a read-only file in a writable directory).
    struct stat st
    {
    };
    const bool exists = ::stat(fileName.c_str(), &st) == 0;
    if (exists
        && (S_ISDIR(st.st_mode) || ::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) != 0))
        throw createError(fileName);

    // A name that does not survive the trip through QString would name another file.
    const QByteArray nativeName(fileName.data(), static_cast<qsizetype>(fileName.size()));
    const QString name = QFile::decodeName(nativeName);
    if (fileName.empty() || QFile::encodeName(name) != nativeName)
        throw createError(fileName);

    // QSaveFile writes an unnamed temporary in the directory of the file (of the target when the
    // name is a symbolic link), syncs it and renames it over the file. Where the directory takes
    // no new file but the file itself is writable, it rewrites the file in place instead.
    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw createError(fileName);
    if (exists) {
        // QSaveFile copies only the rwx bits it knows of and cannot keep the owner; root saving
        // another user's file must not take it over. Both fail harmlessly for an ordinary user.
        const int handle = file.handle();
        bool kept = ::fchmod(handle, st.st_mode & 07777) == 0;
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            kept = ::fchown(handle, st.st_uid, st.st_gid) == 0 && kept;
        static_cast<void>(kept); // best effort: the content matters more than the owner
    }

    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size) {
        file.cancelWriting();
        throw EWriteError("Stream write error");
    }
    if (!file.commit()) {
        if (file.error() == QFileDevice::RenameError)
            throw createError(fileName);
        throw EWriteError("Stream write error");
    }
}

} // namespace ini_file
