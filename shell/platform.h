// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// The process and its windowing platform: the platform's choice and start, and the one way the
// process ends (EndAtOnce), the normal end after the shutdown included (shell::RunProgram).

#include <memory>
#include <string>

class QApplication;

namespace shell {

// The exit code when the program cannot start: no windowing layer, or no main window.
inline constexpr int exitCannotStart = 217;
// The exit code when the window system goes away while the program runs (the X server ends, the
// Wayland compositor dies). Not exitCannotStart: the program did run and its unsaved state is
// lost, which a caller may want to tell apart from never having started at all.
inline constexpr int exitWindowSystemLost = 1;

// Makes the toolkit's application object (the application's own class).
using ToolkitFactory = std::unique_ptr<QApplication> (*)(int &argc, char **argv);

// Chooses the windowing platform and brings the toolkit up. When that fails the process ends
// with exitCannotStart and one line on standard error that starts with the program name.
//
// From then until StopWindowing, a toolkit that ends the process because it lost the window
// system (it calls exit()) ends it with exitWindowSystemLost and one line on standard error, at
// once: no destructor runs, so nothing is saved and no window is freed under a toolkit that
// has torn down half of itself.
std::unique_ptr<QApplication> StartWindowing(
    const std::string &programName, ToolkitFactory makeToolkit);

// Frees the toolkit; an exit() after it is the program's own.
void StopWindowing(std::unique_ptr<QApplication> &application) noexcept;

// Ends the process at once with the exit code: no destructor runs and nothing is freed, as the
// toolkit cannot shut down from inside one of its handlers. Written output is flushed first, and
// so are the coverage counters of an instrumented build, which gcov writes only at exit().
[[noreturn]] void EndAtOnce(int exitCode) noexcept;

} // namespace shell
