// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// The process and its windowing platform: the start-up around the program entry, the platform's
// choice and start, and every way the process ends.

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

// Chooses the windowing platform and brings the toolkit up. When that fails the process ends
// with exitCannotStart and one line on standard error that starts with the program name.
//
// From then until StopWindowing, a toolkit that ends the process because it lost the window
// system (it calls exit()) ends it with exitWindowSystemLost and one line on standard error, at
// once: no destructor runs, so nothing is saved and no window is freed under a toolkit that
// has torn down half of itself.
std::unique_ptr<QApplication> StartWindowing(const std::string &programName);

// Frees the toolkit; an exit() after it is the program's own.
void StopWindowing(std::unique_ptr<QApplication> &application) noexcept;

// The start-up around a program entry: runs it inside the last catch point, shuts the
// application object down, and ends the process with exit code 0, or exitCannotStart when a
// failure escaped the entry.
[[noreturn]] void RunProgram(int argc, char **argv, void (*entry)());

} // namespace shell
