// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/published.h"

// Resolves names registered through Field and Method by exact match; an unknown name gives false
// or null.
bool TPublished::bindField(const std::string &name, TControl *control) const
{
    const auto field = m_fields.find(name);
    // For a control of another type the stored function still runs: it sets the field to null and
    // returns false.
    return field != m_fields.end() && field->second(control);
}

const TNotifyEvent *TPublished::notifyHandler(const std::string &name) const
{
    const auto it = m_notify.find(name);
    return it == m_notify.end() ? nullptr : &it->second;
}

const TCloseEvent *TPublished::closeHandler(const std::string &name) const
{
    const auto it = m_close.find(name);
    return it == m_close.end() ? nullptr : &it->second;
}
