// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_files {

// Runs an action at the end of the scope, whatever the outcome: the tests' clean-ups.
class AtScopeEnd
{
public:
    explicit AtScopeEnd(std::function<void()> action)
        : m_action(std::move(action))
    { }
    ~AtScopeEnd() { m_action(); }
    AtScopeEnd(const AtScopeEnd &) = delete;
    AtScopeEnd &operator=(const AtScopeEnd &) = delete;

private:
    std::function<void()> m_action;
};

// A process beside the test, killed at the end of the scope: body runs in the child and calls
// ready() once its set-up is done (a lock taken, a watch added); started() tells whether it did.
// The child ends with _exit(1) where its set-up fails, and holds on (pause()) if body returns.
class BackgroundChild
{
public:
    explicit BackgroundChild(const std::function<void(const std::function<bool()> &ready)> &body)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            body([&] { return ::write(ready[1], "r", 1) == 1; });
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        m_started = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~BackgroundChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    BackgroundChild(const BackgroundChild &) = delete;
    BackgroundChild &operator=(const BackgroundChild &) = delete;

    bool started() const { return m_started; }

private:
    pid_t m_pid = -1;
    bool m_started = false;
};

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
    explicit ScratchDirectory(
        const std::filesystem::path &base = std::filesystem::temp_directory_path())
        : m_previous(std::filesystem::current_path())
    {
        std::string name = (base / "ini_file_test.XXXXXX").string();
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

// A child that runs and is not yet waited for: its process and the read end of its output.
struct StartedChild
{
    pid_t pid = -1;
    int out = -1;
};

// Starts args[0] (looked up on PATH when it has no slash) with the rest as its arguments, in the
// working directory, under a file size limit if one is given.
inline StartedChild startChild(std::vector<std::string> args, rlim_t sizeLimit = RLIM_INFINITY)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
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
    return { child, out[0] };
}

// Waits for the child's output and end; its status and what it printed.
inline ChildRun finishChild(StartedChild started)
{
    if (started.pid < 0)
        return { -1, "the child could not be started" };
    ChildRun run;
    char buffer[4096];
    for (ssize_t got; (got = ::read(started.out, buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(started.out);
    ::waitpid(started.pid, &run.status, 0);
    return run;
}

// Runs args[0] as startChild starts it, to its end.
inline ChildRun runChild(std::vector<std::string> args, rlim_t sizeLimit = RLIM_INFINITY)
{
    return finishChild(startChild(std::move(args), sizeLimit));
}

// What the program printed; an exit other than 0 is appended to the text, so it fails a compare.
inline std::string runAndRead(std::vector<std::string> args)
{
    ChildRun run = runChild(std::move(args));
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        run.out += " [probe exit status " + std::to_string(run.status) + "]";
    return run.out;
}

// The probe with these arguments, under the fault shim (fault_shim.cpp) with these settings.
inline std::vector<std::string> underShim(
    const std::vector<std::string> &settings, const std::vector<std::string> &probeArguments)
{
    std::vector<std::string> args { "env", std::string("LD_PRELOAD=") + QEM274_FAULT_SHIM };
    // The sanitiser wants to come first; the shim is built without it and passes calls on.
    const char *asan = std::getenv("ASAN_OPTIONS");
    args.push_back(
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    args.insert(args.end(), settings.begin(), settings.end());
    args.emplace_back(QEM274_INI_PROBE);
    args.insert(args.end(), probeArguments.begin(), probeArguments.end());
    return args;
}

} // namespace test_files
