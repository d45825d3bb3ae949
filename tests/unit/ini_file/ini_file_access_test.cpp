// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// The INI object on the real file system: what a missing, odd or protected file does, that a
// failed write leaves the previous file, and that a killed save never leaves a broken one.
#include "file_helpers.h"
#include "ini_file/file_access.h"
#include "ini_file/ini_file.h"
#include "state_file.h"
#include "tests/unit/expect_throw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using test_files::AtScopeEnd;
using test_files::namesIn;
using test_files::readBytes;
using test_files::ScratchDirectory;
using test_files::stateFile;
using test_files::underShim;
using test_files::writeBytes;
using test_support::thrownMessage;

namespace {

const std::string openFailure = "Unable to open file \"IniFileDemoIni.txt\"";
const std::string createFailure = "Unable to create file \"IniFileDemoIni.txt\"";
const std::string oldContent = "[Terms]\r\nFirstTerm=1\r\n";

fs::perms modeOf(const fs::path &path)
{
    return fs::status(path).permissions();
}

// ---------------------------------------------------------------------------------------------
// Running the probe, as an unprivileged user where the test runs as root.

struct Unprivileged
{
    bool possible = false;
    std::string reason;
    uid_t uid = 0;
    gid_t gid = 0;
};

Unprivileged unprivilegedUser()
{
    Unprivileged u;
    if (::geteuid() != 0) {
        u.possible = true;
        u.uid = ::geteuid();
        u.gid = ::getegid();
        return u;
    }
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) {
        u.reason = "running as root, and there is no user nobody or group nogroup to drop to";
        return u;
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
        u.reason = "running as root, and setpriv (util-linux) is missing to drop privileges";
        return u;
    }
    u.possible = true;
    u.uid = nobody->pw_uid;
    u.gid = nogroup->gr_gid;
    return u;
}

// Runs the probe in the working directory and returns what it printed.
std::string runProbe(std::vector<std::string> args)
{
    args.insert(args.begin(), QEM274_INI_PROBE);
    if (::geteuid() == 0) {
        const std::vector<std::string> drop { "/usr/bin/setpriv", "--reuid=nobody",
            "--regid=nogroup", "--clear-groups" };
        args.insert(args.begin(), drop.begin(), drop.end());
    }
    return test_files::runAndRead(std::move(args));
}

// Permission cases: how the directory and the file are set up, the operation, what it must
// report, and the state file's bytes afterwards (empty: there is no file).
struct PermissionCase
{
    const char *name;
    bool fileExists;
    fs::perms fileMode;
    fs::perms directoryMode;
    bool write; // else open
    std::string expected;
    std::string bytesAfter;
};

