// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// Every call of a save failed in turn, through the fault shim preloaded into the probe, over the
// four ways a save writes: a report exactly when the file is old, never anything but old or new.
// And the same save, and one of six writes as the program makes, replayed as a power cut may
// leave them.
#include "file_helpers.h"
#include "ini_file/file_access.h"
#include "ini_file/ini_file.h"
#include "state_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using test_files::namesIn;
using test_files::readBytes;
using test_files::ScratchDirectory;
using test_files::stateFile;
using test_files::underShim;
using test_files::writeBytes;

namespace {

const std::string oldBytes = "[Terms]\r\nFirstTerm=1\r\n";
const std::string newBytes = "[Terms]\r\nFirstTerm=22\r\n";

// The writes of a save, in order, each with the file it leaves; the first leaves newBytes.
struct SaveWrite
{
    const char *section;
    const char *key;
    const char *value;
    std::string after;
};
// clang-format off
const std::vector<SaveWrite> sixWrites {
    { "Terms", "FirstTerm", "22", newBytes },
    { "Terms", "SecondTerm", "33", "[Terms]\r\nFirstTerm=22\r\nSecondTerm=33\r\n" },
    { "AppWindow", "left", "4", "[Terms]\r\nFirstTerm=22\r\nSecondTerm=33\r\n\r\n"
                                "[AppWindow]\r\nleft=4\r\n" },
    { "AppWindow", "top", "5", "[Terms]\r\nFirstTerm=22\r\nSecondTerm=33\r\n\r\n"
                               "[AppWindow]\r\nleft=4\r\ntop=5\r\n" },
    { "AppWindow", "width", "6", "[Terms]\r\nFirstTerm=22\r\nSecondTerm=33\r\n\r\n"
                                 "[AppWindow]\r\nleft=4\r\ntop=5\r\nwidth=6\r\n" },
    { "AppWindow", "height", "7", "[Terms]\r\nFirstTerm=22\r\nSecondTerm=33\r\n\r\n"
                                  "[AppWindow]\r\nleft=4\r\ntop=5\r\nwidth=6\r\nheight=7\r\n" },
};
// clang-format on
const std::set<std::string> reports { "EFOpenError: Unable to open file \"IniFileDemoIni.txt\"",
    "EFCreateError: Unable to create file \"IniFileDemoIni.txt\"",
    "EWriteError: Stream write error" };

// UnreadableDirectory: a directory this user may write and search but not read (mode 0300), where
// the probe runs as nobody when the test runs as root.
enum class Way { NewFile, InPlace, FirstSave, UnreadableDirectory };

const char *nameOf(Way way)
{
    switch (way) {
    case Way::NewFile:
        return "NewFileAndRename";
    case Way::UnreadableDirectory:
        return "UnreadableDirectory";
    case Way::InPlace:
        return "InPlace";
    case Way::FirstSave:
        return "FirstSave";
    }
    return "?";
}

// The directory as the way needs it: the old file, with a second link where it is written in
// place, or none at all.
void arrange(Way way)
{
    if (way == Way::FirstSave)
        return;
    writeBytes(stateFile, oldBytes);
    if (way == Way::InPlace)
        fs::create_hard_link(stateFile, "other-name.txt");
}

// The probe's save of the first `writes` of sixWrites through one INI object, under the shim.
std::vector<std::string> shimmed(Way way, std::vector<std::string> settings, std::size_t writes = 1)
{
    std::vector<std::string> probe { "write", stateFile };
    for (std::size_t i = 0; i < writes; ++i)
        probe.insert(probe.end(), { sixWrites[i].section, sixWrites[i].key, sixWrites[i].value });
    std::vector<std::string> args = underShim(settings, probe);
    if (way == Way::UnreadableDirectory && ::geteuid() == 0)
        args.insert(
            args.begin(), { "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups" });
    return args;
}

std::optional<std::string> stateBytes()
{
    if (!fs::exists(stateFile))
        return std::nullopt;
    return readBytes(stateFile);
}

struct FaultCase
{
    Way way;
    const char *fault;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << nameOf(c.way) << '/' << c.fault;
}

class FailEachCall : public testing::TestWithParam<FaultCase>
{
};

TEST_P(FailEachCall, LeavesOldOrNewAndReportsExactlyWhenOld)
{
    const FaultCase &c = GetParam();
    const bool retried = std::string(c.fault) == "EINTR" || std::string(c.fault) == "SHORT";
    const std::optional<std::string> old
        = c.way == Way::FirstSave ? std::nullopt : std::optional(oldBytes);
    int runs = 0;
    int reported = 0;
    int silent = 0;
    int neither = 0;
    int reportedNew = 0;
    for (long call = 1;; ++call) {
        ScratchDirectory dir;
        arrange(c.way);
        const std::string report = (dir.path() / "report").string();
        const test_files::ChildRun run = test_files::runChild(shimmed(c.way,
            { std::string("QEM274_FAULT=") + c.fault, "QEM274_FAULT_CALL=" + std::to_string(call),
                "QEM274_FAULT_REPORT=" + report }));
        std::istringstream counted(readBytes(report));
        fs::remove(report);
        long calls = 0;
        std::string failed;
        counted >> calls >> failed;
        if (call > calls)
            break; // every call has failed once
        ++runs;
        SCOPED_TRACE("call " + std::to_string(call) + " of " + std::to_string(calls) + ": " + failed
            + " fails with " + c.fault);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        const bool wasReported = run.out != "ok";
        if (wasReported) {
            EXPECT_EQ(reports.count(run.out), 1u) << run.out;
        }
        const std::optional<std::string> after = stateBytes();
        reported += wasReported;
        silent += !wasReported && after == old;
        reportedNew += wasReported && after == newBytes;
        neither += after != old && after != newBytes;
        EXPECT_TRUE(wasReported ? after == old : after == newBytes)
            << (wasReported ? run.out : "no report") << ", the file holds "
            << testing::PrintToString(after);
        if (retried) {
            EXPECT_FALSE(wasReported) << "a " << c.fault << " of " << failed << " is no failure";
        }
        if (c.way == Way::InPlace) {
            EXPECT_EQ(readBytes("other-name.txt"), after.value_or("")) << "the link was split";
        }
        // A temporary that a failed clean-up leaves goes with the next save.
        std::vector<std::string> names = namesIn(".");
        std::erase(names, "other-name.txt");
        if (names.size() > 1 || (names.size() == 1 && names[0] != stateFile)) {
            EXPECT_EQ(test_files::runAndRead(
                          { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", "3" }),
                "ok");
            names = namesIn(".");
            std::erase(names, "other-name.txt");
            EXPECT_EQ(names, std::vector<std::string> { stateFile }) << "left behind for good";
        }
    }
    std::cout << "[  faults  ] " << nameOf(c.way) << " x " << c.fault << ": " << runs << " runs, "
              << reported << " reported, " << silent << " silent, " << neither
              << " neither old nor new, " << reportedNew << " reported though new\n";
    // A save makes ten to twenty calls, one to three of them reads and writes.
    EXPECT_GE(runs, std::string(c.fault) == "SHORT" ? 1 : 8) << "too few calls for a save";
}

std::vector<FaultCase> allFaultCases()
{
    std::vector<FaultCase> cases;
    for (const Way way : { Way::NewFile, Way::InPlace, Way::FirstSave })
        for (const char *fault : { "EIO", "ENOSPC", "EDQUOT", "EINTR", "SHORT" })
            cases.push_back({ way, fault });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shim, FailEachCall, testing::ValuesIn(allFaultCases()),
    [](const testing::TestParamInfo<FaultCase> &row) {
        return std::string(nameOf(row.param.way)) + "_" + row.param.fault;
    });

// A file system without modes (FAT through FUSE) answers fchmod with ENOSYS: nothing to carry,
// so the save still replaces the file, longer text or not.
TEST(FaultShim, NoModesMeansNothingToCarry)
{
    ScratchDirectory dir;
    arrange(Way::NewFile);
    struct stat before = {};
    ASSERT_EQ(::stat(stateFile, &before), 0);
    const test_files::ChildRun run = test_files::runChild(shimmed(Way::NewFile,
        { "QEM274_FAULT=ENOSYS", "QEM274_FAULT_ONLY=fchmod", "QEM274_FAULT_CALL=1" }));
    EXPECT_EQ(run.out, "ok");
    EXPECT_EQ(readBytes(stateFile), newBytes);
    struct stat after = {};
    ASSERT_EQ(::stat(stateFile, &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
}

// ---------------------------------------------------------------------------------------------
// Power cut, in the manner of ALICE's and SQLite's crash tests: the shim records the calls of a
// save that change the disk, and every state that a power cut at any moment may leave is built
// and loaded with the program's reader. The model: a file's writes since its last fsync may be
// lost, from any point on, and the last one kept may be cut in half; the directory's changes
// (create, link, rename, unlink) since its last fsync may be lost, from any point on; the two
// are independent (a rename may reach the disk before the renamed file's data). What was synced
// stays; syncfs syncs everything.
//
// Against ext4 with data=ordered the model is wider than the disk, not narrower: the journal
// orders a rename's transaction after the data that the file's fsync wrote, and commits the
// rename together with the unlink of the file it replaced; blocks freed in a transaction are not
// given out again before it commits. So a power cut never brings back a name whose file's blocks
// went to a later write, and the replaced file may be closed, and freed, as soon as the rename is
// done: the case that once held replaced files open until a batched directory sync cannot happen
// on ext4. Each write now syncs its directory before it returns anyway.

struct DiskOp
{
    std::string kind;
    ino_t ino = 0;
    off_t offset = 0;
    std::string bytes; // a write's bytes
    std::string name; // a create's, link's or unlink's name, a rename's source
    std::string to; // a rename's target
};

std::string unhex(const std::string &text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<DiskOp> readTrace(const fs::path &path)
{
    std::vector<DiskOp> ops;
    std::istringstream lines(fs::exists(path) ? readBytes(path) : "");
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        DiskOp op;
        words >> op.kind;
        if (op.kind == "create" || op.kind == "link")
            words >> op.ino >> op.name;
        else if (op.kind == "tmpfile" || op.kind == "fsync")
            words >> op.ino;
        else if (op.kind == "write") {
            std::string hexBytes;
            words >> op.ino >> op.offset >> hexBytes;
            op.bytes = unhex(hexBytes);
        } else if (op.kind == "truncate")
            words >> op.ino >> op.offset;
        else if (op.kind == "rename")
            words >> op.name >> op.to;
        else if (op.kind == "unlink")
            words >> op.name;
        ops.push_back(op);
    }
    return ops;
}

bool isDirectoryOp(const DiskOp &op)
{
    return op.kind == "create" || op.kind == "link" || op.kind == "rename" || op.kind == "unlink";
}

bool isDataOp(const DiskOp &op)
{
    return op.kind == "write" || op.kind == "truncate";
}

void applyData(std::string &content, const DiskOp &op, bool cut)
{
    if (op.kind == "truncate") {
        content.resize(static_cast<std::size_t>(op.offset));
        return;
    }
    const std::string bytes = cut ? op.bytes.substr(0, op.bytes.size() / 2) : op.bytes;
    const auto at = static_cast<std::size_t>(op.offset);
    if (content.size() < at + bytes.size())
        content.resize(at + bytes.size());
    content.replace(at, bytes.size(), bytes);
}

void applyDirectory(std::map<std::string, ino_t> &names, const DiskOp &op)
{
    if (op.kind == "create" || op.kind == "link")
        names[op.name] = op.ino;
    else if (op.kind == "rename") {
        names[op.to] = names[op.name];
        names.erase(op.name);
    } else if (op.kind == "unlink")
        names.erase(op.name);
}

using Names = std::map<std::string, ino_t>;
using Contents = std::map<ino_t, std::string>;

// Every disk state a power cut just after the first `done` operations may leave.
std::vector<std::pair<Names, Contents>> crashStates(
    const Names &names, const Contents &contents, const std::vector<DiskOp> &ops, std::size_t done)
{
    // What is synced, and what came after.
    std::size_t directorySynced = 0;
    std::map<ino_t, std::size_t> fileSynced;
    std::size_t allSynced = 0; // syncfs: the whole file system
    for (std::size_t i = 0; i < done; ++i) {
        if (ops[i].kind == "dirsync" || ops[i].kind == "syncfs")
            directorySynced = i + 1;
        if (ops[i].kind == "syncfs")
            allSynced = i + 1;
        if (ops[i].kind == "fsync")
            fileSynced[ops[i].ino] = i + 1;
    }
    Names syncedNames = names;
    std::vector<const DiskOp *> pendingNames;
    for (std::size_t i = 0; i < done; ++i) {
        if (!isDirectoryOp(ops[i]))
            continue;
        if (i < directorySynced)
            applyDirectory(syncedNames, ops[i]);
        else
            pendingNames.push_back(&ops[i]);
    }
    Contents syncedContents = contents;
    std::map<ino_t, std::vector<const DiskOp *>> pendingData;
    for (std::size_t i = 0; i < done; ++i) {
        if (!isDataOp(ops[i]))
            continue;
        if (i < std::max(fileSynced[ops[i].ino], allSynced))
            applyData(syncedContents[ops[i].ino], ops[i], false);
        else
            pendingData[ops[i].ino].push_back(&ops[i]);
    }

    // Each file's kept prefix of writes (its last one whole or cut), and the directory's.
    std::vector<std::pair<Names, Contents>> states;
    std::vector<Contents> dataChoices { syncedContents };
    for (const auto &[ino, pending] : pendingData) {
        std::vector<Contents> more;
        for (const Contents &base : dataChoices) {
            std::string content = base.count(ino) != 0 ? base.at(ino) : std::string();
            more.push_back(base);
            for (const DiskOp *op : pending) {
                Contents cut = base;
                cut[ino] = content;
                applyData(cut[ino], *op, true);
                more.push_back(cut);
                applyData(content, *op, false);
                Contents whole = base;
                whole[ino] = content;
                more.push_back(whole);
            }
        }
        dataChoices = std::move(more);
    }
    for (std::size_t kept = 0; kept <= pendingNames.size(); ++kept) {
        Names atCut = syncedNames;
        for (std::size_t i = 0; i < kept; ++i)
            applyDirectory(atCut, *pendingNames[i]);
        for (const Contents &data : dataChoices)
            states.emplace_back(atCut, data);
    }
    return states;
}

// A save of one write, or of six through one INI object as the program's save makes them: each
// write syncs the directory after its rename, so a cut in the middle of a save keeps the writes
// before it and perhaps the one it cut, and each must name a complete file.
struct PowerCutCase
{
    Way way;
    std::size_t writes;
};

void PrintTo(const PowerCutCase &c, std::ostream *os)
{
    *os << nameOf(c.way) << '/' << c.writes;
}

class PowerCut : public testing::TestWithParam<PowerCutCase>
{
};

TEST_P(PowerCut, LeavesOldOrNewAndASavedFileOutlivesIt)
{
    const Way way = GetParam().way;
    const std::size_t writes = GetParam().writes;
    ScratchDirectory dir;
    fs::create_directory("save");
    fs::current_path("save");
    arrange(way);
    Names names;
    Contents contents;
    for (const std::string &name : namesIn(".")) {
        struct stat st = {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        names[name] = st.st_ino;
        contents[st.st_ino] = readBytes(name);
    }
    const fs::path trace = dir.path() / "trace";
    if (way == Way::UnreadableDirectory) {
        writeBytes(trace, "");
        fs::permissions(trace, fs::perms::all);
        fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
        const passwd *nobody = ::getpwnam("nobody");
        if (::geteuid() == 0
            && (nobody == nullptr || ::chown(".", nobody->pw_uid, nobody->pw_gid) != 0
                || ::chown(stateFile, nobody->pw_uid, nobody->pw_gid) != 0))
            GTEST_SKIP() << "running as root, and there is no user nobody to save as";
        fs::permissions(".", fs::perms::owner_write | fs::perms::owner_exec);
    }
    const test_files::ChildRun run
        = test_files::runChild(shimmed(way, { "QEM274_TRACE=" + trace.string() }, writes));
    ASSERT_EQ(run.out, "ok");
    const std::string &saved = sixWrites[writes - 1].after;
    ASSERT_EQ(readBytes(stateFile), saved);
    const std::vector<DiskOp> ops = readTrace(trace);
    ASSERT_FALSE(ops.empty());
    fs::current_path(dir.path());

    int states = 0;
    int mixed = 0;
    int earlier = 0;
    for (std::size_t done = 0; done <= ops.size(); ++done) {
        for (const auto &[atCut, data] : crashStates(names, contents, ops, done)) {
            ++states;
            fs::remove_all("replay");
            fs::create_directory("replay");
            for (const auto &[name, ino] : atCut)
                writeBytes(fs::path("replay") / name, data.count(ino) != 0 ? data.at(ino) : "");
            fs::current_path("replay");
            const std::optional<std::string> loaded = ini_file::readFileIfPresent(stateFile);
            fs::current_path(dir.path());
            const bool isNew = loaded == saved;
            const bool isOld
                = way == Way::FirstSave ? loaded.value_or("").empty() : loaded == oldBytes;
            // New, of one of the save's writes: each leaves a complete state.
            bool isOneWrite = false;
            for (std::size_t i = 0; i < writes; ++i)
                isOneWrite = isOneWrite || loaded == sixWrites[i].after;
            mixed += !isOld && !isOneWrite;
            earlier += isOneWrite && !isNew;
            // In place, the old bytes are overwritten where they lie; only a save that returned
            // is promised (below).
            if (way != Way::InPlace) {
                EXPECT_TRUE(isOld || isOneWrite)
                    << "cut after " << done << " of " << ops.size()
                    << " operations: " << testing::PrintToString(loaded);
            }
            if (done == ops.size()) {
                EXPECT_TRUE(isNew) << "a save that returned is lost to a power cut: "
                                   << testing::PrintToString(loaded);
            }
        }
    }
    std::cout << "[ powercut ] " << nameOf(way) << " x " << writes << ": " << ops.size()
              << " operations, "
              << std::count_if(ops.begin(), ops.end(),
                     [](const DiskOp &op) { return op.kind == "dirsync" || op.kind == "syncfs"; })
              << " directory syncs, " << states << " states, " << earlier
              << " of an earlier write, " << mixed << " neither old nor of a write\n";
}

std::vector<PowerCutCase> allPowerCutCases()
{
    std::vector<PowerCutCase> cases;
    for (const std::size_t writes : { std::size_t { 1 }, sixWrites.size() })
        for (const Way way :
            { Way::NewFile, Way::InPlace, Way::FirstSave, Way::UnreadableDirectory })
            cases.push_back({ way, writes });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shim, PowerCut, testing::ValuesIn(allPowerCutCases()),
    [](const testing::TestParamInfo<PowerCutCase> &row) {
        return std::string(nameOf(row.param.way))
            + (row.param.writes == 1 ? "" : "_" + std::to_string(row.param.writes) + "Writes");
    });

// ---------------------------------------------------------------------------------------------
// Saves that meet: one instance stalls in the middle of a write (the shim's stall seam: a debugger,
// Ctrl-Z, a frozen cgroup or a slow disk would do the same) while a second saves the same file and
// a reader loads it all the while. The second waits for the first's turn, or reports where it
// lasts longer than a save may take; nothing tears the file, and no write goes into a file that
// no longer has the name (the shim counts such writes).

bool running(pid_t pid)
{
    siginfo_t info {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
        && info.si_pid == 0;
}

long orphanWrites(const fs::path &report)
{
    return fs::exists(report) ? std::stol(readBytes(report)) : -1;
}

struct StallCase
{
    const char *name;
    bool inPlace;
    const char *stall; // QEM274_STALL of the first instance
    std::string second; // what the second instance's save reports
};

void PrintTo(const StallCase &c, std::ostream *os)
{
    *os << c.name;
}

class StalledSave : public testing::TestWithParam<StallCase>
{
};

TEST_P(StalledSave, NeitherTearsTheFileNorLosesAWrite)
{
    const StallCase &c = GetParam();
    ScratchDirectory dir;
    fs::create_directory("save");
    fs::current_path("save");
    const std::string old = "[Terms]\r\nFirstTerm=0\r\n";
    const std::string first = "[Terms]\r\nFirstTerm=1\r\n";
    const std::string second = "[Terms]\r\nFirstTerm=22222222\r\n"; // longer: a cut shows
    writeBytes(stateFile, old);
    if (c.inPlace)
        fs::create_hard_link(stateFile, "other-name.txt");
    const fs::path mark = dir.path() / "stalled";
    const test_files::StartedChild stalled = test_files::startChild(
        underShim({ std::string("QEM274_STALL=") + c.stall, "QEM274_STALL_MARK=" + mark.string(),
                      "QEM274_ORPHANS=" + (dir.path() / "orphans1").string() },
            { "write", stateFile, "Terms", "FirstTerm", "1" }));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(mark) && running(stalled.pid) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(mark)) << "the first save never reached its stall";
    const test_files::StartedChild other = test_files::startChild(
        underShim({ "QEM274_ORPHANS=" + (dir.path() / "orphans2").string() },
            { "write", stateFile, "Terms", "FirstTerm", "22222222" }));

    int snapshots = 0;
    int torn = 0;
    int refused = 0;
    while (running(stalled.pid) || running(other.pid)) {
        try {
            const std::string bytes = ini_file::readFileIfPresent(stateFile).value_or("");
            ++snapshots;
            if (bytes != old && bytes != first && bytes != second && ++torn == 1)
                ADD_FAILURE() << "torn: " << testing::PrintToString(bytes);
        } catch (const EFOpenError &) {
            ++refused; // an in-place write held longer than a load waits
        }
    }
    EXPECT_EQ(test_files::finishChild(stalled).out, "ok");
    EXPECT_EQ(test_files::finishChild(other).out, c.second);
    const std::string after = readBytes(stateFile);
    EXPECT_TRUE(after == first || after == second) << testing::PrintToString(after);
    EXPECT_EQ(orphanWrites(dir.path() / "orphans1"), 0) << "a write went where no name leads";
    EXPECT_EQ(orphanWrites(dir.path() / "orphans2"), 0) << "a write went where no name leads";
    std::vector<std::string> names = namesIn(".");
    std::erase(names, "other-name.txt");
    EXPECT_EQ(names, std::vector<std::string> { stateFile });
    std::cout << "[  stall   ] " << c.name << ": " << snapshots << " snapshots, " << torn
              << " torn, " << refused << " loads refused\n";
}

const std::string createFailed = "EFCreateError: Unable to create file \"IniFileDemoIni.txt\"";
// clang-format off
INSTANTIATE_TEST_SUITE_P(Shim, StalledSave, testing::Values(
        // Stalled for 4.5 s just before its rename: past the old two-second rule for the other's load
    // and its write, which let the other take a fixed temporary name.
    StallCase{"RenameStalled",            false, "renameat:1:4500", "ok"},
    // Stalled for 3 s between its write in place and the cut to its length.
    StallCase{"InPlaceStalled",           true,  "ftruncate:1:3000", "ok"},
    // Stalled for 7 s, longer than a save waits: the second reports, and the file is the first's.
    StallCase{"RenameStalledPastTheWait", false, "renameat:1:7000", createFailed}),
    [](const testing::TestParamInfo<StallCase> &row) { return std::string(row.param.name); });
// clang-format on

// Ten instances saving the same file over and over: every write reaches the name (the shim counts
// those that go into a file that no longer has it), and the file is one complete state.
TEST(FaultShim, TenInstancesSavingEachWriteReachesTheName)
{
    // On a tmpfs where there is one: the count does not depend on the disk, the time does.
    ScratchDirectory dir(
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    fs::create_directory("save");
    fs::current_path("save");
    writeBytes(stateFile, "[Terms]\r\nFirstTerm=0\r\n");
    std::vector<test_files::StartedChild> savers;
    for (int i = 0; i < 10; ++i)
        savers.push_back(test_files::startChild(underShim(
            { "QEM274_ORPHANS=" + (dir.path() / ("orphans" + std::to_string(i))).string() },
            { "saveloop", stateFile, "100" })));
    long orphans = 0;
    for (std::size_t i = 0; i < savers.size(); ++i) {
        EXPECT_EQ(test_files::finishChild(savers[i]).out, "ok");
        orphans += std::max(0L, orphanWrites(dir.path() / ("orphans" + std::to_string(i))));
        EXPECT_GE(orphanWrites(dir.path() / ("orphans" + std::to_string(i))), 0);
    }
    std::cout << "[  10 x    ] 6000 writes, " << orphans << " into a file without a name\n";
    EXPECT_EQ(orphans, 0);
    const TIniFile ini(stateFile);
    const std::string round = ini.ReadString("Terms", "FirstTerm", "");
    EXPECT_EQ(readBytes(stateFile),
        "[Terms]\r\nFirstTerm=" + round + "\r\nSecondTerm=" + round + "\r\n\r\n[AppWindow]\r\nleft="
            + round + "\r\ntop=" + round + "\r\nwidth=" + round + "\r\nheight=" + round + "\r\n");
    EXPECT_EQ(namesIn("."), std::vector<std::string> { stateFile });
}

// A first save watched as it happens: the name appears with the complete file, never empty, also
// where the save stalls between making its file and syncing it.
TEST(FaultShim, FirstSaveShowsTheNameOnlyComplete)
{
    ScratchDirectory dir;
    fs::create_directory("save");
    fs::current_path("save");
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const test_files::AtScopeEnd closeWatch([watch] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO), 0);
    const test_files::StartedChild saver
        = test_files::startChild(shimmed(Way::FirstSave, { "QEM274_STALL=fsync:1:300" }, 6));
    std::optional<std::string> firstSeen;
    alignas(inotify_event) char events[4096];
    pollfd ready { watch, POLLIN, 0 };
    while (!firstSeen && ::poll(&ready, 1, 10000) == 1) {
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got && !firstSeen;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->len > 0 && std::string(event->name) == stateFile)
                firstSeen = stateBytes();
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    EXPECT_EQ(test_files::finishChild(saver).out, "ok");
    ASSERT_TRUE(firstSeen) << "the name never appeared";
    EXPECT_TRUE(std::any_of(sixWrites.begin(), sixWrites.end(),
        [&](const SaveWrite &w) { return *firstSeen == w.after; }))
        << "the name first showed " << testing::PrintToString(firstSeen);
    EXPECT_EQ(readBytes(stateFile), sixWrites.back().after);
}

} // namespace
