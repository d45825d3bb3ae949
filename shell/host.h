// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// The application object as the forms and controls see it: they reach it only through Host, which
// it implements, so that nothing below the application object includes it.

#include "shell/object.h"

#include <string>

class TForm;

namespace shell {

class Host
{
public:
    // Reports the exception being handled (TApplication::HandleException).
    virtual void HandleException(TObject *sender) noexcept = 0;
    // Whether the program was told to halt (then no handler runs: shell::runHandler).
    virtual bool Halted() const = 0;
    // Ends the program at once (TApplication::Halt).
    virtual void Halt(int exitCode) = 0;
    // Whether a report is on screen (its dialog's loop runs below the caller).
    virtual bool ReportOpen() const noexcept = 0;
    virtual void Terminate() = 0;
    virtual TForm *MainForm() const = 0;
    // The most recently activated window; a form is activated only when it is not the record.
    virtual TForm *ActiveFormRecord() const = 0;
    virtual void SetActiveFormRecord(TForm *form) = 0;
    virtual std::string Title() const = 0;
    // Whether forms are scaled to the density of their screen.
    virtual bool ScalesForms() const = 0;
    // The process around the program entry (RunProgram).
    virtual void SetProgramName(const char *argv0) = 0;
    virtual void Shutdown() = 0;

protected:
    Host() = default;
    ~Host() = default;
    Host(const Host &) = default;
    Host &operator=(const Host &) = default;
};

// The one application object; it registers itself when it is constructed.
Host &host() noexcept;
void registerHost(Host &application) noexcept;

} // namespace shell
