// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "gui_support.h"
#include "test_forms.h"

#include "integer_text/integer_text.h"
#include "shell/error_text.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

using namespace gui_test;

namespace {

QString shownText(const shell::ErrorDialog &dialog)
{
    auto *widget = dialog.findChild<QWidget *>(QStringLiteral("text"));
    QString text;
    if (auto *label = qobject_cast<QLabel *>(widget))
        text = label->text();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        text = plain->toPlainText();
    else if (auto *rich = qobject_cast<QTextEdit *>(widget))
        text = rich->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Whether the text widget shows its text literally rather than as markup.
bool showsPlainText(const shell::ErrorDialog &dialog)
{
    auto *widget = dialog.findChild<QWidget *>(QStringLiteral("text"));
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->textFormat() == Qt::PlainText;
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        return !rich->acceptRichText() && !rich->toHtml().contains(QLatin1String("<b>"));
    return qobject_cast<QPlainTextEdit *>(widget) != nullptr;
}

QString programName()
{
    return QFileInfo(QCoreApplication::arguments().value(0)).completeBaseName();
}

// The ways of answering the dialog that the user has.
enum class Answer {
    ClickOk,
    PressReturn,
    PressAltO,
    PressEscape,
    CloseDialog,
    SendCloseEvent,
    CloseBox,
    ClickAbort,
    SpaceOnAbort,
    ReturnOnAbort,
    KeypadEnterOnAbort
};

void answer(shell::ErrorDialog &dialog, Answer way)
{
    QWidget *focused = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    switch (way) {
        using enum Answer;
    case ClickOk:
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
        break;
    case PressReturn:
        QTest::keyClick(focused, Qt::Key_Return);
        break;
    case PressAltO:
        QTest::keyClick(focused, Qt::Key_O, Qt::AltModifier);
        break;
    case PressEscape:
        QTest::keyClick(focused, Qt::Key_Escape);
        break;
    case CloseDialog:
        dialog.close();
        break;
    case SendCloseEvent: {
        QCloseEvent event;
        QApplication::sendEvent(&dialog, &event);
        break;
    }
    case CloseBox:
        dialog.windowHandle()->close();
        break;
    case ClickAbort:
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("abort")), Qt::LeftButton);
        break;
    case SpaceOnAbort:
    case ReturnOnAbort:
    case KeypadEnterOnAbort: {
        auto *abort = dialog.findChild<QPushButton *>(QStringLiteral("abort"));
        abort->setFocus(Qt::TabFocusReason);
        if (way == SpaceOnAbort)
            QTest::keyClick(abort, Qt::Key_Space);
        else if (way == ReturnOnAbort)
            QTest::keyClick(abort, Qt::Key_Return);
        else
            QTest::keyClick(abort, Qt::Key_Enter, Qt::KeypadModifier);
        break;
    }
    }
}

void addAnswerRows()
{
    using enum Answer;
    using Result = shell::DialogAnswer;
    QTest::addColumn<Answer>("way");
    QTest::addColumn<Result>("result");
    QTest::newRow("OK clicked") << ClickOk << Result::Ok;
    QTest::newRow("Return") << PressReturn << Result::Ok;
    QTest::newRow("Alt+O") << PressAltO << Result::Ok;
    QTest::newRow("Escape") << PressEscape << Result::Cancel;
    QTest::newRow("QDialog::close") << CloseDialog << Result::Cancel;
    QTest::newRow("close event") << SendCloseEvent << Result::Cancel;
    QTest::newRow("close box") << CloseBox << Result::Cancel;
    QTest::newRow("Abort clicked") << ClickAbort << Result::Abort;
    // Space presses the focused button; Enter chooses the default button wherever the focus is.
    QTest::newRow("Space on Abort") << SpaceOnAbort << Result::Abort;
    QTest::newRow("Return on Abort") << ReturnOnAbort << Result::Ok;
    QTest::newRow("keypad Enter on Abort") << KeypadEnterOnAbort << Result::Ok;
}

