// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace shell {

// What a screen reader says by itself, once, while the user stays where they are: the new
// description of the control that has the keyboard focus (a field described by results that
// follow its text), and the focused control as a whole after the window's first activation.
//
// Orca says a new description of its focus by itself, but Qt 6.4 hands it the object in place of
// the text; and at the first activation the load's text events reach it before the focus does,
// so it takes the focus silently. Qt 6.8 sends the description's text, so there only the focus
// is presented, through the toolkit's announcement event. Requests that come close together are
// said once, with what holds at the end: the focus presentation includes the description.
//
// Qt connects its AT-SPI bridge from the event loop, so the first activation can come before
// there is anyone to tell; the focus is then presented once the bridge is up.
class Announcer : public QObject, private QAccessible::ActivationObserver
{
    Q_OBJECT

public:
    // A child of the window, which owns it; everyone reaches it through of().
    explicit Announcer(QWidget &window);
    ~Announcer() override;
    Announcer(const Announcer &) = delete;
    Announcer &operator=(const Announcer &) = delete;

    // The announcer of the widget's window; none for a window without one.
    static Announcer *of(const QWidget *widget);

    // The control's description changed; it is said if the control has the keyboard focus.
    void descriptionChanged(QWidget &control);
    // The focused control is said: its name, its text and its description.
    void presentFocus();

private:
    enum class Request { None, Description, Focus };
    void say();
    void accessibilityActiveChanged(bool active) override;

    QTimer m_timer;
    Request m_request = Request::None;
    bool m_focusUnsaid = false; // asked for while accessibility was off
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QPointer<QWidget> m_notification; // the hidden object whose showing is the utterance
#endif
};

} // namespace shell
