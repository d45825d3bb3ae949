// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <vector>

class QWidget;

namespace shell {

// How others relate to an object, as QAccessibleInterface::relations gives them.
using AccessibleRelations = QList<QPair<QAccessibleInterface *, QAccessible::Relation>>;

// What assistive technology hears of a window besides its controls' own names and texts: the
// descriptions that controls take from the names of others (a field described by the results
// that follow its text), and what a screen reader says by itself, once, while the user stays
// where they are: a new description of the control that has the keyboard focus, the focused
// control as a whole after the window's first activation, and a confirmation (a save's).
//
// Orca says a new description of its focus by itself, but Qt 6.4 hands it the object in place of
// the text; and at the first activation the load's text events reach it before the focus does,
// so it takes the focus silently. Qt 6.8 sends the description's text, so there only the focus
// and the confirmations are said, through the toolkit's announcement event. Requests that come
// close together are said once, with what holds at the end: the focus includes the description.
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

    // The announcer of the widget's window; none for a window without one.
    static Announcer *of(const QWidget *widget);

    // The control's accessible description becomes the accessible names of the describers,
    // joined by ", ", followed by ", " and outdated while one of them is outdated. When they are
    // current again, the new description is said after currentAgain, even if the names stayed.
    void describe(QWidget &control, const std::vector<QWidget *> &describers,
        const QString &outdated, const QString &currentAgain);
    // A describer was renamed, or is outdated or current again. Every description is refreshed
    // once, when the event loop next runs, so that none pairs a new result with an old one.
    void describersChanged();
    void setOutdated(const QWidget &describer, bool outdated);
    // The control's relations to those that describe it and to those it describes.
    AccessibleRelations relations(const QWidget &control, QAccessible::Relation match) const;

    // The focused control is said: its name, its text and its description.
    void presentFocus();
    // The text is said, if the window has the keyboard focus.
    void confirm(const QString &text);

private:
    struct Description
    {
        QWidget *control; // controls go with the form, just before its window and announcer
        std::vector<QWidget *> describers;
        QString outdated;
        QString currentAgain;
        bool wasOutdated = false;
    };
    enum class Request { None, Description, Focus, Text };
    void refreshDescriptions();
    void request(Request request, const QString &text, std::chrono::milliseconds delay);
    void say();
    void accessibilityActiveChanged(bool active) override;

    std::vector<Description> m_descriptions;
    QSet<const QWidget *> m_outdated;
    QTimer m_refresh;
    QTimer m_timer;
    Request m_request = Request::None;
    QString m_text; // the lead of a description, or a confirmation
    bool m_focusUnsaid = false; // asked for while accessibility was off
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QPointer<QWidget> m_utterance; // the last one, until it goes
#endif
};

} // namespace shell
