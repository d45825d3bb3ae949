// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QKeyEvent>
#include <QPushButton>

namespace shell {

// A push button that Enter and the keypad's Enter press as Space does, while it has the focus.
class PushButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent *event) override
    {
        const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        const auto *key = isKey ? static_cast<QKeyEvent *>(event) : nullptr;
        if (!key || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QPushButton::event(event);
        // The toolkit presses a button on Space and clicks it on the release, once, whatever the
        // auto-repeat in between; Enter takes exactly that path.
        QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
            key->isAutoRepeat(), static_cast<quint16>(key->count()));
        const bool handled = QPushButton::event(&space);
        event->setAccepted(space.isAccepted());
        return handled;
    }
};

} // namespace shell
