#pragma once

#include <QPoint>

#include <optional>

class QWidget;

namespace shell {

// The outer top-left corner of a top-level window, frame included, as the window system has it
// now; nothing where the platform cannot tell.
std::optional<QPoint> outerTopLeft(const QWidget &window);

} // namespace shell
