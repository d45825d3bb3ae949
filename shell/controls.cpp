// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/controls.h"

#include "shell/accessible_controls.h"
#include "shell/announcement.h"
#include "shell/push_button.h"
#include "shell/run_handler.h"
#include "shell/single_line.h"
#include "shell/text_bytes.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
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
    // Edit fields and labels: Qt 6.4's own interface for a field hangs on word queries at a
    // term's ends (see accessible_controls.h). The toolkit keeps each factory once.
    QAccessible::installFactory(&shell::accessibleControl);
}

TControl::~TControl() = default;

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

void TControl::updateAccessibleName()
{
    const QString name = fromBytes(accessibleName());
    if (name == m_widget->accessibleName())
        return;
    m_widget->setAccessibleName(name);
    if (shell::Announcer *announcer = shell::Announcer::of(widget()))
        announcer->describersChanged();
}

void TControl::Announce(const std::string &text)
{
    if (shell::Announcer *announcer = shell::Announcer::of(widget()))
        announcer->confirm(fromBytes(text));
}

void TControl::adjustAutoSize()
{
    const QSize hint = m_widget->sizeHint();
    m_widget->resize(autoSizesWidth() ? hint.width() : m_widget->width(),
        autoSizesHeight() ? hint.height() : m_widget->height());
}

TEdit::TEdit(std::string name, QWidget *parent)
    : TControl(std::move(name), new QLineEdit(parent))
    , m_edit(static_cast<QLineEdit *>(widget()))
{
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
    if (shell::Announcer *announcer = shell::Announcer::of(m_label))
        announcer->setOutdated(*m_label, false);
    const QString text = fromBytes(caption);
    if (text == m_label->text())
        return;
    m_label->setText(text);
    updateAccessibleName();
    adjustAutoSize();
}

void TLabel::MarkOutdated()
{
    if (shell::Announcer *announcer = shell::Announcer::of(m_label))
        announcer->setOutdated(*m_label, true);
}

std::string TLabel::accessibleName() const
{
    return accessibleMeaning().empty() ? Caption() : accessibleMeaning() + ' ' + Caption();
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
