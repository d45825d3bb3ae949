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
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isEnter(*event))
            asSpace(*event, [this](QKeyEvent *space) { QPushButton::keyPressEvent(space); });
        else
            QPushButton::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (isEnter(*event))
            asSpace(*event, [this](QKeyEvent *space) { QPushButton::keyReleaseEvent(space); });
        else
            QPushButton::keyReleaseEvent(event);
    }

private:
    static bool isEnter(const QKeyEvent &event)
    {
        return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
            && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }
    // The toolkit presses a button on Space and clicks it on the release, once, whatever the
    // auto-repeat in between; Enter takes exactly that path.
    template <typename Handler> static void asSpace(QKeyEvent &event, Handler handler)
    {
        QKeyEvent space(event.type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
            event.isAutoRepeat(), static_cast<quint16>(event.count()));
        handler(&space);
        event.setAccepted(space.isAccepted());
    }
};

} // namespace shell
