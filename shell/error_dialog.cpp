// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/error_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace shell {

namespace {

// Beyond this a label would grow past the screen; such texts go into a scrolling view.
constexpr qsizetype maxLabelText = 1500;
constexpr qsizetype maxUnbrokenRun = 80;

qsizetype longestUnbrokenRun(const QString &text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

ErrorDialog::ErrorDialog(const QString &title, const QString &text, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);

    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
                        .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const qsizetype longestRun = longestUnbrokenRun(shown);
    QWidget *message = nullptr;
    if (shown.size() <= maxLabelText && longestRun <= maxUnbrokenRun) {
        auto *label = new QLabel(shown, this);
        label->setTextFormat(Qt::PlainText); // the message quotes user input
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMinimumWidth(300);
        label->setMaximumWidth(600);
        message = label;
    } else {
        auto *view = new QPlainTextEdit(this);
        view->setPlainText(shown);
        view->setReadOnly(true);
        // Breaking a long unbroken run at word boundaries makes the text layout search the whole
        // run again for every line: most of a minute for a pasted megabyte.
        view->setWordWrapMode(longestRun > maxUnbrokenRun
                ? QTextOption::WrapAnywhere
                : QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QRect screen
            = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
        view->setFixedSize(qMin(640, screen.width() * 3 / 4), qMin(360, screen.height() / 2));
        message = view;
    }
    message->setObjectName(QStringLiteral("text"));

    auto *ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto *abort = new QPushButton(QStringLiteral("Abort"), this);
    abort->setObjectName(QStringLiteral("abort"));
    abort->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { answer(DialogAnswer::Ok); });
    connect(abort, &QPushButton::clicked, this, [this] { answer(DialogAnswer::Abort); });

    auto *body = new QHBoxLayout;
    body->addWidget(icon);
    body->addWidget(message, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(abort);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}

void ErrorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Without a window manager nobody else gives the dialog the keyboard focus.
    activateWindow();
}

} // namespace shell
