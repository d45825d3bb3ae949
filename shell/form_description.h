// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "exception/exception.h"
#include "shell/controls.h"
#include "shell/object.h"

#include <array>
#include <functional>
#include <map>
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

// The names a window description may refer to: the form class's controls and handlers.
class TPublished
{
public:
    template <typename Control> void Field(const std::string &name, Control *&field)
    {
        m_fields[name] = [&field](TControl *control) {
            field = dynamic_cast<Control *>(control);
            return field != nullptr;
        };
    }
    template <typename Form>
    void Method(const std::string &name, Form *form, void (Form::*method)(TObject *))
    {
        m_notify[name] = std::bind_front(method, form);
    }
    template <typename Form>
    void Method(
        const std::string &name, Form *form, void (Form::*method)(TObject *, TCloseAction &))
    {
        m_close[name] = std::bind_front(method, form);
    }

    // Points the field of that name at the control; false when there is none of its type.
    bool bindField(const std::string &name, TControl *control) const
    {
        const auto field = m_fields.find(name);
        return field != m_fields.end() && field->second(control);
    }
    // The handler of that name; nothing when there is none.
    const TNotifyEvent *notifyHandler(const std::string &name) const
    {
        return find(m_notify, name);
    }
    const TCloseEvent *closeHandler(const std::string &name) const { return find(m_close, name); }

private:
    template <typename Handler>
    static const Handler *find(const std::map<std::string, Handler> &map, const std::string &name)
    {
        const auto it = map.find(name);
        return it == map.end() ? nullptr : &it->second;
    }

    std::map<std::string, std::function<bool(TControl *)>> m_fields;
    std::map<std::string, TNotifyEvent> m_notify;
    std::map<std::string, TCloseEvent> m_close;
};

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
