#pragma once

#include <QPoint>

#include <optional>

class QWidget;

namespace shell {

// The outer top-left corner of a top-level window, frame included, as the window system has it
// now; nothing where the platform cannot tell.
std::optional<QPoint> outerTopLeft(const QWidget &window);

// Sets the ICCCM icon name, which the toolkit leaves out, next to its _NET_WM_ICON_NAME.
void setIconName(const QWidget &window, const QString &name);

} // namespace shell
