// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/controls.h"

#include "shell/accessible_factory.h"
#include "shell/announcement.h"
#include "shell/line_edit_accessible.h"
#include "shell/push_button.h"
#include "shell/run_handler.h"
#include "shell/single_line.h"
#include "shell/text_bytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <utility>

using shell::fromBytes;
using shell::toBytes;

TControl::TControl(std::string name, QWidget *widget)
    : m_name(std::move(name))
    , m_widget(widget)
{
    m_widget->setObjectName(QString::fromStdString(m_name));
}

TControl::~TControl()
{
    delete m_widget;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    m_widget->setGeometry(left, top, width, height);
    adjustAutoSize();
}

void TControl::SetAccessibleName(const std::string &name)
{
    m_meaning = name;
    updateAccessibleName();
}

std::string TControl::accessibleName() const
{
    return m_meaning;
}

void TControl::updateAccessibleName()
{
    const QString name = fromBytes(accessibleName());
    if (name == m_widget->accessibleName())
        return;
    m_widget->setAccessibleName(name);
    for (TControl *described : m_describes)
        described->scheduleDescription();
}

void TControl::SetDescribedBy(std::vector<TControl *> controls)
{
    for (TControl *control : controls)
        control->m_describes.push_back(this);
    m_describedBy = std::move(controls);
    if (!m_descriptionUpdate) {
        // One recompute renames several labels one after the other; the description changes
        // once, when the event loop next runs, so that it never pairs a new result with an old.
        m_descriptionUpdate = new QTimer(m_widget);
        m_descriptionUpdate->setSingleShot(true);
        m_descriptionUpdate->setInterval(0);
        QObject::connect(
            m_descriptionUpdate, &QTimer::timeout, m_widget, [this] { updateDescription(); });
    }
    updateDescription();
}

void TControl::scheduleDescription()
{
    if (!m_descriptionUpdate->isActive())
        m_descriptionUpdate->start();
}

void TControl::updateDescription()
{
    QStringList names;
    for (const TControl *control : m_describedBy)
        names.append(control->m_widget->accessibleName());
    const QString description = names.join(QStringLiteral(", "));
    if (description == m_widget->accessibleDescription())
        return;
    m_widget->setAccessibleDescription(description);
    if (shell::Announcer *announcer = shell::Announcer::of(m_widget))
        announcer->descriptionChanged(*m_widget);
}

void TControl::adjustAutoSize()
{ }

TEdit::TEdit(std::string name, QWidget *parent)
    : TControl(std::move(name), new QLineEdit(parent))
    , m_edit(static_cast<QLineEdit *>(widget()))
{
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // Qt 6.4's own interface hangs on word queries at a term's ends (see line_edit_accessible.h).
    shell::installAccessibleFactory<&shell::lineEditAccessible>();
#endif
    m_edit->setMaxLength(std::numeric_limits<int>::max());
    m_edit->setValidator(new shell::SingleLine(m_assigning, m_edit));
    // Only the user's edits arrive here: assignments from code raise the event themselves.
    QObject::connect(m_edit, &QLineEdit::textChanged, m_edit,
        [this] { shell::runHandlerReporting(firstActivation(), [this] { raiseOnChange(); }); });
}

std::string TEdit::Text() const
{
    return toBytes(m_edit->text());
}

void TEdit::SetText(std::string_view text)
{
    if (text == Text())
        return;
    const std::string_view held = text.substr(0, text.find('\0'));
    const QString shown = fromBytes(held);
    {
        const QSignalBlocker blocker(m_edit);
        m_assigning = true;
        m_edit->setText(shown);
        m_assigning = false;
    }
    shell::runHandlerReporting(firstActivation(), [this] { raiseOnChange(); });
    if (held.size() != text.size() || toBytes(shown) != held)
        shell::runHandler(firstActivation(), [this] { raiseOnChange(); });
}

void TEdit::raiseOnChange()
{
    if (OnChange)
        OnChange(this);
}

void TEdit::adjustAutoSize()
{
    m_edit->resize(m_edit->width(), m_edit->sizeHint().height());
}

TLabel::TLabel(std::string name, QWidget *parent)
    : TControl(std::move(name), new QLabel(parent))
    , m_label(static_cast<QLabel *>(widget()))
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFocusPolicy(Qt::NoFocus);
}

std::string TLabel::Caption() const
{
    return toBytes(m_label->text());
}

void TLabel::SetCaption(std::string_view caption)
{
    const QString text = fromBytes(caption);
    if (text == m_label->text())
        return;
    m_label->setText(text);
    updateAccessibleName();
    adjustAutoSize();
}

std::string TLabel::accessibleName() const
{
    // Without a name of its own the toolkit reads the caption already.
    if (accessibleMeaning().empty())
        return {};
    return accessibleMeaning() + ' ' + Caption();
}

void TLabel::adjustAutoSize()
{
    m_label->adjustSize(); // the top-left corner stays, so the label grows to the right
}

TButton::TButton(std::string name, QWidget *parent)
    : TControl(std::move(name), new shell::PushButton(parent))
    , m_button(static_cast<QPushButton *>(widget()))
{
    m_button->setAutoDefault(false);
    QObject::connect(m_button, &QPushButton::clicked, m_button, [this] {
        shell::runHandlerReporting(firstActivation(), [this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

std::string TButton::Caption() const
{
    return toBytes(m_button->text());
}

void TButton::SetCaption(std::string_view caption)
{
    m_button->setText(fromBytes(caption));
}
