// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// The one delivery path into an event handler. Every click (mouse, key or accessibility action),
// edit, close request and programmatic close passes here, so this is where "no handler, and so
// no save, before the first activation has loaded the state" is kept. Only the creation and the
// activation handlers run otherwise.

#include "shell/application.h"

#include <functional>
#include <utility>

namespace shell {

// A form's first activation, which loads the state: the form runs it when the window system
// activates the window, and hands it to its controls, whose handlers run it first should that
// never happen.
struct FirstActivation
{
    std::function<void()> run; // the form's activation; empty until the form is built
    bool done = false; // has started
    bool loading = false; // is running
};

// Runs the handler after the first activation; after the program was told to halt, nothing runs.
// Failures leave to the caller.
//
// A window manager, or a compositor without a seat, may never give the window the focus, so the
// delivery runs the activation here.
//
// A report of the load itself holds the load halfway, and its dialog blocks neither an
// assistive technology nor a timer: a handler reached then can neither wait for the load nor
// run on half of it (a save would put the built-in values over the stored ones), so the program
// ends at once with 0, as at a second failure inside a report.
template <typename Handler> void runHandler(FirstActivation *first, Handler &&handler)
{
    if (Application->Halted())
        return;
    if (first && first->run) {
        if (!first->done)
            first->run();
        else if (first->loading && Application->ReportOpen())
            Application->Halt(0);
    }
    if (!Application->Halted()) // Abort in a report of the load
        std::forward<Handler>(handler)();
}

// The same, reporting whatever escapes the handler, so that no exception unwinds into the
// toolkit.
template <typename Handler>
void runHandlerReporting(FirstActivation *first, Handler &&handler) noexcept
{
    try {
        runHandler(first, std::forward<Handler>(handler));
    } catch (...) {
        Application->HandleException(nullptr);
    }
}

// For code that belongs to no form.
template <typename Handler> void runHandlerReporting(Handler &&handler) noexcept
{
    runHandlerReporting(nullptr, std::forward<Handler>(handler));
}

} // namespace shell
