// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// What loading a state file costs in memory does not depend on the shape of its lines: the probe
// reads and saves such a file inside an address space that leaves room for the file's buffer and
// little more.
#include "file_helpers.h"
#include "state_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using test_files::readBytes;
using test_files::ScratchDirectory;
using test_files::stateFile;
using test_files::writeBytes;

namespace {

// Runs the probe in the working directory and returns what it printed.
std::string runProbe(std::vector<std::string> args)
{
    args.insert(args.begin(), QEM274_INI_PROBE);
    return test_files::runAndRead(std::move(args));
}

TEST(MemoryLimit, BlankLineFloodThenTermsLoadsAndSaves)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space up front, so the "
                    "address space cannot be limited";
#endif
    ScratchDirectory dir;
    constexpr std::size_t lineFeeds = std::size_t { 64 } << 20;
    {
        std::string text(lineFeeds, '\n');
        text += "[Terms]\r\nFirstTerm=5\r\nSecondTerm=6\r\n";
        writeBytes(stateFile, text);
    }
    // 96 MiB: the file's 64 MiB and room for the program around it, but no second buffer of the
    // file's size and nothing per line (a record of 8 bytes per line alone would be 512 MiB).
    EXPECT_EQ(runProbe({ "limit", "96", "write", stateFile, "Terms", "FirstTerm", "2" }), "ok");
    const std::string saved = readBytes(stateFile);
    // Not compared with EXPECT_EQ: a failure would print all the line feeds.
    EXPECT_TRUE(saved == "[Terms]\r\nFirstTerm=2\r\nSecondTerm=6\r\n")
        << saved.size() << " bytes, ending in "
        << testing::PrintToString(
               saved.substr(saved.size() - std::min<std::size_t>(saved.size(), 40)));
}

} // namespace
