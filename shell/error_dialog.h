#pragma once

#include <QDialog>

class QPushButton;

namespace shell {

// The modal error dialog: error icon, the text as plain text, and the buttons OK and Abort in
// that order whatever the desktop style prefers. Escape, Alt+F4 and the close box answer like
// OK but with their own code. The result of exec() is one of TApplication's answers.
class ErrorDialog : public QDialog
{
    Q_OBJECT
public:
    ErrorDialog(const QString &title, const QString &text, QWidget *parent = nullptr);

    QPushButton *okButton() const { return m_ok; }
    QPushButton *abortButton() const { return m_abort; }
    QWidget *textWidget() const { return m_text; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *m_ok;
    QPushButton *m_abort;
    QWidget *m_text;
};

} // namespace shell
