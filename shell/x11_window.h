// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// What the program asks of a top-level window's X11 window that the toolkit does not offer: its
// outer corner, its configure events and its ICCCM icon name. Each answers nothing, or does
// nothing, where the platform is no X11.

#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace shell {

// The outer top-left corner of a top-level window, frame included, as the window system has it
// now.
std::optional<QPoint> outerTopLeft(const QWidget &window);

// Calls back with the client size for every ConfigureNotify the window system sends for the
// window: its answer to each geometry request, whether or not anything changed, which the
// toolkit's own events do not show. Watching ends with the returned object.
std::shared_ptr<void> watchConfigureNotify(
    const QWidget &window, std::function<void(QSize clientSize)> callback);

// Sets the ICCCM icon name, which the toolkit leaves out, next to its _NET_WM_ICON_NAME.
void setIconName(const QWidget &window, const QString &name);

} // namespace shell
