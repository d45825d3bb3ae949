// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "gui_support.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <array>
#include <climits>
#include <optional>

using namespace gui_test;

namespace {

// Where each control stands once the window is built, in device pixels; -1 where the control
// sizes itself to its content.
struct Placement
{
    const char *name;
    int left, top, width, height;
};

// The sizes and positions for 120 and 144 dpi are those for 96 times 1.25 and 1.5, with halves
// going to the even neighbour: the button width 75 gives 93.75, so 94, and 112.5, so 112, while
// the height 25 gives 37.5, so 38. A new density can be worked out the same way.
struct Layout
{
    int dpi;
    int clientWidth, clientHeight;
    Placement controls[6];
};

// clang-format off
const Layout layouts[] = {
    {96, 291, 154, {{"eFirstTerm",   32,  40,  90, -1}, {"eSecondTerm", 152,  40,  97, -1},
                    {"laSum",        32,  83,  -1, -1}, {"laProduct",   160,  83,  -1, -1},
                    {"buSaveState",  40,   8,  75, 25}, {"buQuit",      168,   8,  75, 25}}},
    {120, 364, 192, {{"eFirstTerm",  40,  50, 112, -1}, {"eSecondTerm", 190,  50, 121, -1},
                     {"laSum",       40, 104,  -1, -1}, {"laProduct",   200, 104,  -1, -1},
                     {"buSaveState", 50,  10,  94, 31}, {"buQuit",      210,  10,  94, 31}}},
    {144, 436, 231, {{"eFirstTerm",  48,  60, 135, -1}, {"eSecondTerm", 228,  60, 146, -1},
                     {"laSum",       48, 124,  -1, -1}, {"laProduct",   240, 124,  -1, -1},
                     {"buSaveState", 60,  12, 112, 38}, {"buQuit",      252,  12, 112, 38}}},
};
// clang-format on

int screenDpi()
{
    // The density is a floating-point value; rounding lets it be compared with the whole numbers
    // in the table.
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
}

// Returns null when the table has no entry for the density, which the caller has to check.
// Otherwise the pointer refers to the constant table and stays valid.
const Layout *layoutForScreen()
{
    for (const Layout &layout : layouts)
        if (layout.dpi == screenDpi())
            return &layout;
    return nullptr;
}

// Searches the main form's own list, so the form must exist. The control stays owned by that list;
// null means that no control has the name.
TControl *control(const char *name)
{
    for (const auto &c : qem274f1->Controls())
        if (c->Name() == name)
            return c.get();
    return nullptr;
}

// The ways of closing the window.
enum class CloseWay { ClickQuit, KeyQuit, CloseEvent, WidgetClose, WindowClose };

// The geometry values in the order of the state file; the index into the values.
enum Geometry { Left, Top, Width, Height };

} // namespace

// Lets the enums serve as column types of test data. The declaration has to stand outside any
// namespace and ahead of the first use in addColumn.
Q_DECLARE_METATYPE(CloseWay)
Q_DECLARE_METATYPE(Geometry)

class TestWindow : public SessionTest
{
    Q_OBJECT

private slots:
    void screenDensityIsTheExpectedOne()
    {
        // The CTest variants of this test run on screens of other densities; a configuration
        // that did not take would otherwise pass as the 96 dpi run.
        const QByteArray expected = qgetenv("QEM274_EXPECTED_DPI");
        // With the variable unset, 96 is expected. A value that is not a number becomes 0 and
        // fails the comparison instead of being ignored.
        QCOMPARE(screenDpi(), expected.isEmpty() ? 96 : expected.toInt());
    }

