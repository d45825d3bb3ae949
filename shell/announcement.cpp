// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/announcement.h"

#include "shell/accessible_factory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWidget>

#include <chrono>
#include <utility>

namespace shell {

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// A hidden widget that assistive technology meets in the role given; it is never drawn.
class Hidden : public QWidget
{
public:
    Hidden(QAccessible::Role role, QWidget *parent)
        : QWidget(parent)
        , m_role(role)
    {
        installAccessibleFactory<&Hidden::accessible>();
        setFocusPolicy(Qt::NoFocus);
        hide(); // explicitly, or showing the window would show it too
    }

private:
    static QAccessibleInterface *accessible(const QString &, QObject *object)
    {
        auto *hidden = dynamic_cast<Hidden *>(object);
        return hidden ? new QAccessibleWidget(hidden, hidden->m_role) : nullptr;
    }

    QAccessible::Role m_role;
};

// A burst of keys (fast typing, a held key) is said once, with its final results, when it pauses:
// said at each key, every pair but the last would be cut short by the next, or said stale.
constexpr std::chrono::milliseconds burstPause { 200 };
#endif

QString described(QAccessibleInterface &focus)
{
    return focus.text(QAccessible::Description);
}

QString presented(QAccessibleInterface &focus)
{
    QString text = focus.text(QAccessible::Name);
    const QString value = focus.text(QAccessible::Value);
    if (!value.isEmpty())
        text += QLatin1Char(' ') + value;
    const QString description = focus.text(QAccessible::Description);
    if (!description.isEmpty())
        text += QStringLiteral(", ") + description;
    return text;
}

} // namespace

Announcer::Announcer(QWidget &window)
    : QObject(&window)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Announcer::say);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Qt 6.4 has no announcement event. Orca says a notification that shows inside a status bar,
    // even a hidden one, by its name; hidden, neither is drawn nor in the way of a review.
    m_notification
        = new Hidden(QAccessible::Notification, new Hidden(QAccessible::StatusBar, &window));
#endif
    QAccessible::installActivationObserver(this);
}

Announcer::~Announcer()
{
    QAccessible::removeActivationObserver(this);
}

Announcer *Announcer::of(const QWidget *widget)
{
    return widget ? widget->window()->findChild<Announcer *>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void Announcer::descriptionChanged(QWidget &control)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The toolkit's description change carries the text there, and Orca says it for its focus
    // by itself; an announcement would say the results twice.
    Q_UNUSED(control);
#else
    if (!control.hasFocus() || m_request == Request::Focus)
        return;
    m_request = Request::Description;
    m_timer.start(burstPause);
#endif
}

void Announcer::presentFocus()
{
    m_request = Request::Focus;
    m_timer.start(0);
}

void Announcer::accessibilityActiveChanged(bool active)
{
    // Called as the bridge turns active, before it has registered with AT-SPI: said from the
    // event loop, as every request is.
    if (active && std::exchange(m_focusUnsaid, false))
        presentFocus();
}

void Announcer::say()
{
    const Request request = std::exchange(m_request, Request::None);
    if (!QAccessible::isActive()) {
        m_focusUnsaid = m_focusUnsaid || request == Request::Focus;
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != parent())
        return;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
    if (!accessible)
        return;
    const QString text
        = request == Request::Focus ? presented(*accessible) : described(*accessible);
    if (text.isEmpty())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(focus, text);
    QAccessible::updateAccessibility(&event);
#else
    m_notification->setAccessibleName(text);
    QAccessibleEvent event(m_notification.data(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
#endif
}

} // namespace shell
