#pragma once

#include <QDialog>

class QPushButton;

namespace shell {

// The modal error dialog: error icon, the text as plain text, and the buttons OK and Abort in
// that order whatever the desktop style prefers. exec() gives 1 for OK, 7 for Abort, and 2 for
// Escape, Alt+F4 and the close box, which the program treats like OK.
class ErrorDialog : public QDialog
{
    Q_OBJECT
public:
    ErrorDialog(const QString &title, const QString &text, QWidget *parent = nullptr);

    QPushButton *okButton() const { return m_ok; }
    QPushButton *abortButton() const { return m_abort; }
    QWidget *textWidget() const { return m_text; }

    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *m_ok;
    QPushButton *m_abort;
    QWidget *m_text;
};

} // namespace shell
