// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QDialog>

namespace shell {

// Answers of the error dialog, as its modal loop returns them. Declared, not defined, where the
// application object names it, so that its header needs no Qt.
enum class DialogAnswer { Ok = 1, Cancel = 2, Abort = 7 };

// The modal error dialog: error icon, the text as plain text, and the buttons OK and Abort in
// that order whatever the desktop style prefers. exec() gives DialogAnswer::Ok for OK, Abort for
// Abort, and Cancel for Escape, Alt+F4 and the close box, which the program treats like OK.
class ErrorDialog : public QDialog
{
    Q_OBJECT
public:
    ErrorDialog(const QString &title, const QString &text, QWidget *parent = nullptr);

    void answer(DialogAnswer answer) { done(static_cast<int>(answer)); }
    void reject() override { answer(DialogAnswer::Cancel); }

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace shell
