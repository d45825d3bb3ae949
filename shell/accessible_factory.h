// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessible>

namespace shell {

// Installs the accessibility factory on its first call and never again. The constructors of the
// widgets it serves call it, so it runs only once the application object exists.
template <QAccessible::InterfaceFactory factory> void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace shell
