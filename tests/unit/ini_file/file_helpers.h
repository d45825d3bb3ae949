// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_files {

inline std::string readBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void writeBytes(const std::filesystem::path &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string fixture(std::string_view name)
{
    return readBytes(std::filesystem::path(QEM274_FIXTURE_DIR) / name);
}

// A fresh directory that is also the working directory while it lives, so the state file name
// is used exactly as the program uses it: relative, without a directory part.
class ScratchDirectory
{
public:
    ScratchDirectory()
        : m_previous(std::filesystem::current_path())
    {
        std::string name
            = (std::filesystem::temp_directory_path() / "ini_file_test.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = name;
        std::filesystem::current_path(m_path);
    }
    ~ScratchDirectory()
    {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::permissions(
            m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        // Tests take permissions away; give them back so the tree can be removed.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(m_path, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

inline std::vector<std::string> namesIn(const std::filesystem::path &directory)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ChildRun
{
    int status = -1; // as waitpid gives it
    std::string out;
};

// Runs args[0] (looked up on PATH when it has no slash) with the rest as its arguments, in the
// working directory, under a file size limit if one is given; returns its status and output.
inline ChildRun runChild(std::vector<std::string> args, rlim_t sizeLimit = RLIM_INFINITY)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return { -1, "pipe failed" };
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return { -1, "fork failed" };
    }
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const rlimit limit { sizeLimit, sizeLimit };
        if (sizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}

// What the program printed; an exit other than 0 is appended to the text, so it fails a compare.
inline std::string runAndRead(std::vector<std::string> args)
{
    ChildRun run = runChild(std::move(args));
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        run.out += " [probe exit status " + std::to_string(run.status) + "]";
    return run.out;
}

} // namespace test_files
