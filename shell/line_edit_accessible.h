// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace shell {

// The accessibility interface of a single-line edit field, for QAccessible::installFactory.
//
// Qt 6.4's own interface for QLineEdit spins for ever when assistive technology asks for the
// word or sentence at the end of the text, or at a start that begins with no word ("$1F", "-5"
// at offset 0): one AT-SPI GetTextAtOffset from any client and the program hangs, its terms
// unsaved. This one finds those items without the endless search, gives the text as the one
// attribute run it is (the toolkit's empty runs made Orca drop a term's last character), and
// answers everything else as the toolkit does. Installed only on Qt before 6.5, where the faults
// were measured; the e2e TextQueries test tells whether a newer Qt still has them.
QAccessibleInterface *lineEditAccessible(const QString &className, QObject *object);

} // namespace shell
