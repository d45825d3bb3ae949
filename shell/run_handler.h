// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// The one delivery path into an event handler. Every click (mouse, key or accessibility action),
// edit, close request and programmatic close passes here, so this is where "no handler, and so
// no save, before the first activation has loaded the state" is kept. Only the creation and the
// activation handlers run otherwise.

#include "shell/host.h"

#include <utility>

namespace shell {

// What an event handler belongs to: a form.
class HandlerOwner
{
public:
    // Runs the first activation if it has not run and can run now (TForm::ensureActivated).
    virtual void ensureActivated() = 0;

protected:
    HandlerOwner() = default;
    ~HandlerOwner() = default;
    HandlerOwner(const HandlerOwner &) = default;
    HandlerOwner &operator=(const HandlerOwner &) = default;
};

// Runs the handler after its owner's first activation; after the program was told to halt,
// nothing runs. Failures leave to the caller.
template <typename Handler> void runHandler(HandlerOwner *owner, Handler &&handler)
{
    if (host().Halted())
        return;
    if (owner) {
        owner->ensureActivated();
        if (host().Halted()) // Abort in a report of the load
            return;
    }
    std::forward<Handler>(handler)();
}

// The same, reporting whatever escapes the handler, so that no exception unwinds into the
// toolkit.
template <typename Handler>
void runHandlerReporting(HandlerOwner *owner, Handler &&handler) noexcept
{
    try {
        runHandler(owner, std::forward<Handler>(handler));
    } catch (...) {
        host().HandleException(nullptr);
    }
}

// For code that belongs to no form.
template <typename Handler> void runHandlerReporting(Handler &&handler) noexcept
{
    runHandlerReporting(nullptr, std::forward<Handler>(handler));
}

} // namespace shell
