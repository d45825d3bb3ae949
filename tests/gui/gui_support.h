// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// What every in-process window test needs: the program's start-up around QTest, a fresh
// application state and working directory per test, and the two seams (the error dialog and the
// halt) recording what the program does.

#include "qem274u1/qem274u1.h"
#include "shell/application.h"
#include "shell/error_dialog.h"
#include "shell/run_handler.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gui_test {

// What every report ends with, as the program hands it to the dialog.
inline constexpr std::string_view instructions
    = "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";

// A report's whole text as the dialog shows it, with plain line ends.
inline QString shownReport(std::string_view message)
{
    QString text = QString::fromStdString(std::string(message) + std::string(instructions));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

inline constexpr char stateFileName[] = "IniFileDemoIni.txt";

struct Report
{
    std::string title;
    std::string text;
    // The text without the two instructions; the whole text when they are missing, so that a
    // comparison shows the fault.
    std::string message() const
    {
        if (text.size() >= instructions.size()
            && std::string_view(text).substr(text.size() - instructions.size()) == instructions)
            return text.substr(0, text.size() - instructions.size());
        return text;
    }
};

inline QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toStd(const QByteArray &text)
{
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

// Null when there is no such file.
inline QByteArray readFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray content = file.readAll();
    if (content.isNull())
        content = QByteArray("", 0); // an empty file is not a missing one
    return content;
}

inline bool writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

// One test's world: the application reset, a fresh working directory (the state file name is
// relative), the error dialog answered by `answer` and the halt recorded instead of carried out.
class Session
{
public:
    Session()
    {
        Application->ResetForTest();
        qem274f1 = nullptr;
        // An earlier test's Terminate told the toolkit to quit while no loop ran; until a main
        // loop has run and ended, every modal dialog would return at once.
        QTimer loopEnd;
        loopEnd.setSingleShot(true);
        QObject::connect(&loopEnd, &QTimer::timeout, qApp, &QCoreApplication::quit);
        loopEnd.start(0);
        QCoreApplication::exec();
        m_previousDirectory = QDir::currentPath();
        QDir::setCurrent(m_directory.path());
        Application->SetErrorDialog([this](const std::string &title, const std::string &text) {
            reports.push_back({ title, text });
            if (onReport)
                onReport(reports.back());
            return answer;
        });
        Application->SetHalt([this](int code) {
            ++halts;
            haltCode = code;
        });
    }

    ~Session()
    {
        Application->ResetForTest();
        qem274f1 = nullptr;
        Application->SetErrorDialog({});
        QDir::setCurrent(m_previousDirectory);
    }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool valid() const { return m_directory.isValid(); }
    QString directory() const { return m_directory.path(); }

    // From now on the program shows its own dialog; halting stays recorded.
    void useRealDialog() { Application->SetErrorDialog({}); }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const Report &report : reports)
            result.push_back(report.message());
        return result;
    }

    std::vector<Report> reports;
    shell::DialogAnswer answer = shell::DialogAnswer::Ok;
    std::function<void(const Report &)> onReport; // runs inside the report, before it is answered
    int halts = 0;
    int haltCode = -1;

private:
    QTemporaryDir m_directory;
    QString m_previousDirectory;
};

// The base of every test class: a fresh Session around each test function. A class that adds to
// the set-up defines its own init() or cleanup() and calls these.
class SessionTest : public QObject
{
    Q_OBJECT

protected slots:
    void init()
    {
        m_session = std::make_unique<Session>();
        QVERIFY(m_session->valid());
    }
    void cleanup() { m_session.reset(); }

protected:
    std::unique_ptr<Session> m_session;
};

// The main window as the program entry creates it; not yet shown.
inline bool createMainWindow()
{
    Application->CreateForm(qem274f1);
    return qem274f1 != nullptr && Application->MainForm() == qem274f1;
}

// Shows the window and waits for its one activation, which loads the state.
inline bool showAndActivate(TForm *form)
{
    form->Show();
    return QTest::qWaitFor([form] { return Application->ActiveFormRecord() == form; })
        && QTest::qWaitForWindowActive(form->widget());
}

// Wraps an event handler so that `before` runs, with the same arguments, ahead of every run.
template <typename... Args, typename Before>
void runBefore(std::function<void(Args...)> &handler, Before before)
{
    handler = [inner = handler, before](Args... args) {
        before(args...);
        if (inner)
            inner(args...);
    };
}

// Counts how often an event handler runs.
template <typename... Args> void countRuns(std::function<void(Args...)> &handler, int &runs)
{
    runBefore(handler, [&runs](Args...) { ++runs; });
}

inline bool startMainWindow()
{
    return createMainWindow() && showAndActivate(qem274f1);
}

// Runs `action` on the program's error dialog from inside the dialog's own event loop, once the
// dialog is the active modal window (keyboard shortcuts need it active). A dialog that the action
// leaves open fails the test and is closed, so that no test hangs. Nothing happens once `context`
// is destroyed, nor after about five seconds without a dialog.
inline void whenErrorDialogShown(
    QObject *context, std::function<void(shell::ErrorDialog &)> action, int attempts = 500)
{
    QTimer::singleShot(attempts == 500 ? 0 : 10, context, [context, action, attempts]() {
        auto *dialog = qobject_cast<shell::ErrorDialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && (dialog->isActiveWindow() || attempts == 0)) {
            action(*dialog);
            QTimer::singleShot(3000, context, [open = QPointer<QDialog>(dialog)] {
                if (open && open->isVisible()) {
                    QTest::qFail(
                        "the error dialog stayed open after it was answered", __FILE__, __LINE__);
                    open->done(static_cast<int>(shell::DialogAnswer::Cancel));
                }
            });
        } else if (attempts > 0) {
            whenErrorDialogShown(context, action, attempts - 1);
        }
    });
}

// The error dialogs that exist right now, open or not yet deleted.
inline int errorDialogCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<shell::ErrorDialog *>(widget) && widget->isVisible())
            ++count;
    return count;
}

} // namespace gui_test

Q_DECLARE_METATYPE(shell::DialogAnswer)

// The program's own start-up around the test object: switches, windowing layer, then QTest. A
// test that needs the real ending of the process starts this executable again with
// QEM274_GUI_CHILD set; then `child` runs instead of the tests, with that value.
#define QEM274_GUI_TEST_MAIN_WITH_CHILD(TestObject, child)                                         \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        RequireDerivedFormResource = true;                                                         \
        Application->Scaled = true;                                                                \
        Application->SetProgramName(argv[0]);                                                      \
        Application->Initialize();                                                                 \
        int result;                                                                                \
        if (int (*run)(const QByteArray &) = child;                                                \
            run && qEnvironmentVariableIsSet("QEM274_GUI_CHILD")) {                                \
            result = run(qgetenv("QEM274_GUI_CHILD"));                                             \
        } else {                                                                                   \
            TestObject test;                                                                       \
            result = QTest::qExec(&test, argc, argv);                                              \
        }                                                                                          \
        Application->Shutdown();                                                                   \
        return result;                                                                             \
    }

#define QEM274_GUI_TEST_MAIN(TestObject) QEM274_GUI_TEST_MAIN_WITH_CHILD(TestObject, nullptr)
