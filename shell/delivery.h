#pragma once

// The floor below the forms and the application object: the delivery of every event handler and
// the entry point of the report. The forms and controls reach the application object only
// through Host, which it implements; so nothing here or in the forms includes the application.

#include "shell/object.h"

#include <string>
#include <utility>

class TForm;

namespace shell {

// Answers of the error dialog, as its modal loop returns them.
enum class DialogAnswer { Ok = 1, Cancel = 2, Abort = 7 };

// How far the reporting of failures has got.
enum class ReportDepth {
    Idle = 0, // no report open
    Open = 1, // a report is on screen
    Ending = 2, // a failure arrived while a report was open: the program ends at once
};

// The application object, as the windows and controls see it.
class Host
{
public:
    // Reports the exception being handled; call it only from inside a catch block.
    virtual void HandleException(TObject *sender) = 0;
    // After the program was told to halt, handlers no longer run.
    virtual bool Halted() const = 0;
    virtual void Terminate() = 0;
    virtual TForm *MainForm() const = 0;
    // The most recently activated window; a form is activated only when it is not the record.
    virtual TForm *ActiveFormRecord() const = 0;
    virtual void SetActiveFormRecord(TForm *form) = 0;
    virtual std::string Title() const = 0;
    virtual void ApplyIcon() = 0;
    // Whether forms are scaled to the density of their screen.
    virtual bool ScalesForms() const = 0;

protected:
    Host() = default;
    ~Host() = default;
    Host(const Host &) = default;
    Host &operator=(const Host &) = default;
};

// The one application object; it registers itself when it is constructed.
Host &host() noexcept;
void registerHost(Host &application) noexcept;

// The report entry point: reports the exception being handled.
inline void ReportException(TObject *sender)
{
    host().HandleException(sender);
}

// Runs one event handler and reports whatever escapes it, so that no exception ever unwinds into
// the toolkit. After the program was told to halt, handlers no longer run.
template <typename Handler> void Deliver(Handler &&handler) noexcept
{
    if (host().Halted())
        return;
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ReportException(nullptr);
    }
}

} // namespace shell
