// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "exception/exception.h"
#include "shell/controls.h"
#include "shell/object.h"
#include "shell/published.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// Raised when a window class has no window description among the executable's resources.
class EResNotFound : public Exception
{
public:
    using Exception::Exception;
};

// When true, a window class without a window description cannot be created.
extern bool RequireDerivedFormResource;

namespace shell {

// What a window description gives its form.
struct FormDescription
{
    std::optional<std::string> caption;
    // Left, top, client width, client height as designed.
    std::array<int, 4> bounds {};
    std::vector<std::unique_ptr<TControl>> controls;
    QWidget *firstInTabOrder = nullptr;
    // Empty where the description names no handler.
    TNotifyEvent onCreate;
    TNotifyEvent onActivate;
    TCloseEvent onClose;
};

// Reads the window description of the class (matched without regard to case) from the
// executable's resources and builds its controls on the window, bound to the published names.
// Nothing when there is none and RequireDerivedFormResource is false.
std::optional<FormDescription> LoadFormDescription(
    std::string_view className, const TPublished &published, QWidget &window);

} // namespace shell