    // Looks at the window between its creation and its first showing. The terms are still 0 here
    // and the position is the stored one; a started window has 999 and 998 at 30, 10 instead.
    void windowAsBuilt()
    {
        const Layout *layout = layoutForScreen();
        if (!layout)
            QSKIP("no layout table for this screen's density");
        QVERIFY(createMainWindow());

        QStringList names;
        for (const auto &c : qem274f1->Controls()) {
            names << QString::fromStdString(c->Name());
            QCOMPARE(c->widget()->objectName(), QString::fromStdString(c->Name()));
            QCOMPARE(c->widget()->parentWidget(), qem274f1->widget());
        }
        // The list is compared in order, so a control that is missing, added or moved to another
        // place fails here.
        QCOMPARE(names,
            QStringList(
                { "eFirstTerm", "eSecondTerm", "laSum", "laProduct", "buSaveState", "buQuit" }));

        // The stored position, the client size adapted to the density; not yet shown.
        QCOMPARE(qem274f1->Left(), 1422);
        QCOMPARE(qem274f1->Top(), 629);
        QCOMPARE(qem274f1->Width(), layout->clientWidth);
        QCOMPARE(qem274f1->Height(), layout->clientHeight);
        // The form's record and the size of the widget are separate values; here both have to
        // agree.
        QCOMPARE(qem274f1->widget()->size(), QSize(layout->clientWidth, layout->clientHeight));
        QVERIFY(!qem274f1->widget()->isVisible());

        QCOMPARE(qem274f1->Caption(), "QEM274- ini file demonstrator. Version 25 Jun 22");
        QCOMPARE(
            qem274f1->widget()->windowTitle(), "QEM274- ini file demonstrator. Version 25 Jun 22");
        QCOMPARE(Application->Title(), "QEM274 Ini Demo");
        QCOMPARE(qem274f1->widget()->windowIconText(), "QEM274 Ini Demo");

        QCOMPARE(qem274f1->eFirstTerm->Text(), "0");
        QCOMPARE(qem274f1->eSecondTerm->Text(), "0");
        QCOMPARE(qem274f1->laSum->Caption(), "0");
        QCOMPARE(qem274f1->laProduct->Caption(), "0");
        QCOMPARE(qem274f1->buSaveState->Caption(), "buSaveState");
        QCOMPARE(qem274f1->buQuit->Caption(), "buQuit");
        QVERIFY(m_session->reports.empty());

        for (const Placement &p : layout->controls) {
            // A name without a control gives null, and the check after it then names the control.
            TControl *c = control(p.name);
            QVERIFY2(c, p.name);
            QWidget *w = c->widget();
            // Collected up front so that a failed check shows where the control really stands and
            // how large it is.
            const QByteArray where = QByteArray(p.name) + " at " + QByteArray::number(w->x()) + ","
                + QByteArray::number(w->y()) + " size " + QByteArray::number(w->width()) + "x"
                + QByteArray::number(w->height());
            QVERIFY2(w->pos() == QPoint(p.left, p.top), where);
            // The -1 entries depend on font and style, so the widget's own size hint is the
            // measure there; the other entries are exact.
            QVERIFY2(w->width() == (p.width >= 0 ? p.width : w->sizeHint().width()), where);
            QVERIFY2(w->height() == (p.height >= 0 ? p.height : w->sizeHint().height()), where);
        }

        const auto *first = qobject_cast<QLineEdit *>(qem274f1->eFirstTerm->widget());
        const auto *second = qobject_cast<QLineEdit *>(qem274f1->eSecondTerm->widget());
        QVERIFY(first && second);
        // 32767 is the usual limit of QLineEdit, so a field left at its default fails.
        QVERIFY(first->maxLength() > 32767);
        QVERIFY(second->maxLength() > 32767);
        QVERIFY(!first->isReadOnly() && !second->isReadOnly());
        // Labels that took the focus would become stops in the walk with the Tab key.
        QCOMPARE(qem274f1->laSum->widget()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(qem274f1->laProduct->widget()->focusPolicy(), Qt::NoFocus);
        for (TButton *button : { qem274f1->buSaveState, qem274f1->buQuit }) {
            const auto *push = qobject_cast<QPushButton *>(button->widget());
            QVERIFY(push && !push->isDefault() && !push->autoDefault());
        }
    }

    // Tab walks eFirstTerm, eSecondTerm, buSaveState, buQuit and round again; an edit field
    // entered by Tab has its whole text selected.
    void tabOrder()
    {
        QVERIFY(startMainWindow());
        QTRY_COMPARE(QApplication::focusWidget(), qem274f1->eFirstTerm->widget());
        // Begins with the second field because the first has the focus already; the last entry
        // checks the step from buQuit back to the start.
        const std::vector<TControl *> order { qem274f1->eSecondTerm, qem274f1->buSaveState,
            qem274f1->buQuit, qem274f1->eFirstTerm };
        for (TControl *next : order) {
            // The key goes to whatever has the focus, which the check of the previous round has
            // just confirmed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), next->widget());
            // The cast gives null for the buttons, so the selection is checked for the edit fields
            // alone.
            if (auto *edit = qobject_cast<QLineEdit *>(next->widget()))
                QCOMPARE(edit->selectedText(), edit->text());
        }
        QCOMPARE(qem274f1->eFirstTerm->Text(), "999");
        // Selected again after the full round, and the text was not changed by it.
        QCOMPARE(qobject_cast<QLineEdit *>(qem274f1->eFirstTerm->widget())->selectedText(), "999");
    }

    // No length limit: a pasted text far beyond the toolkit's usual 32767 characters stays whole.
    void editFieldsHoldLongTexts()
    {
        QVERIFY(startMainWindow());
        auto *edit = qobject_cast<QLineEdit *>(qem274f1->eSecondTerm->widget());
        edit->setFocus();
        edit->selectAll();
        // Digits alone, so the length is the one reason for the conversion to fail and there is no
        // line break at which the paste could be cut.
        const QString pasted(40000, QLatin1Char('1'));
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(qem274f1->eSecondTerm->Text().size(), std::size_t { 40000 });
        // Too long for an integer, so the one recompute of the paste is reported.
        QCOMPARE(m_session->reports.size(), std::size_t { 1 });
    }

    void saveButtonWritesTheStateFile()
    {
        QVERIFY(startMainWindow());
        // Makes sure that the file read below comes from this click and was not already there.
        QVERIFY(!QFile::exists(stateFileName));
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QCOMPARE(readFile(stateFileName),
            "[Terms]\r\nFirstTerm=999\r\nSecondTerm=998\r\n\r\n[AppWindow]\r\nleft=30\r\n"
            "top=10\r\nwidth=350\r\nheight=120\r\n");
        // Saving must not close anything: no termination is asked for.
        QVERIFY(!Application->Terminated);
        QVERIFY(m_session->reports.empty());
    }

    // Every way of closing runs the one close path: the close handler once, the state saved,
    // termination asked for; the window itself stays until the loop has ended.
    void closePath_data()
    {
        QTest::addColumn<CloseWay>("way");
        QTest::newRow("buQuit clicked") << CloseWay::ClickQuit;
        QTest::newRow("buQuit by keyboard") << CloseWay::KeyQuit;
        QTest::newRow("close event") << CloseWay::CloseEvent;
        QTest::newRow("QWidget::close") << CloseWay::WidgetClose;
        QTest::newRow("QWindow::close") << CloseWay::WindowClose;
    }
    void closePath()
    {
        QFETCH(CloseWay, way);
        QVERIFY(startMainWindow());
        int closes = 0;
        // Counts the runs of the close handler, so a way of closing that reaches it twice shows as
        // 2.
        countRuns(qem274f1->OnClose, closes);
        // Other values than the 999 and 998 of the start, so the file proves that the close saved
        // what the fields held at that moment.
        qem274f1->eFirstTerm->SetText("12");
        qem274f1->eSecondTerm->SetText("30");
        QWidget *window = qem274f1->widget();
        switch (way) {
        case CloseWay::ClickQuit:
            QTest::mouseClick(qem274f1->buQuit->widget(), Qt::LeftButton);
            break;
        case CloseWay::KeyQuit:
            // Space presses the button that has the focus, so the focus has to be set first.
            qem274f1->buQuit->widget()->setFocus();
            QTest::keyClick(qem274f1->buQuit->widget(), Qt::Key_Space);
            break;
        case CloseWay::CloseEvent: {
            QCloseEvent event;
            // Hands the event straight to the widget, without going through QWidget::close.
            QApplication::sendEvent(window, &event);
            break;
        }
        case CloseWay::WidgetClose:
            window->close();
            break;
        case CloseWay::WindowClose:
            // The native window handle exists because the window has already been shown.
            window->windowHandle()->close();
            break;
        }
        QCOMPARE(closes, 1);
        QVERIFY(Application->Terminated);
        QCOMPARE(readFile(stateFileName),
            "[Terms]\r\nFirstTerm=12\r\nSecondTerm=30\r\n\r\n[AppWindow]\r\nleft=30\r\n"
            "top=10\r\nwidth=350\r\nheight=120\r\n");
        QVERIFY(window->isVisible());
        QVERIFY(m_session->reports.empty());
        QCOMPARE(m_session->halts, 0);
    }

    // A close whose handler fails is abandoned: reported, the window open, no termination; once
    // the cause is gone, the next close goes through.
    void failedCloseKeepsTheWindowOpen()
    {
        QVERIFY(startMainWindow());
        int closes = 0;
        countRuns(qem274f1->OnClose, closes);
        // The assignment itself already reports the failed recompute; the reports are cleared next
        // so that the close alone is counted.
        qem274f1->eFirstTerm->SetText("abc");
        m_session->reports.clear();

        QCloseEvent event;
        QApplication::sendEvent(qem274f1->widget(), &event);
        QCOMPARE(closes, 1);
        QCOMPARE(
            m_session->messages(), std::vector<std::string> { "\"abc\" is an invalid integer." });
        QVERIFY(!Application->Terminated);
        QVERIFY(qem274f1->widget()->isVisible());

        // The field still holds abc, so the handler runs and fails a second time: an abandoned
        // close must not block the next attempt.
        QTest::mouseClick(qem274f1->buQuit->widget(), Qt::LeftButton);
        QCOMPARE(closes, 2);
        QCOMPARE(m_session->reports.size(), std::size_t { 2 });
        QVERIFY(!Application->Terminated);

        // A valid term recomputes without an error, so the number of reports stays at 2 through
        // the last close.
        qem274f1->eFirstTerm->SetText("5");
        QTest::mouseClick(qem274f1->buQuit->widget(), Qt::LeftButton);
        QCOMPARE(closes, 3);
        QCOMPARE(m_session->reports.size(), std::size_t { 2 });
        QVERIFY(Application->Terminated);
        // Just the beginning is compared: it shows that the corrected 5 was saved and not the abc
        // of the failed attempts.
        QVERIFY(readFile(stateFileName).startsWith("[Terms]\r\nFirstTerm=5\r\nSecondTerm=998\r\n"));
    }

    // The activation handler runs when the focus first enters the window, and never again: not
    // when the focus comes back from another window, nor after an error report, nor after the
    // window was minimised. Text typed since stays.
    void activationRunsOnce()
    {
        QVERIFY(createMainWindow());
        int activations = 0;
        countRuns(qem274f1->OnActivate, activations);
        QVERIFY(!QFile::exists(stateFileName));
        QCOMPARE(activations, 0);
        QVERIFY(showAndActivate(qem274f1));
        QCOMPARE(activations, 1);
        QCOMPARE(QApplication::focusWidget(), qem274f1->eFirstTerm->widget());
        QTest::keyClicks(qem274f1->eFirstTerm->widget(), "5");
        QCOMPARE(qem274f1->eFirstTerm->Text(), "9995");
        // Something another program could do between two activations.
        QVERIFY(writeFile(stateFileName, "[Terms]\r\nFirstTerm=1\r\n"));

        QWidget other;
        other.setWindowTitle("another window");
        other.resize(100, 50);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        qem274f1->widget()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(qem274f1->widget()));
        QCOMPARE(activations, 1);

        m_session->useRealDialog();
        bool answered = false;
        QObject guard;
        whenErrorDialogShown(&guard, [&answered](shell::ErrorDialog &dialog) {
            answered = true;
            dialog.findChild<QPushButton *>(QStringLiteral("ok"))->click();
        });
        shell::runHandlerReporting([] { throw Exception("report in between"); });
        QVERIFY(answered);
        QVERIFY(QTest::qWaitForWindowActive(qem274f1->widget()));
        QCOMPARE(activations, 1);

        qem274f1->widget()->showMinimized();
        qem274f1->widget()->showNormal();
        qem274f1->widget()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(qem274f1->widget()));
        QCOMPARE(activations, 1);
        QCOMPARE(qem274f1->eFirstTerm->Text(), "9995");
        QCOMPARE(m_session->halts, 0);
    }

    // Each geometry value is assigned on its own and takes effect at once; a negative size is
    // recorded as 0; values the screen cannot show are recorded unchanged while the native window
    // stays within what the screen can hold.
    void geometryAssignment_data()
    {
        // The field picks the value to assign; recorded is what the form returns afterwards, and
        // nativeExact tells whether the native window has to match the record.
        QTest::addColumn<Geometry>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<bool>("nativeExact");
        // clang-format off
        QTest::newRow("left 100")          << Left   << 100     << 100     << true;
        QTest::newRow("top 200")           << Top    << 200     << 200     << true;
        QTest::newRow("width 200")         << Width  << 200     << 200     << true;
        QTest::newRow("height 80")         << Height << 80      << 80      << true;
        // A negative position is an ordinary place partly off the screen, so the window follows it
        // exactly; negative sizes, below, are raised to 0.
        QTest::newRow("left -5")           << Left   << -5      << -5      << true;
        QTest::newRow("width -5")          << Width  << -5      << 0       << false;
        QTest::newRow("height -5")         << Height << -5      << 0       << false;
        // 0 is recorded as given, but the native window is not required to shrink that far.
        QTest::newRow("width 0")           << Width  << 0       << 0       << false;
        // At this value, adding even the width of 350 would leave the range of int.
        QTest::newRow("left max")          << Left   << INT_MAX << INT_MAX << false;
        QTest::newRow("top min")           << Top    << INT_MIN << INT_MIN << false;
        QTest::newRow("width max")         << Width  << INT_MAX << INT_MAX << false;
        QTest::newRow("height max")        << Height << INT_MAX << INT_MAX << false;
        QTest::newRow("height min")        << Height << INT_MIN << 0       << false;
        // clang-format on
    }
    void geometryAssignment()
    {
        QFETCH(Geometry, field);
        QFETCH(int, value);
        QFETCH(int, recorded);
        QFETCH(bool, nativeExact);
        QVERIFY(startMainWindow());
        // Reads the values in the order of the Geometry enum, which is what makes the enum usable
        // as an index further down.
        const auto values = [] {
            return std::array<int, 4> { qem274f1->Left(), qem274f1->Top(), qem274f1->Width(),
                qem274f1->Height() };
        };
        std::array<int, 4> expected = values();
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QCOMPARE(expected, (std::array<int, 4> { 30, 10, 350, 120 }));
        switch (field) {
        case Left:
            qem274f1->SetLeft(value);
            break;
        case Top:
            qem274f1->SetTop(value);
            break;
        case Width:
            qem274f1->SetWidth(value);
            break;
        case Height:
            qem274f1->SetHeight(value);
            break;
        }
        // One entry changes and the other three keep their start values, so a setter that disturbs
        // another value fails.
        expected[static_cast<std::size_t>(field)] = recorded;
        QCOMPARE(values(), expected);

        QWidget *window = qem274f1->widget();
        // The position is that of the outer frame, while the size is that of the area inside it;
        // the record follows the same split.
        const std::array<int, 4> native { window->frameGeometry().x(), window->frameGeometry().y(),
            window->width(), window->height() };
        if (nativeExact)
            QCOMPARE(native, expected);
        // The virtual size spans all screens joined to this one, so a width of INT_MAX has to be
        // held to that even on a multi-screen desktop.
        const QSize screen = window->screen()->virtualSize();
        QVERIFY2(window->width() >= 0 && window->width() <= screen.width(),
            QByteArray::number(window->width()));
        QVERIFY2(window->height() >= 0 && window->height() <= screen.height(),
            QByteArray::number(window->height()));
        QVERIFY(qAbs(native[0]) <= 32767 && qAbs(native[1]) <= 32767);

        // Whatever the window system answers later, the record keeps the assigned values, and a
        // save stores them.
        QCoreApplication::processEvents();
        // The second pass picks up events that handling the first ones may have caused.
        QCoreApplication::processEvents();
        QCOMPARE(values(), expected);
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        // The file has to carry the recorded values, not those of the native window: the row "top
        // min" gives top=-2147483648, and "height min" gives height=0.
        QCOMPARE(readFile(stateFileName),
            "[Terms]\r\nFirstTerm=999\r\nSecondTerm=998\r\n\r\n[AppWindow]\r\nleft="
                + QByteArray::number(expected[0]) + "\r\ntop=" + QByteArray::number(expected[1])
                + "\r\nwidth=" + QByteArray::number(expected[2])
                + "\r\nheight=" + QByteArray::number(expected[3]) + "\r\n");
        QVERIFY(m_session->reports.empty());
    }
};

QEM274_GUI_TEST_MAIN(TestWindow)

#include "window_test.moc"