// Failures of other types than Exception.
enum class Foreign { ConvertError, RuntimeError, BadAlloc, Int, String };

// Messages of every length class the dialog lays out differently.
enum class Length {
    Short,
    LongWord,
    WordsFillingALabel,
    MegabyteOfWords,
    MegabyteOfDigits,
    TenMegabyteTerm
};

QByteArray stateFile(const QByteArray &first, const QByteArray &second)
{
    return "[Terms]\r\nFirstTerm=" + first + "\r\nSecondTerm=" + second
        + "\r\n\r\n[AppWindow]\r\nleft=40\r\ntop=20\r\nwidth=300\r\nheight=200\r\n";
}

// A child process: the program as its entry runs it (real dialog, real halt). A report opens,
// either of the load (the stored first term is invalid) or of the first term set to "abc" by
// the accessibility interface after the load. While it is open, a second event arrives through
// that interface, which the modal dialog does not block: the second term set to "x", or buQuit
// pressed. `scenario` is "load" or "typed", a space, then "second term" or "buQuit". Says on
// standard output when the report is open; returns only when the program did not end.
int secondFailureInAReport(const QByteArray &scenario)
{
    const bool typed = scenario.startsWith("typed ");
    const QByteArray route = scenario.mid(scenario.indexOf(' ') + 1);
    Application->CreateForm(qem274f1);
    int step = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&step, typed, &route] {
        auto *dialog = qobject_cast<shell::ErrorDialog *>(QApplication::activeModalWidget());
        const auto accessible = [](TControl *control) {
            return QAccessible::queryAccessibleInterface(control->widget());
        };
        if (step == 0 && typed && !dialog && Application->ActiveFormRecord() == qem274f1) {
            step = 1;
            // From a timer of its own: a timer whose callback runs is not fired again inside it,
            // and the report's loop runs inside this edit.
            QTimer::singleShot(0, [accessible] {
                accessible(qem274f1->eFirstTerm)
                    ->setText(QAccessible::Value, QStringLiteral("abc"));
            });
        } else if (step < 2 && dialog && dialog->isVisible()) {
            step = 2;
            std::printf("report open\n");
            std::fflush(stdout);
            if (route == "second term")
                accessible(qem274f1->eSecondTerm)->setText(QAccessible::Value, QStringLiteral("x"));
            else
                accessible(qem274f1->buQuit)
                    ->actionInterface()
                    ->doAction(QAccessibleActionInterface::pressAction());
        }
    });
    poll.start(10);
    Application->Run();
    std::printf("the program went on\n");
    return 3;
}

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Foreign)
Q_DECLARE_METATYPE(Length)

class TestErrorReporting : public SessionTest
{
    Q_OBJECT

private slots:
    void init()
    {
        TFailingForm::failCreate = false;
        TFailingForm::failClose = false;
        SessionTest::init();
    }
    void cleanup()
    {
        SessionTest::cleanup();
        failingForm = nullptr;
    }

    // The dialog is headed by the application title, the program's name while there is none.
    void reportTitleAndText()
    {
        shell::runHandlerReporting([] { throw Exception("before any window"); });
        QVERIFY(createMainWindow());
        shell::runHandlerReporting([] { throw Exception("after the title was set."); });
        QCOMPARE(m_session->reports.size(), std::size_t { 2 });
        QCOMPARE(QString::fromStdString(m_session->reports[0].title), programName());
        QCOMPARE(m_session->reports[0].text, "before any window." + std::string(instructions));
        QCOMPARE(m_session->reports[1].title, "QEM274 Ini Demo");
        QCOMPARE(m_session->reports[1].message(), "after the title was set.");
        QCOMPARE(m_session->halts, 0);
    }