void PrintTo(const PermissionCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilePermissions : public testing::TestWithParam<PermissionCase>
{
};

TEST_P(FilePermissions, OpenAndWriteRefusedByModes)
{
    const PermissionCase &c = GetParam();
    const Unprivileged user = unprivilegedUser();
    if (!user.possible)
        GTEST_SKIP() << user.reason;

    ScratchDirectory dir;
    if (c.fileExists) {
        writeBytes(stateFile, oldContent);
        ASSERT_EQ(::chown(stateFile, user.uid, user.gid), 0);
        fs::permissions(stateFile, c.fileMode);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    fs::permissions(dir.path(), c.directoryMode);

    const std::string printed = c.write
        ? runProbe({ "write", stateFile, "Terms", "FirstTerm", "2" })
        : runProbe({ "open", stateFile });
    EXPECT_EQ(printed, c.expected);

    fs::permissions(dir.path(), fs::perms::owner_all);
    if (c.bytesAfter.empty()) {
        EXPECT_FALSE(fs::exists(stateFile));
    } else {
        fs::permissions(stateFile, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(readBytes(stateFile), c.bytesAfter);
    }
    // Nothing but the state file: a refused write leaves no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), c.fileExists ? 1 : 0);
}

constexpr auto rw = fs::perms::owner_read | fs::perms::owner_write;
constexpr auto ro = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto rwx = fs::perms::owner_all;
constexpr auto rx = fs::perms::owner_read | fs::perms::owner_exec;

// clang-format off
INSTANTIATE_TEST_SUITE_P(AsUnprivilegedUser, FilePermissions, testing::Values(
    PermissionCase{"UnreadableFile",             true,  fs::perms::none, rwx, false, "EFOpenError: " + openFailure, oldContent},
    PermissionCase{"ReadOnlyFile",               true,  ro,  rwx, true,  "EFCreateError: " + createFailure, oldContent},
    PermissionCase{"DirectoryRefusesNewFile",    false, rw,  rx,  true,  "EFCreateError: " + createFailure, ""},
    PermissionCase{"ReadOnlyFileInClosedDir",    true,  ro,  rx,  true,  "EFCreateError: " + createFailure, oldContent},
    // No temporary can be made next to the file, so it is rewritten in place, as it always was.
    PermissionCase{"WritableFileInClosedDir",    true,  rw,  rx,  true,  "ok", "[Terms]\r\nFirstTerm=2\r\n"},
    PermissionCase{"WritableFileInOpenDir",      true,  rw,  rwx, true,  "ok", "[Terms]\r\nFirstTerm=2\r\n"}),
    [](const testing::TestParamInfo<PermissionCase> &row) { return std::string(row.param.name); });
// clang-format on

// ---------------------------------------------------------------------------------------------

TEST(FileAccess, DirectoryOfThatNameReadsAsEmptyAndRefusesWrites)
{
    ScratchDirectory dir;
    fs::create_directory(stateFile);
    TIniFile ini(stateFile);
    EXPECT_EQ(ini.ReadString("Terms", "FirstTerm", "999"), "999");
    EXPECT_EQ(thrownMessage<EFCreateError>([&] { ini.WriteString("Terms", "FirstTerm", "1"); }),
        createFailure);
    EXPECT_TRUE(fs::is_directory(stateFile));
    EXPECT_TRUE(fs::is_empty(stateFile));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(FileAccess, FifoOfThatNameFailsInsteadOfHanging)
{
    ScratchDirectory dir;
    ASSERT_EQ(::mkfifo(stateFile, 0644), 0);
    EXPECT_EQ(thrownMessage<EFOpenError>([] { TIniFile ini(stateFile); }), openFailure);
}

TEST(FileAccess, SymbolicLinkIsWrittenThroughToItsTarget)
{
    ScratchDirectory dir;
    fs::create_directory("real");
    writeBytes("real/state.txt", oldContent);
    fs::create_symlink("real/state.txt", stateFile);
    fs::create_symlink("real/new.txt", "dangling.txt");

    TIniFile(stateFile).WriteString("Terms", "SecondTerm", "2");
    TIniFile("dangling.txt").WriteString("Terms", "FirstTerm", "3");

    EXPECT_TRUE(fs::is_symlink(stateFile));
    EXPECT_EQ(readBytes("real/state.txt"), "[Terms]\r\nFirstTerm=1\r\nSecondTerm=2\r\n");
    EXPECT_TRUE(fs::is_symlink("dangling.txt"));
    EXPECT_EQ(readBytes("real/new.txt"), "[Terms]\r\nFirstTerm=3\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator("real"), {}), 2);
}

TEST(FileAccess, WriteKeepsPermissionBitsAndOwner)
{
    ScratchDirectory dir;
    writeBytes(stateFile, oldContent);
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write
        | fs::perms::others_read;
    fs::permissions(stateFile, mode);
    const Unprivileged user = unprivilegedUser();
    const bool root = ::geteuid() == 0;
    if (root && user.possible) {
        ASSERT_EQ(::chown(stateFile, user.uid, user.gid), 0);
    }

    TIniFile(stateFile).WriteString("Terms", "FirstTerm", "2");

    EXPECT_EQ(modeOf(stateFile), mode);
    if (root && user.possible) {
        struct stat st = {};
        ASSERT_EQ(::stat(stateFile, &st), 0);
        EXPECT_EQ(st.st_uid, user.uid); // root saving the user's file does not take it over
        EXPECT_EQ(st.st_gid, user.gid);
    }
}

// ---------------------------------------------------------------------------------------------
// Saves under real faults and by other users: each row on a tmpfs of its own, the probe saving
// as root, as the file's owner or as another member of its group, the file's identity and bytes
// compared before and after.

constexpr uid_t ownerA = 61001;
constexpr uid_t memberB = 61002;
constexpr gid_t groupG = 61000;

// A file system sysctl set for one test and put back at its end. The sysctls hold for the whole
// machine, so a test that sets one first takes a lock that every such test takes, in any build
// tree and any ctest run (CTest's RESOURCE_LOCK holds within one run only), and keeps it until
// it has put the value back. The tests that set one are named KernelProtections.
class Sysctl
{
public:
    Sysctl(const std::string &name, int value)
        : m_path("/proc/sys/fs/" + name)
    {
        holdMachineLock(true);
        std::ifstream in(m_path);
        std::getline(in, m_previous);
        std::ofstream out(m_path);
        out << value << '\n';
        out.close();
        m_set = in && static_cast<bool>(out);
    }
    ~Sysctl()
    {
        if (m_set)
            std::ofstream(m_path) << m_previous << '\n';
        holdMachineLock(false);
    }
    Sysctl(const Sysctl &) = delete;
    Sysctl &operator=(const Sysctl &) = delete;
    bool set() const { return m_set; }

private:
    // Held from the first Sysctl of a test to the last: a test may set two.
    static void holdMachineLock(bool hold)
    {
        static int lock = -1;
        static int holders = 0;
        if (hold && holders++ == 0) {
            lock = ::open(fs::is_directory("/run/lock") ? "/run/lock/qem274-fs-protected.lock"
                                                        : "/tmp/qem274-fs-protected.lock",
                O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            while (lock >= 0 && ::flock(lock, LOCK_EX) != 0 && errno == EINTR) { }
        }
        if (!hold && --holders == 0 && lock >= 0) {
            ::close(lock);
            lock = -1;
        }
    }

    std::string m_path;
    std::string m_previous;
    bool m_set = false;
};

enum class Saver { Root, OwnerA, MemberB };

using test_files::ChildRun;

// Runs argv in the working directory as the saver, under a file size limit if one is given.
ChildRun runAs(Saver saver, std::vector<std::string> args, rlim_t sizeLimit = RLIM_INFINITY)
{
    if (saver != Saver::Root) {
        const bool a = saver == Saver::OwnerA;
        const std::vector<std::string> drop { "/usr/bin/setpriv",
            "--reuid=" + std::to_string(a ? ownerA : memberB),
            "--regid=" + std::to_string(a ? groupG : memberB),
            "--groups=" + std::to_string(groupG) };
        args.insert(args.begin(), drop.begin(), drop.end());
    }
    return test_files::runChild(std::move(args), sizeLimit);
}

void mustRun(std::vector<std::string> args)
{
    const ChildRun run = runAs(Saver::Root, std::move(args));
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        throw std::runtime_error("a set-up command failed");
}

// A file system mounted for one test with mount(8) and unmounted at its end, whatever the
// outcome: a tmpfs, or an image file (an ext4 one is made here) on a loop device.
class Mount
{
public:
    Mount(const fs::path &where, const std::string &type, const std::string &options)
        : m_where(fs::absolute(where))
    {
        fs::create_directory(m_where);
        std::string source = type;
        if (type == "ext4") {
            source = fs::path(m_where).concat(".img").string();
            if (runAs(Saver::Root, { "truncate", "-s", "8M", source }).status != 0
                || runAs(Saver::Root, { "mkfs.ext4", "-q", "-F", source }).status != 0) {
                m_reason = "mkfs.ext4 (e2fsprogs) cannot make an image";
                return;
            }
        }
        m_mounted = runAs(Saver::Root,
                        { "mount", "-t", type, "-o", "nosuid,nodev," + options, source,
                            m_where.string() })
                        .status
            == 0;
        if (!m_mounted)
            m_reason = "cannot mount a " + type + " here (" + options + ")";
    }
    ~Mount()
    {
        std::error_code outside;
        if (fs::current_path(outside).string().rfind(m_where.string(), 0) == 0)
            fs::current_path(m_where.parent_path(), outside);
        if (m_mounted)
            runAs(Saver::Root, { "umount", m_where.string() });
    }
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    bool mounted() const { return m_mounted; }
    const std::string &reason() const { return m_reason; }

private:
    fs::path m_where;
    bool m_mounted = false;
    std::string m_reason;
};

// What makes the file this file, beyond its bytes.
struct Identity
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    std::map<std::string, std::string> attributes; // ACLs are among them, as system.posix_acl_*
    std::string acl; // as getfacl shows it
    bool operator==(const Identity &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Identity &i)
{
    os << "uid " << i.uid << " gid " << i.gid << " mode " << std::oct << i.mode << std::dec
       << " links " << i.links << " attributes";
    for (const auto &[name, value] : i.attributes)
        os << ' ' << name << '(' << value.size() << ')';
    return os << " acl {" << i.acl << '}';
}

Identity identityOf(const char *name)
{
    struct stat st = {};
    if (::lstat(name, &st) != 0)
        return {};
    Identity i { st.st_uid, st.st_gid, st.st_mode, st.st_nlink, {}, {} };
    std::string names(65536, '\0');
    const ssize_t size = ::llistxattr(name, names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string attribute = names.c_str() + at;
        at += attribute.size() + 1;
        std::string value(65536, '\0');
        const ssize_t got = ::lgetxattr(name, attribute.c_str(), value.data(), value.size());
        value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        i.attributes[attribute] = value;
    }
    i.acl = runAs(Saver::Root, { "getfacl", "--omit-header", "--numeric", name }).out;
    return i;
}

std::string termFile(std::size_t length, char digit)
{
    return "[Terms]\r\nFirstTerm=" + std::string(length, digit) + "\r\n";
}

constexpr std::size_t smallTerm = 79; // the state file is then 100 bytes
constexpr std::size_t largeTerm = 100000;
constexpr std::size_t unlimited = SIZE_MAX;

enum class Outcome {
    Replaced, // the new bytes, in a new file renamed over the old one
    InPlace, // the new bytes, written into the existing file
    Kept, // the save failed; the old bytes, in the old file
};

struct SaveCase
{
    const char *name = "";
    Saver saver = Saver::Root;
    std::size_t newTerm = smallTerm;
    std::function<void()> arrange = {}; // in the working directory, on the old file
    std::string expected = {}; // what the probe prints
    Outcome outcome = Outcome::Kept;
    std::size_t freeBytes = unlimited; // the space left on the tmpfs before the save
    rlim_t sizeLimit = RLIM_INFINITY;
    std::string workDir = "work";
    mode_t workDirMode = 0777;
    bool hardLink = false;
    int protectedRegular = -1; // fs.protected_regular for the row; -1 leaves it as it is
};

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveUnderFaults : public testing::TestWithParam<SaveCase>
{
};

const std::string writeFailure = "EWriteError: Stream write error";

void setAttribute(const char *name, const char *value)
{
    if (::setxattr(stateFile, name, value, std::strlen(value), 0) != 0)
        throw std::runtime_error(std::string("setxattr ") + name + ": " + std::strerror(errno));
}

void setAcl(const std::string &entries, const char *file = stateFile)
{
    mustRun({ "setfacl", "-m", entries, file });
}

// A working directory whose absolute name is 4,080 bytes long, relative to base.
std::string longDirectory(const fs::path &base)
{
    std::size_t left = 4080 - fs::absolute(base).string().size() - 1;
    std::string relative;
    while (left > 0) {
        const std::size_t part = std::min<std::size_t>(left > 201 ? 200 : left, 255);
        relative += std::string(part, 'd');
        left -= part;
        if (left > 0) {
            relative += '/';
            --left;
        }
    }
    return relative;
}

TEST_P(SaveUnderFaults, KeepsTheFileOrReportsAndKeepsTheOldBytes)
{
    const SaveCase &c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: mounts a tmpfs and saves as other users through setpriv";
    std::optional<Sysctl> protectedRegular;
    if (c.protectedRegular >= 0
        && !protectedRegular.emplace("protected_regular", c.protectedRegular).set())
        GTEST_SKIP() << "fs.protected_regular cannot be set here";
    ScratchDirectory scratch;
    fs::permissions(scratch.path(), fs::perms::others_exec, fs::perm_options::add); // for A and B
    const Mount tmpfs(scratch.path() / "fs", "tmpfs", "size=512k,mode=0777");
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.reason();
    const std::string work = c.workDir == "long" ? longDirectory(scratch.path() / "fs") : c.workDir;
    fs::current_path(scratch.path() / "fs");
    fs::create_directories(work);
    ASSERT_EQ(::chmod(work.c_str(), c.workDirMode), 0);
    ASSERT_EQ(::chdir(work.c_str()), 0);

    const std::string oldBytes = termFile(smallTerm, '1');
    const std::string newBytes = termFile(c.newTerm, '2');
    ASSERT_EQ(oldBytes.size(), 100u);
    writeBytes(stateFile, oldBytes);
    ASSERT_EQ(::chown(stateFile, ownerA, groupG), 0);
    ASSERT_EQ(::chmod(stateFile, 0664), 0);
    if (c.hardLink)
        fs::create_hard_link(stateFile, "other-name.txt");
    if (c.arrange) {
        try {
            c.arrange();
        } catch (const std::exception &e) {
            GTEST_SKIP() << "this system cannot set the case up: " << e.what();
        }
    }
    if (c.freeBytes != unlimited) {
        struct statvfs vfs
        {
        };
        ASSERT_EQ(::statvfs(".", &vfs), 0);
        const std::size_t available = vfs.f_bavail * vfs.f_frsize;
        ASSERT_GE(available, c.freeBytes);
        writeBytes("filler", std::string(available - c.freeBytes, 'f'));
        ASSERT_EQ(::statvfs(".", &vfs), 0);
        ASSERT_EQ(vfs.f_bavail * vfs.f_frsize, c.freeBytes);
    }
    const Identity before = identityOf(stateFile);
    const std::vector<std::string> namesBefore = namesIn(".");
    struct stat old = {};
    ASSERT_EQ(::stat(stateFile, &old), 0);

    const ChildRun run = runAs(c.saver,
        { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", std::string(c.newTerm, '2') },
        c.sizeLimit);
    ASSERT_TRUE(WIFEXITED(run.status)) << "the probe was killed by signal " << WTERMSIG(run.status);
    EXPECT_EQ(run.out, c.expected);

    EXPECT_EQ(readBytes(stateFile), c.outcome == Outcome::Kept ? oldBytes : newBytes);
    EXPECT_EQ(identityOf(stateFile), before);
    struct stat now = {};
    ASSERT_EQ(::stat(stateFile, &now), 0);
    EXPECT_EQ(now.st_ino != old.st_ino, c.outcome == Outcome::Replaced)
        << "the file was " << (now.st_ino != old.st_ino ? "replaced" : "written in place");
    EXPECT_EQ(namesIn("."), namesBefore); // nothing left behind
    if (c.hardLink) {
        EXPECT_EQ(readBytes("other-name.txt"), readBytes(stateFile));
    }
}

constexpr auto squatted = [] {
    if (::chown(stateFile, memberB, memberB) != 0)
        throw std::runtime_error("chown failed");
    for (const std::string suffix : { ".saving", ".saving-000000000000", ".tmp", "~" }) {
        writeBytes(stateFile + suffix, "squatted");
        if (::chown((stateFile + suffix).c_str(), ownerA, ownerA) != 0)
            throw std::runtime_error("chown failed");
    }
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(OnTmpfs, SaveUnderFaults, testing::Values(
    // A full disk, at the first write of a save and at a later one, for both ways of writing.
    SaveCase{.name = "FullDisk100B", .saver = Saver::Root, .newTerm = smallTerm, .expected = writeFailure, .outcome = Outcome::Kept, .freeBytes = 0},
    SaveCase{.name = "FullDisk100KB", .saver = Saver::Root, .newTerm = largeTerm, .expected = writeFailure, .outcome = Outcome::Kept, .freeBytes = 0},
    SaveCase{.name = "DiskFullsUp100KB", .saver = Saver::Root, .newTerm = largeTerm, .expected = writeFailure, .outcome = Outcome::Kept, .freeBytes = 48 * 1024},
    SaveCase{.name = "RoomForTheCopy100KB", .saver = Saver::Root, .newTerm = largeTerm, .expected = "ok", .outcome = Outcome::Replaced, .freeBytes = 128 * 1024},
    SaveCase{.name = "FullDiskInPlace100B", .saver = Saver::Root, .newTerm = smallTerm, .expected = "ok", .outcome = Outcome::InPlace, .freeBytes = 0, .hardLink = true},
    SaveCase{.name = "FullDiskInPlace100KB", .saver = Saver::Root, .newTerm = largeTerm, .expected = writeFailure, .outcome = Outcome::Kept, .freeBytes = 0, .hardLink = true},
    SaveCase{.name = "DiskFillsUpInPlace100KB", .saver = Saver::Root, .newTerm = largeTerm, .expected = writeFailure, .outcome = Outcome::Kept, .freeBytes = 48 * 1024, .hardLink = true},
    // ulimit -f: no SIGXFSZ death, the short write is reported.
    SaveCase{.name = "SizeLimit100B", .saver = Saver::Root, .newTerm = smallTerm, .expected = writeFailure, .outcome = Outcome::Kept, .sizeLimit = 64},
    SaveCase{.name = "SizeLimit100KB", .saver = Saver::Root, .newTerm = largeTerm, .expected = writeFailure, .outcome = Outcome::Kept, .sizeLimit = 64 * 1024},
    SaveCase{.name = "SizeLimitInPlace100KB", .saver = Saver::Root, .newTerm = largeTerm, .expected = writeFailure, .outcome = Outcome::Kept, .sizeLimit = 64 * 1024, .hardLink = true},
    // The file keeps its owner, group, mode, ACLs, attributes and links.
    SaveCase{.name = "RootSavesTheOwnersFile", .saver = Saver::Root, .newTerm = smallTerm, .arrange = [] { ::chmod(stateFile, 0640); }, .expected = "ok", .outcome = Outcome::Replaced},
    SaveCase{.name = "OwnerSavesAGroupFile", .saver = Saver::OwnerA, .newTerm = smallTerm, .expected = "ok", .outcome = Outcome::Replaced},
    SaveCase{.name = "GroupMemberSavesIt", .saver = Saver::MemberB, .newTerm = smallTerm, .expected = "ok", .outcome = Outcome::InPlace},
    SaveCase{.name = "OwnerSavesFileWithAcl", .saver = Saver::OwnerA, .newTerm = smallTerm, .arrange = [] { setAcl("u:61002:rw,g::r"); }, .expected = "ok", .outcome = Outcome::Replaced},
    SaveCase{.name = "AclGrantsAnotherUser", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = [] { ::chmod(stateFile, 0644); setAcl("u:61002:rw"); }, .expected = "ok", .outcome = Outcome::InPlace},
    SaveCase{.name = "DefaultAclOfTheDirectory", .saver = Saver::OwnerA, .newTerm = smallTerm, .arrange = [] { setAcl("d:u:61002:rwx", "."); }, .expected = "ok", .outcome = Outcome::Replaced},
    SaveCase{.name = "UserAttribute", .saver = Saver::OwnerA, .newTerm = smallTerm, .arrange = [] { setAttribute("user.origin", "dotfiles"); }, .expected = "ok", .outcome = Outcome::Replaced},
    SaveCase{.name = "AttributeOwnerCannotSet", .saver = Saver::OwnerA, .newTerm = smallTerm, .arrange = [] { setAttribute("security.qem274", "x"); }, .expected = "ok", .outcome = Outcome::InPlace},
    SaveCase{.name = "HardLink", .saver = Saver::OwnerA, .newTerm = smallTerm, .expected = "ok", .outcome = Outcome::InPlace, .hardLink = true},
    // The working directory's name is never decoded nor made absolute.
    SaveCase{.name = "NonUtf8WorkingDirectory", .saver = Saver::OwnerA, .newTerm = smallTerm, .expected = "ok", .outcome = Outcome::Replaced, .workDir = "caf\xe9"},
        SaveCase{.name = "WorkingDirectory4080Bytes", .saver = Saver::OwnerA, .newTerm = largeTerm, .expected = "ok", .outcome = Outcome::Replaced, .workDir = "long"},
    // Another user holds the name a save might have used for its new file, in a shared sticky
    // directory: the save's names are its own, and it still replaces the file.
    SaveCase{.name = "SquattedTemporaryName", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = squatted, .expected = "ok", .outcome = Outcome::Replaced, .workDirMode = 01777}),
    [](const testing::TestParamInfo<SaveCase> &row) { return std::string(row.param.name); });
// clang-format on

// A save is several writes, each of which rewrites the file: where the disk fills up at a later
// one, the file holds what the writes before it made, complete, whichever way it is written.
TEST(FileAccess, DiskFillsUpAtALaterWriteOfASave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: mounts a tmpfs";
    for (const bool inPlace : { false, true }) {
        SCOPED_TRACE(inPlace ? "written in place" : "replaced");
        ScratchDirectory scratch;
        const Mount tmpfs(scratch.path() / "fs", "tmpfs", "size=256k");
        ASSERT_TRUE(tmpfs.mounted()) << tmpfs.reason();
        ASSERT_EQ(::chdir("fs"), 0);
        writeBytes(stateFile, termFile(smallTerm, '1'));
        if (inPlace)
            fs::create_hard_link(stateFile, "other-name.txt");
        struct statvfs vfs
        {
        };
        ASSERT_EQ(::statvfs(".", &vfs), 0);
        writeBytes("filler", std::string(vfs.f_bavail * vfs.f_frsize - 4096, 'f')); // a page left

        const ChildRun run = runAs(Saver::Root,
            { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", "5", "Terms",
                "SecondTerm", std::string(largeTerm, '6'), "Terms", "Third", "7" });
        EXPECT_EQ(run.out, writeFailure);
        EXPECT_EQ(readBytes(stateFile), "[Terms]\r\nFirstTerm=5\r\n");
        const std::vector<std::string> left = inPlace
            ? std::vector<std::string> { stateFile, "filler", "other-name.txt" }
            : std::vector<std::string> { stateFile, "filler" };
        EXPECT_EQ(namesIn("."), left);
        ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    }
}

// Another user's file in a sticky directory, under each setting of fs.protected_regular: the
// save writes it in place where the kernel's create would open it, and reports the create
// failure, writing nothing, where the create would be refused (world-writable directory at 1,
// also group-writable at 2). The owner's own file is always replaced.
constexpr auto othersFile = [] { ::chmod(stateFile, 0666); };
constexpr auto groupSticky = [] {
    ::chmod(stateFile, 0666);
    if (::chown(".", 0, groupG) != 0)
        throw std::runtime_error("chown of the directory failed");
};
constexpr auto ownFile = [] {
    if (::chown(stateFile, memberB, memberB) != 0)
        throw std::runtime_error("chown failed");
};
const std::string createFailed = "EFCreateError: " + createFailure;
// clang-format off
INSTANTIATE_TEST_SUITE_P(KernelProtections, SaveUnderFaults, testing::Values(
    SaveCase{.name = "StickyDirectory", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = othersFile, .expected = "ok", .outcome = Outcome::InPlace, .workDirMode = 01777, .protectedRegular = 0},
    SaveCase{.name = "StickyDirectoryRegular1", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = othersFile, .expected = createFailed, .outcome = Outcome::Kept, .workDirMode = 01777, .protectedRegular = 1},
    SaveCase{.name = "StickyDirectoryRegular2", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = othersFile, .expected = createFailed, .outcome = Outcome::Kept, .workDirMode = 01777, .protectedRegular = 2},
    SaveCase{.name = "GroupStickyRegular1", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = groupSticky, .expected = "ok", .outcome = Outcome::InPlace, .workDirMode = 01770, .protectedRegular = 1},
    SaveCase{.name = "GroupStickyRegular2", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = groupSticky, .expected = createFailed, .outcome = Outcome::Kept, .workDirMode = 01770, .protectedRegular = 2},
    SaveCase{.name = "OwnFileStickyRegular2", .saver = Saver::MemberB, .newTerm = smallTerm, .arrange = ownFile, .expected = "ok", .outcome = Outcome::Replaced, .workDirMode = 01777, .protectedRegular = 2}),
    [](const testing::TestParamInfo<SaveCase> &row) { return std::string(row.param.name); });
// clang-format on

// A symbolic link in a sticky world-writable directory, under fs.protected_symlinks: the kernel
// follows the saver's own link, and another user's only where the rule is off. A link it refuses
// is refused to the load and to every save: the file it leads to keeps its bytes, and the link
// stays a link.
struct LinkCase
{
    const char *name;
    int protectedSymlinks;
    uid_t linkOwner;
    std::string expected;
    bool followed;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class KernelProtections : public testing::TestWithParam<LinkCase>
{
};

TEST_P(KernelProtections, LinkIsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    const LinkCase &c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: sets fs.protected_symlinks, mounts a tmpfs and saves as "
                        "another user";
    const Sysctl protectedSymlinks("protected_symlinks", c.protectedSymlinks);
    if (!protectedSymlinks.set())
        GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
    ScratchDirectory scratch;
    fs::permissions(scratch.path(), fs::perms::others_exec, fs::perm_options::add);
    const Mount tmpfs(scratch.path() / "fs", "tmpfs", "size=512k,mode=0755");
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.reason();
    ASSERT_EQ(::chdir("fs"), 0);
    // The saver's own file in a directory of its own, and a shared sticky directory.
    fs::create_directory("victim");
    ASSERT_EQ(::chown("victim", memberB, memberB), 0);
    writeBytes("victim/own.txt", oldContent);
    ASSERT_EQ(::chown("victim/own.txt", memberB, memberB), 0);
    fs::create_directory("shared");
    ASSERT_EQ(::chmod("shared", 01777), 0);
    ASSERT_EQ(::chdir("shared"), 0);
    fs::create_symlink("../victim/own.txt", stateFile);
    ASSERT_EQ(::lchown(stateFile, c.linkOwner, c.linkOwner), 0);

    const ChildRun run = runAs(
        Saver::MemberB, { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", "2" });
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(
        readBytes("../victim/own.txt"), c.followed ? "[Terms]\r\nFirstTerm=2\r\n" : oldContent);
    EXPECT_TRUE(fs::is_symlink(stateFile));
    EXPECT_EQ(namesIn("."), std::vector<std::string> { stateFile });
    EXPECT_EQ(namesIn("../victim"), std::vector<std::string> { "own.txt" });
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, KernelProtections, testing::Values(
    LinkCase{"OwnLink",            1, memberB, "ok",                         true},
    LinkCase{"OthersLinkRefused",  1, ownerA,  "EFOpenError: " + openFailure, false},
    LinkCase{"OthersLinkRuleOff",  0, ownerA,  "ok",                         true}),
    [](const testing::TestParamInfo<LinkCase> &row) { return std::string(row.param.name); });
// clang-format on

// The attack: another user owns the state file in a shared sticky directory and, after the first
// write of a save, renames a link to the saver's own file over its name. The rest of the save
// must report the create failure and leave that file alone, not write INI text into it.
TEST(KernelProtections, LinkSwappedInMidSaveIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: sets fs.protected_symlinks and mounts a tmpfs";
    const Sysctl protectedSymlinks("protected_symlinks", 1);
    const Sysctl protectedRegular("protected_regular", 0);
    if (!protectedSymlinks.set() || !protectedRegular.set())
        GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
    ScratchDirectory scratch;
    const Mount tmpfs(scratch.path() / "fs", "tmpfs", "size=512k,mode=0755");
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.reason();
    ASSERT_EQ(::chdir("fs"), 0);
    fs::create_directory("victim");
    ASSERT_EQ(::chmod("victim", 0700), 0);
    const std::string secret = "the saver's own file\n";
    writeBytes("victim/own.txt", secret);
    fs::create_directory("shared");
    ASSERT_EQ(::chmod("shared", 01777), 0);
    ASSERT_EQ(::chdir("shared"), 0);
    writeBytes(stateFile, oldContent);
    ASSERT_EQ(::chown(stateFile, ownerA, ownerA), 0);

    // The saver is root here: the kernel's rule holds for root too, and so does the save's.
    TIniFile ini(stateFile);
    ini.WriteString("Terms", "FirstTerm", "2");
    fs::create_symlink("../victim/own.txt", "swap");
    ASSERT_EQ(::lchown("swap", ownerA, ownerA), 0);
    ASSERT_EQ(::rename("swap", stateFile), 0);
    for (const char *key : { "SecondTerm", "Third" }) {
        EXPECT_EQ(thrownMessage<EFCreateError>([&] { ini.WriteString("Terms", key, "6"); }),
            createFailure);
    }
    EXPECT_EQ(readBytes("../victim/own.txt"), secret);
    EXPECT_TRUE(fs::is_symlink(stateFile));
    EXPECT_EQ(namesIn("."), std::vector<std::string> { stateFile });
}

// ---------------------------------------------------------------------------------------------
// Kill: a process saving in a loop is killed at random moments. Every file left behind must be
// one complete state, whose values never grow along the order of the six writes (each write
// stores a newer number than every value before it).

std::string stateText(const std::vector<std::int32_t> &v)
{
    return "[Terms]\r\nFirstTerm=" + std::to_string(v[0]) + "\r\nSecondTerm=" + std::to_string(v[1])
        + "\r\n\r\n[AppWindow]\r\nleft=" + std::to_string(v[2]) + "\r\ntop=" + std::to_string(v[3])
        + "\r\nwidth=" + std::to_string(v[4]) + "\r\nheight=" + std::to_string(v[5]) + "\r\n";
}

std::vector<std::int32_t> valuesIn(const std::string &fileName)
{
    const TIniFile ini(fileName);
    return { ini.ReadInteger("Terms", "FirstTerm", -1), ini.ReadInteger("Terms", "SecondTerm", -1),
        ini.ReadInteger("AppWindow", "left", -1), ini.ReadInteger("AppWindow", "top", -1),
        ini.ReadInteger("AppWindow", "width", -1), ini.ReadInteger("AppWindow", "height", -1) };
}

TEST(FileAccess, KilledSaveLeavesOneCompleteState)
{
    ScratchDirectory dir;
    writeBytes(stateFile, stateText({ 0, 0, 0, 0, 0, 0 }));

    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> delayMs(2, 40);
    int midSave = 0;
    int leftovers = 0;
    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(QEM274_INI_PROBE, QEM274_INI_PROBE, "saveloop", stateFile, nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the probe ended by itself: " << status;

        const std::vector<std::int32_t> values = valuesIn(stateFile);
        ASSERT_EQ(readBytes(stateFile), stateText(values)) << "after round " << round;
        ASSERT_TRUE(std::is_sorted(values.rbegin(), values.rend())) << "round " << round;
        midSave += values.front() != values.back();

        // A kill before the rename leaves the new file, complete or not, under a name of its own
        // (IniFileDemoIni.txt.saving- and twelve random letters); the next save removes it.
        for (const auto &entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename() == stateFile)
                continue;
            const std::string name = entry.path().filename().string();
            ASSERT_EQ(name.substr(0, name.size() - 12), std::string(stateFile) + ".saving-");
            ++leftovers;
        }
    }
    TIniFile(stateFile).UpdateFile();
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string> { stateFile });
    const std::int32_t saves = valuesIn(stateFile).front();
    std::cout << "[          ] " << rounds << " kills over " << saves << " saves, " << midSave
              << " in the middle of a save, " << leftovers
              << " new files left by a kill (removed by the next save)\n";
    // How many saves a round gets through depends on the machine's load; what matters is that
    // kills did land in the middle of saves.
    EXPECT_GT(midSave, 0) << "no kill came in the middle of a save";
}

// Two instances saving the same file over and over, and a reader loading it all the while: each
// snapshot is one complete state (a run of one save's values, then older ones), never a mix of
// two writes, whether the saves replace the file or, with a second link, write it in place.
TEST(FileAccess, TwoInstancesNeverTearTheFile)
{
    for (const bool inPlace : { false, true }) {
        SCOPED_TRACE(inPlace ? "written in place" : "replaced");
        ScratchDirectory dir;
        writeBytes(stateFile, stateText({ 0, 0, 0, 0, 0, 0 }));
        if (inPlace)
            fs::create_hard_link(stateFile, "other-name.txt");
        fs::create_directory("reader");
        std::vector<pid_t> savers;
        for (int i = 0; i < 2; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::execl(QEM274_INI_PROBE, QEM274_INI_PROBE, "saveloop", stateFile, nullptr);
                ::_exit(127);
            }
            savers.push_back(child);
        }
        int snapshots = 0;
        int torn = 0;
        int midSave = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end) {
            // The program's reader, then the snapshot parsed from a copy of its own.
            const std::string bytes = ini_file::readFileIfPresent(stateFile).value_or("");
            writeBytes("reader/snapshot", bytes);
            const std::vector<std::int32_t> values = valuesIn("reader/snapshot");
            ++snapshots;
            const bool complete
                = bytes == stateText(values) && std::is_sorted(values.rbegin(), values.rend());
            torn += !complete;
            midSave += complete && values.front() != values.back();
            if (!complete && torn == 1)
                ADD_FAILURE() << "torn: " << testing::PrintToString(bytes);
        }
        for (const pid_t saver : savers) {
            ::kill(saver, SIGKILL);
            ::waitpid(saver, nullptr, 0);
        }
        const std::int32_t saves = valuesIn(stateFile).front();
        std::cout << "[          ] " << snapshots << " snapshots over " << saves << " saves, "
                  << midSave << " in the middle of a save, " << torn << " torn\n";
        EXPECT_EQ(torn, 0);
        EXPECT_GT(saves, 10) << "the two instances hardly saved";
        TIniFile(stateFile).UpdateFile();
        std::vector<std::string> names = namesIn(dir.path());
        std::erase(names, "other-name.txt");
        std::erase(names, "reader");
        EXPECT_EQ(names, std::vector<std::string> { stateFile });
    }
}

// Descriptors of this process that hold the file at path.
int openCopiesOf(const fs::path &path)
{
    int copies = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        copies += fs::read_symlink(entry.path(), ignored) == path;
    }
    return copies;
}

// A save that waits for another one's lock, while that one writes the file in place and makes it
// longer, then fails to grow it further: the rollback puts back the file as the lock's holder
// left it, not as it was when the waiting save opened it.
TEST(FileAccess, RollbackAfterAWaitKeepsWhatTheLockHolderWrote)
{
    ScratchDirectory dir;
    writeBytes(stateFile, oldContent);
    fs::create_hard_link(stateFile, "other-name.txt");
    const fs::path file = dir.path() / stateFile;
    // Another save's hold: a write lock on the whole file, the turn and the content.
    const int holder = ::open(stateFile, O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock whole
    {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);

    // The waiting save grows the file past the size limit; the holder's text stays below it.
    const std::string holderText = "[Terms]\r\nFirstTerm=" + std::string(200, '2') + "\r\n";
    const std::string tooLong(8192, '3');
    rlimit previousLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    const rlimit limit { 4096, previousLimit.rlim_max };
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const AtScopeEnd unlimit([&] { ::setrlimit(RLIMIT_FSIZE, &previousLimit); });

    std::string message;
    std::thread saver([&] {
        ini_file::SaveSession save;
        message
            = thrownMessage<EWriteError>([&] { ini_file::replaceFile(stateFile, tooLong, save); });
    });
    while (openCopiesOf(file) < 2)
        std::this_thread::yield();
    ASSERT_EQ(::pwrite(holder, holderText.data(), holderText.size(), 0),
        static_cast<ssize_t>(holderText.size()));
    whole.l_type = F_UNLCK;
    ::fcntl(holder, F_OFD_SETLK, &whole);
    saver.join();
    ::close(holder);

    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(readBytes(stateFile), holderText);
}

// A file system with no free inode: a new file cannot be made, but the existing file can be
// written in place, which needs none; a first save has nowhere to go.
TEST(FileAccess, NoFreeInodeWritesInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: mounts a tmpfs";
    ScratchDirectory scratch;
    const Mount tmpfs(scratch.path() / "fs", "tmpfs", "size=512k,nr_inodes=16");
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.reason();
    ASSERT_EQ(::chdir("fs"), 0);
    writeBytes(stateFile, oldContent);
    struct stat old = {};
    ASSERT_EQ(::stat(stateFile, &old), 0);
    int filler = 0;
    for (;; ++filler) {
        const int fd = ::open(("f" + std::to_string(filler)).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
        ::close(fd);
    }
    const std::vector<std::string> namesBefore = namesIn(".");

    const std::string longer = "[Terms]\r\nFirstTerm=" + std::string(300, '2') + "\r\n";
    EXPECT_EQ(
        runAs(Saver::Root,
            { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", std::string(300, '2') })
            .out,
        "ok");
    EXPECT_EQ(readBytes(stateFile), longer);
    struct stat now = {};
    ASSERT_EQ(::stat(stateFile, &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(namesIn("."), namesBefore);

    EXPECT_EQ(
        runAs(Saver::Root, { QEM274_INI_PROBE, "write", "second.txt", "Terms", "FirstTerm", "1" })
            .out,
        writeFailure);
    EXPECT_FALSE(fs::exists("second.txt"));
}

// In an append-only directory (chattr +a) a name can be made but never removed or renamed over:
// the save writes in place at once and leaves no temporary name behind.
TEST(FileAccess, AppendOnlyDirectoryWritesInPlaceAndLeavesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: mounts an ext4 image and sets the append-only flag";
    ScratchDirectory scratch;
    const Mount ext4(scratch.path() / "ext4", "ext4", "loop");
    if (!ext4.mounted())
        GTEST_SKIP() << ext4.reason();
    ASSERT_EQ(::chdir("ext4"), 0);
    fs::create_directory("work");
    ASSERT_EQ(::chdir("work"), 0);
    writeBytes(stateFile, oldContent);
    ASSERT_EQ(runAs(Saver::Root, { "chattr", "+a", "." }).status, 0);
    const AtScopeEnd unflag([] { runAs(Saver::Root, { "chattr", "-a", "." }); });

    for (const char *value : { "2", "333" }) {
        EXPECT_EQ(runAs(Saver::Root,
                      { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", value })
                      .out,
            "ok");
        EXPECT_EQ(readBytes(stateFile), std::string("[Terms]\r\nFirstTerm=") + value + "\r\n");
        EXPECT_EQ(namesIn("."), std::vector<std::string> { stateFile });
    }
}

// A state file that another process keeps making longer: the load reads it as long as it was
// when opened, in bounded time and memory. The appender starts when the load opens the file and
// punches out what it wrote before, so the file grows without end but the disk does not fill.
TEST(FileAccess, LoadWhileAnotherProcessAppends)
{
    ScratchDirectory dir;
    // 64 MiB, sparse: long enough that the appender outruns a load that reads to the end.
    constexpr off_t startSize = off_t { 64 } << 20;
    writeBytes(stateFile, oldContent);
    fs::resize_file(stateFile, startSize);
    const test_files::BackgroundChild appender([](const std::function<bool()> &ready) {
        const int fd = ::open(stateFile, O_WRONLY | O_APPEND);
        const int opens = ::inotify_init1(0);
        char event[4096];
        if (fd < 0 || opens < 0 || ::inotify_add_watch(opens, stateFile, IN_OPEN) < 0 || !ready()
            || ::read(opens, event, sizeof event) <= 0)
            ::_exit(1);
        const std::string chunk(1 << 20, 'x');
        for (off_t written = 0;; written += off_t { 1 } << 20) {
            if (::write(fd, chunk.data(), chunk.size()) < 0)
                ::_exit(1);
            if (written > 0)
                ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, startSize, written);
        }
    });
    ASSERT_TRUE(appender.started()) << "the appender did not start";

    // A load that never ends would take the test down with it: timeout ends it instead, and the
    // address space is held to a gibibyte (AddressSanitizer cannot run so limited).
    std::vector<std::string> args { "timeout", "60", QEM274_INI_PROBE };
#if !defined(__SANITIZE_ADDRESS__)
    args.insert(args.end(), { "limit", "1024" });
#endif
    args.insert(args.end(), { "open", stateFile });
    EXPECT_EQ(test_files::runAndRead(args), "ok");
    struct stat st = {};
    ASSERT_EQ(::stat(stateFile, &st), 0);
    EXPECT_GT(st.st_size, startSize) << "the appender did not append";
}

// ---------------------------------------------------------------------------------------------
// What others can do to a save, and what a save needs.

std::vector<std::string> sixWritesOf(const std::string &firstTerm)
{
    return { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", firstTerm, "Terms",
        "SecondTerm", "3", "AppWindow", "left", "4", "AppWindow", "top", "5", "AppWindow", "width",
        "6", "AppWindow", "height", "7" };
}

std::string afterSixWrites(const std::string &firstTerm)
{
    return "[Terms]\r\nFirstTerm=" + firstTerm
        + "\r\nSecondTerm=3\r\n\r\n[AppWindow]\r\nleft=4\r\ntop=5\r\nwidth=6\r\nheight=7\r\n";
}

// Anyone who may read the file may lock it for reading, for as long as they like, with any kind of
// lock: a save passes over such locks after two seconds in all, on either route, and succeeds.
enum class ReaderLock { Flock, Ofd, Posix };

struct ReaderCase
{
    const char *name;
    ReaderLock lock;
    bool inPlace;
};

void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileReader : public testing::TestWithParam<ReaderCase>
{
};

TEST_P(HostileReader, HoldsASaveUpTwoSecondsAtMost)
{
    const ReaderCase &c = GetParam();
    const Unprivileged user = unprivilegedUser();
    ScratchDirectory dir;
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    writeBytes(stateFile, oldContent);
    ASSERT_EQ(::chmod(stateFile, 0644), 0);
    if (c.inPlace)
        fs::create_hard_link(stateFile, "other-name.txt");
    const test_files::BackgroundChild reader([&](const std::function<bool()> &ready) {
        // A user who may only read the file: another one where the test runs as root.
        if (::geteuid() == 0 && user.possible
            && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
            ::_exit(1);
        const int fd = ::open(stateFile, O_RDONLY);
        struct flock whole
            = { .l_type = F_RDLCK, .l_whence = SEEK_SET, .l_start = 0, .l_len = 0, .l_pid = 0 };
        const bool locked = fd >= 0
            && (c.lock == ReaderLock::Flock
                       ? ::flock(fd, LOCK_SH)
                       : ::fcntl(fd, c.lock == ReaderLock::Ofd ? F_OFD_SETLK : F_SETLK, &whole))
                == 0;
        if (!locked || !ready())
            ::_exit(1);
    });
    ASSERT_TRUE(reader.started()) << "the reader did not lock the file";

    const auto start = std::chrono::steady_clock::now();
    const ChildRun run = test_files::runChild(sixWritesOf("2"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.out, "ok");
    EXPECT_EQ(readBytes(stateFile), afterSixWrites("2"));
    // Two seconds of waiting, and the save's own time on a busy machine.
    EXPECT_LT(took, std::chrono::milliseconds(3500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, HostileReader, testing::Values(
    ReaderCase{"FlockRenamed",     ReaderLock::Flock, false},
    ReaderCase{"FlockInPlace",     ReaderLock::Flock, true},
    ReaderCase{"OfdLockRenamed",   ReaderLock::Ofd,   false},
    ReaderCase{"OfdLockInPlace",   ReaderLock::Ofd,   true},
    ReaderCase{"PosixLockRenamed", ReaderLock::Posix, false},
    ReaderCase{"PosixLockInPlace", ReaderLock::Posix, true}),
    [](const testing::TestParamInfo<ReaderCase> &row) { return std::string(row.param.name); });
// clang-format on

// A save holds nothing past its write: under a descriptor limit of two more than the probe holds
// at rest, every write of a save gets through, on each route.
TEST(FileAccess, SaveNeedsTwoDescriptorsMoreThanAtRest)
{
    for (const char *way : { "replaced", "in place", "first save" }) {
        SCOPED_TRACE(way);
        ScratchDirectory dir;
        if (std::string(way) != "first save")
            writeBytes(stateFile, oldContent);
        if (std::string(way) == "in place")
            fs::create_hard_link(stateFile, "other-name.txt");
        std::vector<std::string> args = sixWritesOf("2");
        args.insert(args.begin() + 1, { "nofile", "2" });
        EXPECT_EQ(test_files::runAndRead(args), "ok");
        EXPECT_EQ(readBytes(stateFile), afterSixWrites("2"));
    }
}

// A save needs room for one new copy of the file: a 100 KB state saved six times on a file system
// of 256 KiB, which holds it and one more copy.
TEST(FileAccess, SaveNeedsRoomForOneCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: mounts a tmpfs";
    ScratchDirectory scratch;
    const Mount tmpfs(scratch.path() / "fs", "tmpfs", "size=256k");
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.reason();
    ASSERT_EQ(::chdir("fs"), 0);
    writeBytes(stateFile, termFile(largeTerm, '1'));
    const std::string large(largeTerm, '2');
    EXPECT_EQ(runAs(Saver::Root, sixWritesOf(large)).out, "ok");
    // Not compared with EXPECT_EQ: a failure would print the 100 KB twice.
    EXPECT_TRUE(readBytes(stateFile) == afterSixWrites(large)) << readBytes(stateFile).size();
    EXPECT_EQ(namesIn("."), std::vector<std::string> { stateFile });
}

// A state file too large to hold in memory (here: 1 GiB, sparse, within 64 MiB of address space)
// is reported as a file that cannot be opened.
TEST(FileAccess, FileTooLargeToHoldCannotBeOpened)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space up front, so the "
                    "address space cannot be limited";
#endif
    ScratchDirectory dir;
    writeBytes(stateFile, oldContent);
    fs::resize_file(stateFile, std::uintmax_t { 1 } << 30);
    EXPECT_EQ(test_files::runAndRead({ QEM274_INI_PROBE, "limit", "64", "open", stateFile }),
        "EFOpenError: " + openFailure);
}

// Where the file system has no unnamed files (FUSE, here bindfs), the new file has a name while
// it is written: another user cannot open it, not even while the save stalls before the file has
// its identity (the fault shim's stall seam, in the first attribute call).
TEST(FileAccess, OnFuseNobodyElseOpensTheNewFile)
{
    const Unprivileged user = unprivilegedUser();
    if (::geteuid() != 0 || !user.possible)
        GTEST_SKIP() << "needs root: mounts bindfs (FUSE) and opens files as another user";
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::access("/usr/bin/bindfs", X_OK) != 0)
        GTEST_SKIP() << "needs /dev/fuse and bindfs (Debian packages fuse3, bindfs)";
    ScratchDirectory scratch;
    fs::permissions(scratch.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory("source");
    fs::create_directory("fuse");
    if (runAs(Saver::Root, { "bindfs", "-o", "allow_other", "source", "fuse" }).status != 0)
        GTEST_SKIP() << "bindfs cannot mount here";
    const AtScopeEnd unmount([&] {
        fs::current_path(scratch.path());
        runAs(Saver::Root, { "umount", "fuse" });
    });
    ASSERT_EQ(::chdir("fuse"), 0);
    writeBytes(stateFile, oldContent);
    ASSERT_EQ(::chmod(stateFile, 0600), 0);
    ASSERT_NE(runProbe({ "open", stateFile }), "ok") << "this FUSE mount does not keep modes";

    const fs::path mark = scratch.path() / "stalled";
    const test_files::StartedChild saver = test_files::startChild(
        underShim({ "QEM274_STALL=flistxattr:1:500", "QEM274_STALL_MARK=" + mark.string() },
            { "write", stateFile, "Terms", "FirstTerm", "2" }));
    while (!fs::exists(mark))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int newFiles = 0;
    for (const std::string &name : namesIn(".")) {
        if (name == stateFile)
            continue;
        ++newFiles;
        EXPECT_NE(runProbe({ "open", name }), "ok") << "another user opened " << name;
    }
    EXPECT_EQ(test_files::finishChild(saver).out, "ok");
    EXPECT_EQ(newFiles, 1) << "the save's new file was not there to try";
    EXPECT_EQ(readBytes(stateFile), "[Terms]\r\nFirstTerm=2\r\n");
    EXPECT_EQ(namesIn("."), std::vector<std::string> { stateFile });
}

} // namespace
