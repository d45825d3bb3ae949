// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// What the program asks of a top-level window's X11 window that the toolkit does not offer: its
// outer corner, its configure events and its ICCCM icon name. Each answers nothing, or does
// nothing, where the platform is no X11.

#include <QPoint>
#include <QSize>

#include <optional>

class QByteArray;
class QWidget;

namespace shell {

// The outer top-left corner of a top-level window, frame included, as the window system has it
// now.
std::optional<QPoint> outerTopLeft(const QWidget &window);

// The client size in a native event that is a ConfigureNotify the window system sent for the
// window: its answer to each geometry request, whether or not anything changed, which the
// toolkit's own events do not show. Nothing for any other event.
std::optional<QSize> configuredClientSize(
    const QByteArray &eventType, const void *event, const QWidget &window);

// Sets the ICCCM icon name, which the toolkit leaves out, next to its _NET_WM_ICON_NAME.
void setIconName(const QWidget &window, const QString &name);

} // namespace shell
