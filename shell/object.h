// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <functional>

// The root of everything an event handler may get as its sender.
class TObject
{
public:
    virtual ~TObject() = default;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(TObject *sender)>;
using TCloseEvent = std::function<void(TObject *sender, TCloseAction &action)>;
