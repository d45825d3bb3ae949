// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/host.h"

namespace shell {

namespace {

Host *registered = nullptr;

} // namespace

Host &host() noexcept
{
    return *registered;
}

void registerHost(Host &application) noexcept
{
    registered = &application;
}

} // namespace shell
