// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessible>

namespace shell {

// Installs the accessibility factory. The constructors of the widgets it serves call it, so it
// runs only once the application object exists; the toolkit keeps each factory once.
template <QAccessible::InterfaceFactory factory> void installAccessibleFactory()
{
    QAccessible::installFactory(factory);
}

} // namespace shell
