// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/platform.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace shell {

namespace {

// While the windowing layer comes up, the toolkit's messages are held back: if it cannot come up
// it ends the process with a fatal message, and the user gets one line that says why instead.
std::string startupMessages;
std::string startingProgram;

void startupMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const std::string text = message.toLocal8Bit().toStdString();
    if (type != QtFatalMsg) {
        if (startupMessages.empty())
            startupMessages = text;
        return;
    }
    std::string reason = startupMessages.empty() ? text : startupMessages;
    if (const auto end = reason.find('\n'); end != std::string::npos)
        reason.resize(end);
    std::fprintf(stderr, "%s: cannot start the window system: %s\n", startingProgram.c_str(),
        reason.c_str());
    EndAtOnce(exitCannotStart);
}

void prepareWindowingEnvironment()
{
    // Layout and geometry are in device pixels, scaled once by the program itself; the toolkit's
    // own scaling would scale a second time.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    qunsetenv("QT_USE_PHYSICAL_DPI");
    // Ending the desktop session must not run the close path, so the program never joins one.
    qunsetenv("SESSION_MANAGER");
    // A Wayland compositor lets no client place its own window. Where the session also offers
    // X11, the window goes there, so that the stored position can be applied.
    // Should that X server be gone, a Wayland session still gets the window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "xcb;wayland");
}

int qtArgc = 1;
char *qtArgv[] = { nullptr, nullptr };

// While the toolkit runs, its farewell before it ends the process on a lost window system becomes
// the program's own line, written at once: the toolkit may end the process without exit()
// (Wayland's does). Every other message goes out as it comes.
bool windowingUp = false;
bool lossReported = false;
QtMessageHandler toolkitMessageHandler = nullptr;

std::mutex lossLine;

// Two of the toolkit's threads may find the loss at once, and each ends the process right after
// its farewell: the second waits here until the first has written the line.
void reportLoss(const char *reason)
{
    const std::lock_guard<std::mutex> lock(lossLine);
    if (lossReported)
        return;
    std::fprintf(stderr, "%s: lost the window system: %s\n", startingProgram.c_str(), reason);
    std::fflush(stderr);
    lossReported = true;
}

void runningMessageHandler(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (windowingUp
        && (message.startsWith(QLatin1String("The X11 connection broke"))
            || message.startsWith(QLatin1String("The Wayland connection broke")))) {
        reportLoss(message.toLocal8Bit().constData());
        return;
    }
    toolkitMessageHandler(type, context, message);
}

void endedByToolkit()
{
    if (!windowingUp)
        return;
    reportLoss("the toolkit ended the program");
    EndAtOnce(exitWindowSystemLost);
}

} // namespace

// Writes the coverage counters; linked in by an instrumented build only.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is gcov's
extern "C" void __gcov_dump() __attribute__((weak));

void EndAtOnce(int exitCode) noexcept
{
    std::fflush(nullptr);
    if (__gcov_dump)
        __gcov_dump();
    std::_Exit(exitCode);
}

std::unique_ptr<QApplication> StartWindowing(
    const std::string &programName, ToolkitFactory makeToolkit)
{
    prepareWindowingEnvironment();
    startingProgram = programName;
    qtArgv[0] = startingProgram.data(); // the program reads no arguments, so the toolkit sees none
    startupMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(startupMessageHandler);
    auto application = makeToolkit(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    if (!startupMessages.empty())
        std::fprintf(stderr, "%s\n", startupMessages.c_str());

    // Registered after every static object of the program, so it runs before their destructors.
    static const bool registered = std::atexit(endedByToolkit) == 0;
    windowingUp = registered;
    lossReported = false;
    toolkitMessageHandler = qInstallMessageHandler(runningMessageHandler);
    return application;
}

void StopWindowing(std::unique_ptr<QApplication> &application) noexcept
{
    windowingUp = false;
    qInstallMessageHandler(std::exchange(toolkitMessageHandler, nullptr)); // null: the default
    application.reset();
}

} // namespace shell
