// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// Runs one INI operation in a process of its own, so tests can run it as another user (root
// ignores file modes), kill it in the middle of a save, or hold it to a memory limit. Prints
// "ok" or "<error class>: <message>".
#include "ini_file/ini_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>

namespace {

int usage()
{
    std::fputs("usage: ini_file_probe [limit MIB] [nofile N] open FILE | "
               "write FILE (SECTION KEY VALUE)... | saveloop FILE [SAVES]\n"
               "  limit: the address space may grow by MIB mebibytes from here on\n"
               "  nofile: N more descriptors may be opened than are open now\n",
        stderr);
    return 2;
}

// The program's save, over and over (or as many times as given): each round writes a number above
// every value in the file into all six values, in the program's order, so any file left behind
// must hold a run of new values then old ones, also where another instance saves the same file
// meanwhile.
void saveOverAndOver(const std::string &file, long saves)
{
    for (long save = 0; saves <= 0 || save < saves; ++save) {
        TIniFile ini(file);
        const std::int32_t round = ini.ReadInteger("Terms", "FirstTerm", 0) + 1;
        ini.WriteInteger("Terms", "FirstTerm", round);
        ini.WriteInteger("Terms", "SecondTerm", round);
        ini.WriteInteger("AppWindow", "left", round);
        ini.WriteInteger("AppWindow", "top", round);
        ini.WriteInteger("AppWindow", "width", round);
        ini.WriteInteger("AppWindow", "height", round);
    }
}

// Caps the address space at what the process holds now plus mebibytes.
bool limitGrowth(const char *mebibytes)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    long heldKiB = -1;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            heldKiB = std::atol(line.c_str() + std::strlen("VmSize:"));
    }
    const long growth = std::atol(mebibytes);
    if (heldKiB < 0 || growth <= 0)
        return false;
    const rlimit limit { static_cast<rlim_t>(heldKiB + growth * 1024) * 1024,
        static_cast<rlim_t>(heldKiB + growth * 1024) * 1024 };
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Lets exactly more further descriptors be opened: the limit is the lowest free number plus more,
// where the numbers up to it are free.
bool limitDescriptors(const char *more)
{
    int lowest = 0;
    while (::fcntl(lowest, F_GETFD) != -1)
        ++lowest;
    const int limit = lowest + std::atoi(more);
    for (int fd = lowest; fd < limit; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            return false;
    }
    const rlimit descriptors { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
    return std::atoi(more) > 0 && ::setrlimit(RLIMIT_NOFILE, &descriptors) == 0;
}

// The fault shim, where it is preloaded, counts and fails only the calls of the operation.
void callShim(const char *name)
{
    if (void *function = ::dlsym(RTLD_DEFAULT, name))
        reinterpret_cast<void (*)()>(function)();
}

struct ShimArmed
{
    ShimArmed() { callShim("qem274_fault_arm"); }
    ~ShimArmed() { callShim("qem274_fault_disarm"); }
    ShimArmed(const ShimArmed &) = delete;
    ShimArmed &operator=(const ShimArmed &) = delete;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 && std::string_view(argv[1]) == "limit") {
        if (!limitGrowth(argv[2]))
            return usage();
        argc -= 2;
        argv += 2;
    }
    if (argc > 3 && std::string_view(argv[1]) == "nofile") {
        if (!limitDescriptors(argv[2]))
            return usage();
        argc -= 2;
        argv += 2;
    }
    if (argc < 3)
        return usage();
    const std::string_view command = argv[1];
    const std::string file = argv[2];
    try {
        const ShimArmed armed;
        if (command == "open" && argc == 3) {
            const TIniFile ini(file);
        } else if (command == "write" && argc >= 6 && (argc - 3) % 3 == 0) {
            // One INI object, its writes in order, as a save makes them.
            TIniFile ini(file);
            for (int i = 3; i < argc; i += 3)
                ini.WriteString(argv[i], argv[i + 1], argv[i + 2]);
        } else if (command == "saveloop" && (argc == 3 || argc == 4)) {
            saveOverAndOver(file, argc == 4 ? std::atol(argv[3]) : 0);
        } else {
            return usage();
        }
        std::fputs("ok", stdout);
    } catch (const EFOpenError &e) {
        std::printf("EFOpenError: %s", e.what());
    } catch (const EFCreateError &e) {
        std::printf("EFCreateError: %s", e.what());
    } catch (const EWriteError &e) {
        std::printf("EWriteError: %s", e.what());
    } catch (const std::exception &e) {
        std::printf("other: %s", e.what());
    }
    return 0;
}
