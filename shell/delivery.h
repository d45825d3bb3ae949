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
    virtual void HandleException(TObject *sender) noexcept = 0;
    // After the program was told to halt, handlers no longer run.
    virtual bool Halted() const = 0;
    // Ends the program at once with the exit code: no close handler runs, nothing is saved.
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
inline void ReportException(TObject *sender) noexcept
{
    host().HandleException(sender);
}

// What an event handler belongs to: a form, whose first activation (the load of its state) comes
// before any other of its handlers, whatever route the handler is reached by.
class HandlerOwner
{
public:
    // Runs the first activation if it has not run and can run now; nothing otherwise.
    virtual void beforeHandler() = 0;

protected:
    HandlerOwner() = default;
    ~HandlerOwner() = default;
    HandlerOwner(const HandlerOwner &) = default;
    HandlerOwner &operator=(const HandlerOwner &) = default;
};

// The one way into an event handler other than the creation and the activation handlers: a
// click by mouse, key or accessibility action, an edit, a close request and a programmatic close
// all pass here, so the owner's first activation runs before the handler. After the program was
// told to halt, handlers no longer run. Failures leave to the caller.
template <typename Handler> void Invoke(HandlerOwner *owner, Handler &&handler)
{
    if (host().Halted())
        return;
    if (owner) {
        owner->beforeHandler();
        if (host().Halted()) // Abort in a report of the load
            return;
    }
    std::forward<Handler>(handler)();
}

// Invokes one event handler and reports whatever escapes it, so that no exception ever unwinds
// into the toolkit.
template <typename Handler> void Deliver(HandlerOwner *owner, Handler &&handler) noexcept
{
    try {
        Invoke(owner, std::forward<Handler>(handler));
    } catch (...) {
        ReportException(nullptr);
    }
}

// The same for code that belongs to no form.
template <typename Handler> void Deliver(Handler &&handler) noexcept
{
    Deliver(nullptr, std::forward<Handler>(handler));
}

} // namespace shell