    void twoFailuresInARowGiveTwoReports()
    {
        QVERIFY(startMainWindow());
        shell::runHandlerReporting([] { throw Exception("first"); });
        shell::runHandlerReporting([] { throw Exception("second"); });
        QCOMPARE(m_session->messages(), (std::vector<std::string> { "first.", "second." }));
        QCOMPARE(m_session->halts, 0);
        QVERIFY(!Application->Terminated);
    }

    // A failure while a report is open ends the program with 0 and shows nothing more; from
    // then on no handler runs.
    void failureDuringAReportHalts()
    {
        QVERIFY(startMainWindow());
        bool innerReached = false;
        m_session->onReport = [&innerReached](const Report &) {
            shell::runHandlerReporting([&innerReached] {
                innerReached = true;
                throw Exception("while reporting");
            });
        };
        shell::runHandlerReporting([] { throw Exception("first"); });
        QVERIFY(innerReached);
        QCOMPARE(m_session->messages(), std::vector<std::string> { "first." });
        QCOMPARE(m_session->halts, 1);
        QCOMPARE(m_session->haltCode, 0);
        QVERIFY(Application->Halted());
        QVERIFY(Application->Terminated);

        bool ran = false;
        shell::runHandlerReporting([&ran] { ran = true; });
        shell::runHandlerReporting([] { throw Exception("after the halt"); });
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QVERIFY(!ran);
        QCOMPARE(m_session->reports.size(), std::size_t { 1 });
        QVERIFY(!QFile::exists(stateFileName));
    }

    // The same with the real dialog on screen: the failure arrives from a delivery during the
    // dialog's own loop, and no second dialog opens.
    void failureWhileTheDialogIsOpenHalts()
    {
        QVERIFY(startMainWindow());
        m_session->useRealDialog();
        int dialogsOpen = -1;
        int haltsWhileOpen = -1;
        QObject guard;
        whenErrorDialogShown(&guard, [&](shell::ErrorDialog &dialog) {
            shell::runHandlerReporting([] { throw Exception("while the dialog is open"); });
            dialogsOpen = errorDialogCount();
            haltsWhileOpen = m_session->halts;
            dialog.findChild<QPushButton *>(QStringLiteral("ok"))->click();
        });
        shell::runHandlerReporting([] { throw Exception("first"); });
        QCOMPARE(dialogsOpen, 1);
        QCOMPARE(haltsWhileOpen, 1);
        QCOMPARE(m_session->haltCode, 0);
        QCOMPARE(m_session->halts, 1);
        QCOMPARE(errorDialogCount(), 0);
    }

