// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "shell/object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QWidget;
class TForm;

namespace shell {
enum class DialogAnswer; // shell/error_dialog.h
}

// The application object: title, main window, message loop and the reporting of failures. The
// forms stand above it: they own what makes them forms, and it holds them only as objects it
// frees (CreateForm, in shell/forms.h, hands them over).
class TApplication : public TObject
{
public:
    // Stands in for the error dialog: gets the title and the text, returns the answer.
    using ErrorDialogFunction
        = std::function<shell::DialogAnswer(const std::string &title, const std::string &text)>;
    // Ends the program with the exit code; the real one never returns.
    using HaltFunction = std::function<void(int exitCode)>;

    bool Scaled = false;
    bool ShowMainForm = true;
    bool Terminated = false;
    bool AppInitialized = false;
    bool AppNoExceptionMessages = false;

    // Brings up the windowing system and gives every window the application icon from the
    // resource MAINICON.
    void Initialize();
    template <typename Form> void CreateForm(Form *&reference);
    void Run();
    void Terminate();

    // The title; while none is set, the executable's name without directory and extension.
    std::string Title() const;
    void SetTitle(std::string title);
    TForm *MainForm() const { return m_mainForm; }

    // Reports the exception being handled; call it only from inside a catch block. Never throws:
    // when the report cannot be built, a fixed text stands in. The single entry point of the
    // reporting: every catch of the shell ends here.
    void HandleException(TObject *sender) noexcept;
    void ShowException(const std::exception &error);

    // Ends the program at once: no close handler runs, nothing is freed or saved.
    void Halt(int exitCode);
    bool Halted() const { return m_halted; }
    bool ReportOpen() const noexcept { return m_reportDepth != ReportDepth::Idle; }

    // Seams for tests: replace the dialog and the halt; an empty function restores the real one.
    void SetErrorDialog(ErrorDialogFunction dialog) { m_dialog = std::move(dialog); }
    void SetHalt(HaltFunction halt) { m_halt = std::move(halt); }
    // Frees every window and forgets the title, the main window and the report state, keeping
    // the windowing layer. For tests that create the main window more than once.
    void ResetForTest();
    // Frees the windows, newest first, then the windowing layer. No close handler runs.
    void Shutdown();

    // The entry's command line, for the windowing layer (the program reads no arguments).
    void SetProgramName(const char *argv0);

    // The most recently activated window; a form is activated only when it is not the record.
    TForm *ActiveFormRecord() const { return m_activeRecord; }
    void SetActiveFormRecord(TForm *form) { m_activeRecord = form; }

private:
    // How far the reporting of failures has got.
    enum class ReportDepth {
        Idle, // no report open
        Open, // a report is on screen
        Ending, // a failure arrived while a report was open: the program ends at once
    };

    void adopt(std::unique_ptr<TObject> form, TForm *asForm, QWidget &window);
    void freeForms() noexcept;
    void showReport(const std::string &text);
    shell::DialogAnswer showErrorDialog(const std::string &title, const std::string &text);

    std::unique_ptr<QApplication> m_qApplication;
    std::vector<std::unique_ptr<TObject>> m_forms;
    TForm *m_mainForm = nullptr;
    QWidget *m_mainWindow = nullptr;
    TForm *m_activeRecord = nullptr;
    std::string m_title;
    std::string m_programName = "qem274";
    ReportDepth m_reportDepth = ReportDepth::Idle;
    bool m_halted = false;
    ErrorDialogFunction m_dialog;
    HaltFunction m_halt;
};

extern TApplication *const Application;

namespace shell {

// The process around a program entry: runs it inside the last catch point, shuts the
// application object down and ends the process with 0, or with exitCannotStart
// (shell/platform.h) when a failure escaped the entry.
[[noreturn]] void RunProgram(int argc, char **argv, void (*entry)());

} // namespace shell
