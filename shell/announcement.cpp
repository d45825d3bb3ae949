// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace shell {

namespace {

using namespace std::chrono_literals;

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Qt 6.4 has no announcement event, but Orca says a notification that shows, by its name (and
// inside a status bar without saying "notification"). So an utterance is a status bar that shows
// with a notification in it, both named with the text, and goes again a moment later: no text
// outlives it. Having no size, neither is drawn, nor in the way of a review of the window.
class Utterance : public QWidget
{
public:
    Utterance(QAccessible::Role role, const QString &text, QWidget &parent)
        : QWidget(&parent)
        , m_role(role)
    {
        QAccessible::installFactory(&Utterance::accessible); // kept once by the toolkit
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
        setAccessibleName(text);
    }

private:
    static QAccessibleInterface *accessible(const QString &, QObject *object)
    {
        auto *utterance = dynamic_cast<Utterance *>(object);
        return utterance ? new QAccessibleWidget(utterance, utterance->m_role) : nullptr;
    }

    QAccessible::Role m_role;
};

// Orca takes the name as it handles the showing (it spoke 11 ms after dequeuing it, in an e2e
// run's debug output); a second leaves ample time under load, and a review soon finds nothing.
constexpr std::chrono::milliseconds utteranceShown { 1000 };

// A burst of keys (fast typing, a held key) is said once, with its final results, when it pauses:
// said at each key, every pair but the last would be cut short by the next, or said stale.
constexpr std::chrono::milliseconds burstPause { 200 };
#endif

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
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &Announcer::refreshDescriptions);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Announcer::say);
    // The screen reader presents a control that takes the focus, its description with it (also
    // the field that a report gave the focus back to), so a description asked for before is not.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (m_request == Request::Description)
            m_request = Request::None;
    });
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

void Announcer::describe(QWidget &control, const std::vector<QWidget *> &describers,
    const QString &outdated, const QString &currentAgain)
{
    m_descriptions.push_back({ &control, describers, outdated, currentAgain });
    refreshDescriptions();
}

void Announcer::describersChanged()
{
    if (!m_descriptions.empty())
        m_refresh.start();
}

void Announcer::setOutdated(const QWidget &describer, bool outdated)
{
    if (outdated)
        m_outdated.insert(&describer);
    else
        m_outdated.remove(&describer);
    describersChanged();
}

AccessibleRelations Announcer::relations(const QWidget &control, QAccessible::Relation match) const
{
    // Qt's AT-SPI bridge passes described-by on from 6.8; before, it knows only labels and
    // controllers, and a field does control its results.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    constexpr QAccessible::Relation describes = QAccessible::DescriptionFor;
    constexpr QAccessible::Relation describedBy = QAccessible::Described;
#else
    constexpr QAccessible::Relation describes = QAccessible::Controlled;
    constexpr QAccessible::Relation describedBy = QAccessible::Controller;
#endif
    AccessibleRelations found;
    const auto add = [&](QWidget *other, QAccessible::Relation relation) {
        if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(other))
            found.append({ face, relation });
    };
    for (const Description &description : m_descriptions) {
        if (description.control == &control && (match & describes)) {
            for (QWidget *describer : description.describers)
                add(describer, describes);
        } else if ((match & describedBy)
            && std::ranges::find(description.describers, &control)
                != description.describers.end()) {
            add(description.control, describedBy);
        }
    }
    return found;
}

void Announcer::refreshDescriptions()
{
    for (Description &description : m_descriptions) {
        QStringList parts;
        bool outdated = false;
        for (const QWidget *describer : description.describers) {
            parts.append(describer->accessibleName());
            outdated = outdated || m_outdated.contains(describer);
        }
        if (outdated && !description.outdated.isEmpty())
            parts.append(description.outdated);
        const bool currentAgain = std::exchange(description.wasOutdated, outdated) && !outdated;
        const QString text = parts.join(QStringLiteral(", "));
        if (text == description.control->accessibleDescription())
            continue;
        description.control->setAccessibleDescription(text);
        if (!description.control->hasFocus())
            continue;
        const QString lead = currentAgain ? description.currentAgain : QString();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // The toolkit's description change carries the text there, and Orca says it for its
        // focus by itself; announcing it too would say the results twice.
        if (!lead.isEmpty())
            request(Request::Text, lead, 0ms);
#else
        request(Request::Description, lead, burstPause);
#endif
    }
}

void Announcer::presentFocus()
{
    m_request = Request::Focus;
    m_timer.start(0);
}

void Announcer::confirm(const QString &text)
{
    request(Request::Text, text, 0ms);
}

void Announcer::request(Request request, const QString &text, std::chrono::milliseconds delay)
{
    if (m_request == Request::Focus) // said whole, with its description
        return;
    // A description's lead stays until said: a burst of keys may go on after the first.
    if (request != Request::Description || m_request != Request::Description || !text.isEmpty())
        m_text = text;
    m_request = request;
    m_timer.start(delay);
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
    const QString given = std::exchange(m_text, QString());
    if (request == Request::None)
        return;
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
    QString text = given;
    if (request == Request::Focus) {
        text = presented(*accessible);
    } else if (request == Request::Description) {
        text = accessible->text(QAccessible::Description);
        if (!given.isEmpty() && !text.isEmpty())
            text = given + QStringLiteral(", ") + text;
    }
    if (text.isEmpty())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(focus, text);
    QAccessible::updateAccessibility(&event);
#else
    delete m_utterance; // the one before, should it still be there
    m_utterance = new Utterance(QAccessible::StatusBar, text, *focus->window());
    new Utterance(QAccessible::Notification, text, *m_utterance);
    m_utterance->show();
    QTimer::singleShot(utteranceShown, m_utterance, [utterance = m_utterance.data()] {
        utterance->hide();
        utterance->deleteLater();
    });
#endif
}

} // namespace shell