    // The real ending from inside a report, in a child process: exit code 0, no signal (no
    // window freed under the dialog that lives on the stack), and nothing saved but what the
    // close path saved before the failure. Inside a report of the load, no handler may run on
    // the half-loaded state: the program ends before it, and the file stays as it was.
    void secondEventInAReportEndsTheProcess_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray valid = stateFile("12", "3");
        const QByteArray invalid = stateFile("abc", "5");
        QTest::newRow("load report, second term")
            << invalid << QByteArray("load second term") << invalid;
        QTest::newRow("load report, buQuit") << invalid << QByteArray("load buQuit") << invalid;
        QTest::newRow("typed report, second term")
            << valid << QByteArray("typed second term") << valid;
        // The close path saves the terms as typed, then fails on them.
        QTest::newRow("typed report, buQuit")
            << valid << QByteArray("typed buQuit") << stateFile("abc", "3");
    }
    void secondEventInAReportEndsTheProcess()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, scenario);
        QFETCH(QByteArray, saved);
        QVERIFY(writeFile(stateFileName, stored));
        QProcess child;
        child.setWorkingDirectory(m_session->directory());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QEM274_GUI_CHILD"), QString::fromLatin1(scenario));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(60000)) {
            child.kill();
            QFAIL("the child did not end");
        }
        QCOMPARE(child.readAllStandardOutput(), QByteArray("report open\n"));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(readFile(stateFileName), saved);
    }

    // When the report cannot be built (here the dialog runs out of memory), a fixed text stands
    // in with the same answers, and nothing escapes the delivery.
    void reportThatCannotBeBuilt()
    {
        QVERIFY(startMainWindow());
        int shown = 0;
        Application->SetErrorDialog(
            [this, &shown](const std::string &title, const std::string &text) {
                m_session->reports.push_back({ title, text });
                if (++shown == 1)
                    throw std::bad_alloc();
                return shell::DialogAnswer::Abort;
            });
        shell::runHandlerReporting([] { throw Exception(std::string(1000, 'm')); });
        QCOMPARE(shown, 2);
        QCOMPARE(m_session->reports[1].title, "QEM274 Ini Demo");
        QCOMPARE(m_session->reports[1].text,
            "An error occurred, and its report could not be built." + std::string(instructions));
        QCOMPARE(m_session->halts, 1);
        QCOMPARE(m_session->haltCode, 0);
    }

    // A failing creation handler is reported (while the title is still the program's name) and
    // abandoned where it failed; the window is created all the same and starts normally.
    void creationHandlerFailure()
    {
        TFailingForm::failCreate = true;
        Application->CreateForm(failingForm);
        QVERIFY(failingForm);
        QVERIFY(failingForm->referenceSetDuringCreate);
        QCOMPARE(m_session->messages(), std::vector<std::string> { "creation failed." });
        QCOMPARE(QString::fromStdString(m_session->reports[0].title), programName());
        QCOMPARE(Application->MainForm(), failingForm);
        QCOMPARE(failingForm->Caption(), "set before the failure");
        QVERIFY(failingForm->eOnly);
        QCOMPARE(failingForm->eOnly->Text(), "0");

        QVERIFY(showAndActivate(failingForm));
        QCOMPARE(failingForm->activations, 1);
        QCOMPARE(m_session->reports.size(), std::size_t { 1 });
        QCOMPARE(m_session->halts, 0);
    }

    // Without its window description a form cannot be created: the failure leaves CreateForm
    // and the reference is null again.
    void missingWindowDescription()
    {
        missingForm = reinterpret_cast<TMissingForm *>(this); // poisoned
        try {
            Application->CreateForm(missingForm);
            QFAIL("CreateForm succeeded without a window description");
        } catch (const EResNotFound &error) {
            QCOMPARE(error.what(),
                "Form resource TMissingForm not found. For resourceless forms CreateNew "
                "constructor must be used. See the global variable "
                "RequireDerivedFormResource.");
        }
        QCOMPARE(missingForm, nullptr);
        QCOMPARE(Application->MainForm(), nullptr);
        QVERIFY(m_session->reports.empty());
    }

    // A failing close handler is reported and abandons the close; the next close can succeed.
    void failingCloseHandler()
    {
        QVERIFY(createMainWindow()); // the main window; the failing form is a second window
        Application->CreateForm(failingForm);
        QVERIFY(failingForm);
        QVERIFY(showAndActivate(failingForm));
        TFailingForm::failClose = true;
        failingForm->widget()->close();
        QCOMPARE(failingForm->closes, 1);
        QCOMPARE(m_session->messages(), std::vector<std::string> { "close failed." });
        QVERIFY(failingForm->widget()->isVisible());
        QVERIFY(!Application->Terminated);

        TFailingForm::failClose = false;
        failingForm->widget()->close();
        QCOMPARE(failingForm->closes, 2);
        QCOMPARE(m_session->reports.size(), std::size_t { 1 });
        QVERIFY(!failingForm->widget()->isVisible()); // not the main window: hidden
        QVERIFY(!Application->Terminated);
    }

    // A handler that assigns a field's text starts the field's change handler inside the
    // assignment; its failure is reported right there and the outer handler goes on.
    void failureInsideAnAssignment()
    {
        QVERIFY(startMainWindow());
        std::vector<std::string> log;
        m_session->onReport
            = [&log](const Report &report) { log.push_back("report " + report.message()); };
        qem274f1->buSaveState->OnClick = [&log](TObject *) {
            log.push_back("before");
            qem274f1->eFirstTerm->SetText("abc");
            log.push_back("after the first assignment");
            qem274f1->eSecondTerm->SetText("7");
            log.push_back("end");
        };
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QCOMPARE(log,
            (std::vector<std::string> { "before", "report \"abc\" is an invalid integer.",
                "after the first assignment", "report \"abc\" is an invalid integer.", "end" }));
        QCOMPARE(qem274f1->eFirstTerm->Text(), "abc");
        QCOMPARE(qem274f1->eSecondTerm->Text(), "7");
        QCOMPARE(m_session->halts, 0);
    }

    // Abort ends the program with 0 and no further report is ever shown; no close handler runs.
    void abortHalts()
    {
        QVERIFY(startMainWindow());
        int closes = 0;
        countRuns(qem274f1->OnClose, closes);
        m_session->answer = shell::DialogAnswer::Abort;
        shell::runHandlerReporting([] { throw Exception("fatal"); });
        QCOMPARE(m_session->messages(), std::vector<std::string> { "fatal." });
        QCOMPARE(m_session->halts, 1);
        QCOMPARE(m_session->haltCode, 0);
        QVERIFY(Application->AppNoExceptionMessages);
        QVERIFY(Application->Halted());

        shell::runHandlerReporting([] { throw Exception("later"); });
        Application->ShowException(Exception("shown directly"));
        try {
            throw Exception("handled directly");
        } catch (...) {
            Application->HandleException(nullptr);
        }
        QCloseEvent event;
        QApplication::sendEvent(qem274f1->widget(), &event);
        QCOMPARE(m_session->reports.size(), std::size_t { 1 });
        QCOMPARE(closes, 0);
        QVERIFY(!QFile::exists(stateFileName));
    }

    // Nothing is shown once termination was asked for, nor before the windowing layer is up;
    // the report state is left as it was, so a later failure is shown again.
    void nothingShown_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("terminated") << true;
        QTest::newRow("not initialised") << false;
    }
    void nothingShown()
    {
        QFETCH(bool, terminated);
        QVERIFY(startMainWindow());
        if (terminated)
            Application->Terminate();
        else
            Application->AppInitialized = false;
        shell::runHandlerReporting([] { throw Exception("not shown"); });
        shell::runHandlerReporting([] { throw Exception("not shown either"); });
        const std::size_t hidden = m_session->reports.size();
        Application->Terminated = false;
        Application->AppInitialized = true;

        QCOMPARE(hidden, std::size_t { 0 });
        QCOMPARE(m_session->halts, 0);
        shell::runHandlerReporting([] { throw Exception("shown"); });
        QCOMPARE(m_session->messages(), std::vector<std::string> { "shown." });
    }

    // Failures that are no Exception are reported the same way, with the best message at hand.
    void foreignExceptions_data()
    {
        QTest::addColumn<Foreign>("kind");
        QTest::addColumn<QString>("message"); // empty: any message will do
        QTest::newRow("EConvertError") << Foreign::ConvertError << "\"12a\" is an invalid integer.";
        QTest::newRow("std::runtime_error") << Foreign::RuntimeError << "plain runtime error.";
        QTest::newRow("std::bad_alloc") << Foreign::BadAlloc << QString();
        QTest::newRow("int") << Foreign::Int << QString();
        QTest::newRow("std::string") << Foreign::String << QString();
    }
    void foreignExceptions()
    {
        QFETCH(Foreign, kind);
        QFETCH(QString, message);
        QVERIFY(startMainWindow());
        shell::runHandlerReporting([kind] {
            switch (kind) {
            case Foreign::ConvertError:
                StrToInt("12a");
                break;
            case Foreign::RuntimeError:
                throw std::runtime_error("plain runtime error");
            case Foreign::BadAlloc:
                throw std::bad_alloc();
            case Foreign::Int:
                throw 42;
            case Foreign::String:
                throw std::string("a string");
            }
        });
        QCOMPARE(m_session->reports.size(), std::size_t { 1 });
        const std::string text = m_session->reports[0].text;
        QVERIFY(text.ends_with(instructions));
        const std::string shown = m_session->reports[0].message();
        if (message.isEmpty()) {
            QVERIFY2(shown.size() > 1 && shown.back() == '.', shown.c_str());
        } else {
            QCOMPARE(QString::fromStdString(shown), message);
        }
        QCOMPARE(m_session->halts, 0);
        // The program goes on: the next failure is reported as well.
        shell::runHandlerReporting([] { throw Exception("next"); });
        QCOMPARE(m_session->reports.size(), std::size_t { 2 });
    }

    // The real dialog: title, error icon, the message as plain text, OK then Abort.
    void realDialogShowsTheReport()
    {
        QVERIFY(startMainWindow());
        m_session->useRealDialog();
        bool answered = false;
        QString title, text;
        bool plain = false, modal = false, okDefault = false, icon = false;
        QStringList buttons;
        QObject guard;
        whenErrorDialogShown(&guard, [&](shell::ErrorDialog &dialog) {
            answered = true;
            title = dialog.windowTitle();
            text = shownText(dialog);
            plain = showsPlainText(dialog);
            modal = dialog.isModal() && QApplication::activeModalWidget() == &dialog;
            QList<QPushButton *> list = dialog.findChildren<QPushButton *>();
            std::sort(list.begin(), list.end(), [&dialog](QPushButton *a, QPushButton *b) {
                return a->mapTo(&dialog, QPoint()).x() < b->mapTo(&dialog, QPoint()).x();
            });
            for (QPushButton *button : list)
                if (button->isVisible())
                    buttons << button->text();
            auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("ok"));
            okDefault = ok && ok->isDefault();
            for (QLabel *label : dialog.findChildren<QLabel *>())
                icon = icon || !label->pixmap().isNull();
            ok->click();
        });
        qem274f1->eFirstTerm->SetText("<b>1</b>");
        QVERIFY(answered);
        QCOMPARE(title, "QEM274 Ini Demo");
        QCOMPARE(text, shownReport("\"<b>1</b>\" is an invalid integer."));
        QVERIFY(plain);
        QVERIFY(modal);
        QCOMPARE(buttons, QStringList({ "&OK", "Abort" }));
        QVERIFY(okDefault);
        QVERIFY(icon);
        QCOMPARE(m_session->halts, 0);
    }

    // Every answer but Abort lets the program go on where the user was: the window active again
    // and the focus back in the field. Abort ends it with 0.
    void realDialogAnswers_data() { addAnswerRows(); }
    void realDialogAnswers()
    {
        QFETCH(Answer, way);
        QFETCH(shell::DialogAnswer, result);
        QVERIFY(startMainWindow());
        m_session->useRealDialog();
        QWidget *field = qem274f1->eSecondTerm->widget();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        bool answered = false;
        QObject guard;
        whenErrorDialogShown(&guard, [&answered, way](shell::ErrorDialog &dialog) {
            answered = true;
            answer(dialog, way);
        });
        QTest::keyClicks(field, "x");
        QVERIFY(answered);
        QCOMPARE(qem274f1->eSecondTerm->Text(), "998x");
        QTRY_COMPARE(errorDialogCount(), 0);
        if (result == shell::DialogAnswer::Abort) {
            QCOMPARE(m_session->halts, 1);
            QCOMPARE(m_session->haltCode, 0);
            QVERIFY(Application->AppNoExceptionMessages);
            return;
        }
        QCOMPARE(m_session->halts, 0);
        QVERIFY(!Application->AppNoExceptionMessages);
        QVERIFY(QTest::qWaitForWindowActive(qem274f1->widget()));
        QTRY_COMPARE(QApplication::focusWidget(), field);

        // The program goes on: the next edit is reported again.
        answered = false;
        whenErrorDialogShown(&guard, [&answered](shell::ErrorDialog &dialog) {
            answered = true;
            dialog.findChild<QPushButton *>(QStringLiteral("ok"))->click();
        });
        QTest::keyClicks(field, "y");
        QVERIFY(answered);
        QCOMPARE(m_session->halts, 0);
    }

    // The dialog class itself answers with the application's codes.
    void dialogResults_data() { addAnswerRows(); }
    void dialogResults()
    {
        QFETCH(Answer, way);
        QFETCH(shell::DialogAnswer, result);
        shell::ErrorDialog dialog("title", "message");
        bool answered = false;
        QObject guard;
        whenErrorDialogShown(&guard, [&answered, way](shell::ErrorDialog &shown) {
            answered = true;
            answer(shown, way);
        });
        const int code = dialog.exec();
        QVERIFY(answered);
        QCOMPARE(code, static_cast<int>(result));
    }

    // However long the message, the dialog stays within the screen. Up to the bound the whole
    // message can be read in it; beyond, its head and a mark that it was cut, so that the text
    // laid out stays small whatever was typed.
    void longMessages_data()
    {
        QTest::addColumn<Length>("kind");
        QTest::newRow("short") << Length::Short;
        QTest::newRow("one word of 200 characters") << Length::LongWord;
        QTest::newRow("1400 characters of words") << Length::WordsFillingALabel;
        QTest::newRow("a megabyte of words") << Length::MegabyteOfWords;
        QTest::newRow("a pasted megabyte of digits") << Length::MegabyteOfDigits;
        QTest::newRow("a term of ten megabytes") << Length::TenMegabyteTerm;
    }
    void longMessages()
    {
        QFETCH(Length, kind);
        std::string message;
        switch (kind) {
        case Length::Short:
            message = "short";
            break;
        case Length::LongWord:
            message = std::string(200, 'w');
            break;
        case Length::WordsFillingALabel:
        case Length::MegabyteOfWords:
            for (std::size_t size = kind == Length::WordsFillingALabel ? 1400 : 1 << 20;
                 message.size() < size;)
                message += "word ";
            break;
        case Length::MegabyteOfDigits:
            message = std::string(1 << 20, '7');
            break;
        case Length::TenMegabyteTerm:
            message = std::string(10 << 20, '7');
            break;
        }
        QVERIFY(startMainWindow());
        m_session->useRealDialog();
        bool answered = false;
        QRect frame;
        QString text;
        QObject guard;
        whenErrorDialogShown(&guard, [&](shell::ErrorDialog &dialog) {
            answered = true;
            frame = dialog.frameGeometry();
            text = shownText(dialog);
            dialog.findChild<QPushButton *>(QStringLiteral("ok"))->click();
        });
        if (kind == Length::MegabyteOfDigits) {
            shell::runHandlerReporting([&message] { StrToInt(message); });
            message = "\"" + message + "\" is an invalid integer";
        } else if (kind == Length::TenMegabyteTerm) {
            qem274f1->eFirstTerm->SetText(message); // the real route: the field's change handler
            message = "\"" + message + "\" is an invalid integer";
        } else {
            shell::runHandlerReporting([&message] { throw Exception(message); });
        }
        QVERIFY(answered);
        const QRect screen = qem274f1->widget()->screen()->availableGeometry();
        QVERIFY2(screen.contains(frame),
            qPrintable(QStringLiteral("dialog %1,%2 %3x%4")
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height())));
        if (message.size() <= shell::maxShownMessage) {
            QVERIFY(text == shownReport(message + "."));
        } else {
            const std::string head = message.substr(0, shell::maxShownMessage);
            const std::string mark = "\xE2\x80\xA6 [cut here: the message is "
                + std::to_string(message.size()) + " bytes long]";
            QCOMPARE(text, shownReport(head + mark));
        }
    }
};

QEM274_GUI_TEST_MAIN_WITH_CHILD(TestErrorReporting, secondFailureInAReport)

#include "error_reporting_test.moc"
