// The INI object on the real file system: what a missing, odd or protected file does, that a
// failed write leaves the previous file, and that a killed save never leaves a broken one.
#include "file_helpers.h"
#include "ini_file/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using test_files::readBytes;
using test_files::ScratchDirectory;
using test_files::writeBytes;

namespace {

constexpr const char *stateFile = "IniFileDemoIni.txt";
const std::string openFailure = "Unable to open file \"IniFileDemoIni.txt\"";
const std::string createFailure = "Unable to create file \"IniFileDemoIni.txt\"";
const std::string oldContent = "[Terms]\r\nFirstTerm=1\r\n";

template <typename Error> std::string messageOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const Error &e) {
        return e.what();
    }
    return "no error";
}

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
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        printed += " [probe exit status " + std::to_string(status) + "]";
    return printed;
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
    EXPECT_EQ(messageOf<EFCreateError>([&] { ini.WriteString("Terms", "FirstTerm", "1"); }),
        createFailure);
    EXPECT_TRUE(fs::is_directory(stateFile));
    EXPECT_TRUE(fs::is_empty(stateFile));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(FileAccess, FifoOfThatNameFailsInsteadOfHanging)
{
    ScratchDirectory dir;
    ASSERT_EQ(::mkfifo(stateFile, 0644), 0);
    EXPECT_EQ(messageOf<EFOpenError>([] { TIniFile ini(stateFile); }), openFailure);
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
        struct stat st
        {
        };
        ASSERT_EQ(::stat(stateFile, &st), 0);
        EXPECT_EQ(st.st_uid, user.uid); // root saving the user's file does not take it over
        EXPECT_EQ(st.st_gid, user.gid);
    }
}

// A small file system of its own, so that a full disk can be had without filling the machine's.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const fs::path &where)
        : m_where(where)
    {
        fs::create_directory(m_where);
        if (::mount("tmpfs", m_where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0)
            m_mounted = true;
        else
            m_reason
                = std::string("cannot mount a tmpfs here (needs root): ") + std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool mounted() const { return m_mounted; }
    const std::string &reason() const { return m_reason; }

private:
    fs::path m_where;
    bool m_mounted = false;
    std::string m_reason;
};

TEST(FileAccess, FullDiskKeepsThePreviousFile)
{
    ScratchDirectory dir;
    const SmallFileSystem small(dir.path() / "small");
    if (!small.mounted())
        GTEST_SKIP() << small.reason();

    const std::string name = "small/IniFileDemoIni.txt";
    writeBytes(name, oldContent);
    {
        TIniFile ini(name);
        EXPECT_EQ(messageOf<EWriteError>(
                      [&] { ini.WriteString("Terms", "FirstTerm", std::string(100000, '7')); }),
            "Stream write error");
    }
    EXPECT_EQ(readBytes(name), oldContent);
    EXPECT_EQ(std::distance(fs::directory_iterator("small"), {}), 1);

    // The space of the failed attempt is given back: a save that fits still succeeds.
    TIniFile(name).WriteString("Terms", "FirstTerm", std::string(30000, '8'));
    EXPECT_EQ(readBytes(name), "[Terms]\r\nFirstTerm=" + std::string(30000, '8') + "\r\n");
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

        // The temporary is unnamed while it is written; a kill between giving it a name and the
        // rename can leave it, complete, under the name IniFileDemoIni.txt.XXXXXX.
        for (const auto &entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename() == stateFile)
                continue;
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.rfind(std::string(stateFile) + ".", 0), 0u) << name;
            EXPECT_EQ(readBytes(entry.path()), stateText(valuesIn(entry.path().string()))) << name;
            fs::remove(entry.path());
            ++leftovers;
        }
    }
    const std::int32_t saves = valuesIn(stateFile).front();
    std::cout << "[          ] " << rounds << " kills over " << saves << " saves, " << midSave
              << " in the middle of a save, " << leftovers << " named temporaries left\n";
    // How many saves a round gets through depends on the machine's load; what matters is that
    // kills did land in the middle of saves.
    EXPECT_GT(midSave, 0) << "no kill came in the middle of a save";
}

} // namespace
