// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace shell {

// The accessibility interfaces of the controls, for QAccessible::installFactory: none for other
// objects. Both add the relations between the controls that describe others and those described
// (Announcer::relations).
//
// A single-line edit field (unless it hides its text). Qt 6.4's own interface for QLineEdit spins
// for ever when assistive technology asks for the word or sentence at the end of the text, or at
// a start that begins with no word ("$1F", "-5" at offset 0): one AT-SPI GetTextAtOffset from any
// client and the program hangs, its terms unsaved. This one finds those items without the endless
// search, gives the text as the one attribute run it is, and answers everything else as the
// toolkit does.
//
// A label of a window with an Announcer. Its text, as the Text interface reads it, is what its
// name says (Qt 6.4 gives a label no Text interface), so that a review of the window by text reads
// the same as one by name.
QAccessibleInterface *accessibleControl(const QString &className, QObject *object);

} // namespace shell
