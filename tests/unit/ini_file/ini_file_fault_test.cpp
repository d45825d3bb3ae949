// Every call of a save failed in turn, through the fault shim preloaded into the probe, over the
// four ways a save writes: a report exactly when the file is old, never anything but old or new.
// And the same save replayed as a power cut may leave it.
#include "file_helpers.h"
#include "ini_file/file_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using test_files::namesIn;
using test_files::readBytes;
using test_files::ScratchDirectory;
using test_files::writeBytes;

namespace {

constexpr const char *stateFile = "IniFileDemoIni.txt";
const std::string oldBytes = "[Terms]\r\nFirstTerm=1\r\n";
const std::string newBytes = "[Terms]\r\nFirstTerm=22\r\n";
const std::set<std::string> reports { "EFOpenError: Unable to open file \"IniFileDemoIni.txt\"",
    "EFCreateError: Unable to create file \"IniFileDemoIni.txt\"",
    "EWriteError: Stream write error" };

enum class Way { NewFile, NamedTemporary, InPlace, FirstSave };

const char *nameOf(Way way)
{
    switch (way) {
    case Way::NewFile:
        return "NewFileAndRename";
    case Way::NamedTemporary:
        return "NamedTemporary";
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

std::vector<std::string> shimmed(Way way, std::vector<std::string> settings)
{
    std::vector<std::string> args { "env", std::string("LD_PRELOAD=") + QEM274_FAULT_SHIM };
    // The sanitiser wants to come first; the shim is built without it and passes calls on.
    const char *asan = std::getenv("ASAN_OPTIONS");
    args.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "")
        + ":verify_asan_link_order=0");
    if (way == Way::NamedTemporary)
        settings.emplace_back("QEM274_NO_TMPFILE=1");
    args.insert(args.end(), settings.begin(), settings.end());
    for (const char *arg : { QEM274_INI_PROBE, "write", stateFile, "Terms", "FirstTerm", "22" })
        args.emplace_back(arg);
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
        const test_files::ChildRun run = test_files::runChild(
            shimmed(c.way, { std::string("QEM274_FAULT=") + c.fault,
                               "QEM274_FAULT_CALL=" + std::to_string(call),
                               "QEM274_FAULT_REPORT=" + report }));
        std::istringstream counted(readBytes(report));
        fs::remove(report);
        long calls = 0;
        std::string failed;
        counted >> calls >> failed;
        if (call > calls)
            break; // every call has failed once
        ++runs;
        SCOPED_TRACE("call " + std::to_string(call) + " of " + std::to_string(calls) + ": "
            + failed + " fails with " + c.fault);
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
    // A save makes some twenty calls, two or three of them reads and writes.
    EXPECT_GE(runs, std::string(c.fault) == "SHORT" ? 1 : 10) << "too few calls for a save";
}

std::vector<FaultCase> allFaultCases()
{
    std::vector<FaultCase> cases;
    for (const Way way : { Way::NewFile, Way::NamedTemporary, Way::InPlace, Way::FirstSave })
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
    struct stat before
    {
    };
    ASSERT_EQ(::stat(stateFile, &before), 0);
    const test_files::ChildRun run = test_files::runChild(shimmed(Way::NewFile,
        { "QEM274_FAULT=ENOSYS", "QEM274_FAULT_ONLY=fchmod", "QEM274_FAULT_CALL=1" }));
    EXPECT_EQ(run.out, "ok");
    EXPECT_EQ(readBytes(stateFile), newBytes);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(stateFile, &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
}

} // namespace
