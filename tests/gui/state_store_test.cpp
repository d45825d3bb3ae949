// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "gui_support.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QFileInfo>
#include <QScreen>

#include <array>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

using namespace gui_test;

namespace {

QByteArray stateFile(
    const QByteArray &first, const QByteArray &second, int left, int top, int width, int height)
{
    return "[Terms]\r\nFirstTerm=" + first + "\r\nSecondTerm=" + second
        + "\r\n\r\n[AppWindow]\r\nleft=" + QByteArray::number(left)
        + "\r\ntop=" + QByteArray::number(top) + "\r\nwidth=" + QByteArray::number(width)
        + "\r\nheight=" + QByteArray::number(height) + "\r\n";
}

// A file error's message, naming the state file.
std::string fileError(const char *failure)
{
    return std::string(failure) + " \"" + stateFileName + "\".";
}

std::array<int, 4> geometry()
{
    return { qem274f1->Left(), qem274f1->Top(), qem274f1->Width(), qem274f1->Height() };
}

// As root every file is readable whatever its mode; for the length of one load the process
// acts as an unprivileged user, so that the system really refuses the open.
class UnprivilegedScope
{
public:
    UnprivilegedScope()
    {
        if (::geteuid() == 0)
            m_dropped = ::seteuid(65534) == 0;
    }
    ~UnprivilegedScope()
    {
        if (m_dropped)
            (void)!::seteuid(0);
    }
    UnprivilegedScope(const UnprivilegedScope &) = delete;
    UnprivilegedScope &operator=(const UnprivilegedScope &) = delete;
    bool unprivileged() const { return ::geteuid() != 0; }

private:
    bool m_dropped = false;
};

const QByteArray invalid = QByteArray("\"abc\" is an invalid integer.");

// The routes into a handler of the window that need no activation to reach it.
enum class Route { AccessiblePress, MouseClick, KeyPress, CloseEvent, ProgrammaticClose };

void quitBy(Route route)
{
    QWidget *quit = qem274f1->buQuit->widget();
    switch (route) {
    case Route::AccessiblePress: {
        // As an assistive technology presses a button: no input event reaches the window.
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(quit);
        QVERIFY(button && button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        break;
    }
    case Route::MouseClick:
        QTest::mouseClick(quit, Qt::LeftButton);
        break;
    case Route::KeyPress:
        QTest::keyClick(quit, Qt::Key_Space);
        break;
    case Route::CloseEvent: {
        QCloseEvent event;
        QApplication::sendEvent(qem274f1->widget(), &event);
        break;
    }
    case Route::ProgrammaticClose:
        qem274f1->Close();
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Route)

class TestStateStore : public SessionTest
{
    Q_OBJECT

private slots:
    // A window that never got the focus (a window manager that withholds it, a compositor
    // without a seat) is still loaded before anything can save: whatever route reaches a
    // handler first runs the first activation, once, ahead of it.
    void everyRouteLoadsBeforeItSaves_data()
    {
        QTest::addColumn<Route>("route");
        QTest::newRow("buQuit pressed by accessibility") << Route::AccessiblePress;
        QTest::newRow("buQuit clicked") << Route::MouseClick;
        QTest::newRow("buQuit by key") << Route::KeyPress;
        QTest::newRow("close request") << Route::CloseEvent;
        QTest::newRow("Close from code") << Route::ProgrammaticClose;
    }
    void everyRouteLoadsBeforeItSaves()
    {
        QFETCH(Route, route);
        const QByteArray stored = stateFile("12", "3", 40, 20, 500, 200);
        QVERIFY(writeFile(stateFileName, stored));
        QVERIFY(createMainWindow());
        std::vector<std::string> order;
        runBefore(qem274f1->OnActivate, [&order](TObject *) { order.push_back("activate"); });
        runBefore(
            qem274f1->OnClose, [&order](TObject *, TCloseAction &) { order.push_back("close"); });
        QVERIFY(Application->ActiveFormRecord() == nullptr);

        quitBy(route);
        QTRY_VERIFY(Application->Terminated);
        QCOMPARE(order, (std::vector<std::string> { "activate", "close" }));
        QCOMPARE(readFile(stateFileName), stored);
        QCOMPARE(qem274f1->eFirstTerm->Text(), "12");
        QVERIFY(m_session->reports.empty());
    }

    void firstStartWithoutAFile()
    {
        QVERIFY(startMainWindow());
        QCOMPARE(qem274f1->eFirstTerm->Text(), "999");
        QCOMPARE(qem274f1->eSecondTerm->Text(), "998");
        QCOMPARE(qem274f1->laSum->Caption(), "1997");
        QCOMPARE(qem274f1->laProduct->Caption(), "997002");
        QCOMPARE(geometry(), (std::array<int, 4> { 30, 10, 350, 120 }));
        QCOMPARE(qem274f1->widget()->frameGeometry().topLeft(), QPoint(30, 10));
        QCOMPARE(qem274f1->widget()->size(), QSize(350, 120));
        QVERIFY(m_session->reports.empty());
        QCoreApplication::processEvents();
        QVERIFY(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QCOMPARE(readFile(stateFileName),
            QByteArray("[Terms]\r\nFirstTerm=999\r\nSecondTerm=998\r\n\r\n[AppWindow]\r\n"
                       "left=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n"));
        QVERIFY(m_session->reports.empty());
    }

    // The load in its order: each term assigned (recomputing when it changes the field), then
    // left, top, width, height, then the final recompute. Every report is logged with what the
    // second field and Left held at that moment, which shows where in the load it came from.
    // A save right after writes back what the load put into the window.
    void load_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QByteArrayList>("reports");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QList<int>>("geometry");
        QTest::addColumn<QByteArray>("sum");
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QList<int>>("events"); // change events of the first and second field
        QTest::addColumn<QByteArray>("saved");

        QTest::newRow("no file") << QByteArray() << QByteArrayList() << QByteArray("999")
                                 << QByteArray("998") << QList<int> { 30, 10, 350, 120 }
                                 << QByteArray("1997") << QByteArray("997002")
                                 << QList<int> { 1, 1 }
                                 << stateFile("999", "998", 30, 10, 350, 120);
        QTest::newRow("valid terms and geometry")
            << stateFile("12", "30", 40, 20, 300, 200) << QByteArrayList() << QByteArray("12")
            << QByteArray("30") << QList<int> { 40, 20, 300, 200 } << QByteArray("42")
            << QByteArray("360") << QList<int> { 1, 1 } << stateFile("12", "30", 40, 20, 300, 200);
        QTest::newRow("first invalid, second valid")
            << stateFile("abc", "5", 40, 20, 300, 200)
            << QByteArrayList { invalid + "|0|1422", invalid + "|5|1422", invalid + "|5|40" }
            << QByteArray("abc") << QByteArray("5") << QList<int> { 40, 20, 300, 200 }
            << QByteArray("0") << QByteArray("0") << QList<int> { 1, 1 }
            << stateFile("abc", "5", 40, 20, 300, 200);
        QTest::newRow("second invalid alone")
            << stateFile("5", "x", 40, 20, 300, 200)
            << QByteArrayList { "\"x\" is an invalid integer.|x|1422",
                   "\"x\" is an invalid integer.|x|40" }
            << QByteArray("5") << QByteArray("x") << QList<int> { 40, 20, 300, 200 }
            << QByteArray("5") << QByteArray("0") << QList<int> { 1, 1 }
            << stateFile("5", "x", 40, 20, 300, 200);
        // The field cannot hold E9 and shows a replacement character instead: the second
        // recompute of that assignment fails out of it and ends the load.
        QTest::newRow("first holds byte E9")
            << stateFile("1\xE9", "5", 40, 20, 300, 200)
            << QByteArrayList { "\"1\xEF\xBF\xBD\" is an invalid integer.|0|1422",
                   "\"1\xEF\xBF\xBD\" is an invalid integer.|0|1422" }
            << QByteArray("1\xEF\xBF\xBD") << QByteArray("0") << QList<int> { 1422, 629, 291, 154 }
            << QByteArray("0") << QByteArray("0") << QList<int> { 2, 0 }
            << stateFile("1\xEF\xBF\xBD", "0", 1422, 629, 291, 154);
        // EF BB BF in front of a term is part of it: the field shows U+FEFF, which is no digit, and
        // the save writes the bytes back.
        QTest::newRow("first starts with EF BB BF")
            << stateFile("\xEF\xBB\xBF"
                         "12",
                   "30", 40, 20, 300, 200)
            << QByteArrayList { "\"\xEF\xBB\xBF"
                                "12\" is an invalid integer.|0|1422",
                   "\"\xEF\xBB\xBF"
                   "12\" is an invalid integer.|30|1422",
                   "\"\xEF\xBB\xBF"
                   "12\" is an invalid integer.|30|40" }
            << QByteArray("\xEF\xBB\xBF"
                          "12")
            << QByteArray("30") << QList<int> { 40, 20, 300, 200 } << QByteArray("0")
            << QByteArray("0") << QList<int> { 1, 1 }
            << stateFile("\xEF\xBB\xBF"
                         "12",
                   "30", 40, 20, 300, 200);
        QTest::newRow("first equals the field's text")
            << QByteArray("[Terms]\r\nFirstTerm=0\r\nSecondTerm=5\r\n") << QByteArrayList()
            << QByteArray("0") << QByteArray("5") << QList<int> { 30, 10, 350, 120 }
            << QByteArray("5") << QByteArray("0") << QList<int> { 0, 1 }
            << stateFile("0", "5", 30, 10, 350, 120);
        QTest::newRow("unusable geometry values")
            << QByteArray("[AppWindow]\r\nleft=abc\r\ntop=20\r\nwidth=\r\nheight=2147483648\r\n"
                          "[Terms]\r\nFirstTerm=1\r\nSecondTerm=2\r\n")
            << QByteArrayList() << QByteArray("1") << QByteArray("2")
            << QList<int> { 30, 20, 350, 120 } << QByteArray("3") << QByteArray("2")
            << QList<int> { 1, 1 }
            << QByteArray("[AppWindow]\r\nleft=30\r\ntop=20\r\nwidth=350\r\nheight=120\r\n\r\n"
                          "[Terms]\r\nFirstTerm=1\r\nSecondTerm=2\r\n");
        QTest::newRow("extreme geometry")
            << stateFile("1", "2", INT_MAX, INT_MIN, INT_MAX, -5) << QByteArrayList()
            << QByteArray("1") << QByteArray("2") << QList<int> { INT_MAX, INT_MIN, INT_MAX, 0 }
            << QByteArray("3") << QByteArray("2") << QList<int> { 1, 1 }
            << stateFile("1", "2", INT_MAX, INT_MIN, INT_MAX, 0);
        QTest::newRow("names in other case, hex values")
            << QByteArray("[terms]\r\nfirstterm = $10\r\n[APPWINDOW]\r\nLEFT=0x20\r\n")
            << QByteArrayList() << QByteArray("$10") << QByteArray("998")
            << QList<int> { 32, 10, 350, 120 } << QByteArray("1014") << QByteArray("15968")
            << QList<int> { 1, 1 }
            << QByteArray("[terms]\r\nfirstterm=$10\r\nSecondTerm=998\r\n\r\n[APPWINDOW]\r\n"
                          "LEFT=32\r\ntop=10\r\nwidth=350\r\nheight=120\r\n");
    }
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArrayList, reports);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QList<int>, geometry);
        QFETCH(QByteArray, sum);
        QFETCH(QByteArray, product);
        QFETCH(QList<int>, events);
        QFETCH(QByteArray, saved);
        if (!file.isNull())
            QVERIFY(writeFile(stateFileName, file));

        QVERIFY(createMainWindow());
        QByteArrayList log;
        m_session->onReport = [&log](const Report &report) {
            log << bytes(report.message()) + "|" + bytes(qem274f1->eSecondTerm->Text()) + "|"
                    + QByteArray::number(qem274f1->Left());
        };
        std::array<int, 2> changes {};
        for (std::size_t i = 0; i < 2; ++i) {
            TEdit *field = i == 0 ? qem274f1->eFirstTerm : qem274f1->eSecondTerm;
            countRuns(field->OnChange, changes[i]);
        }
        QVERIFY(showAndActivate(qem274f1));

        QCOMPARE(log, reports);
        QCOMPARE(qem274f1->eFirstTerm->Text(), toStd(first));
        QCOMPARE(qem274f1->eSecondTerm->Text(), toStd(second));
        QCOMPARE(::geometry(),
            (std::array<int, 4> { geometry[0], geometry[1], geometry[2], geometry[3] }));
        QCOMPARE(qem274f1->laSum->Caption(), toStd(sum));
        QCOMPARE(qem274f1->laProduct->Caption(), toStd(product));
        QCOMPARE(QList<int>({ changes[0], changes[1] }), events);
        QCOMPARE(m_session->halts, 0);
        // The load writes nothing, and the native window stays within what the screen holds.
        QCOMPARE(readFile(stateFileName), file);
        const QSize screen = qem274f1->widget()->screen()->virtualSize();
        QVERIFY(qem274f1->widget()->width() <= screen.width());
        QVERIFY(qem274f1->widget()->height() <= screen.height());

        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QCOMPARE(readFile(stateFileName), saved);
    }

    // A file that exists but may not be read ends the load at once with the open failure:
    // nothing assigned, no recompute. A save fails the same way and writes nothing.
    void unreadableFile()
    {
        const QByteArray content = stateFile("12", "30", 40, 20, 300, 200);
        QVERIFY(writeFile(stateFileName, content));
        QVERIFY(QFile::setPermissions(stateFileName, QFileDevice::Permissions()));
        // The unprivileged user must reach the file to be refused it.
        QVERIFY(::chmod(QFile::encodeName(m_session->directory()).constData(), 0755) == 0);
        QVERIFY(createMainWindow());
        int changes = 0;
        for (TEdit *field : { qem274f1->eFirstTerm, qem274f1->eSecondTerm }) {
            countRuns(field->OnChange, changes);
        }
        qem274f1->laSum->SetCaption("untouched");
        {
            UnprivilegedScope scope;
            if (!scope.unprivileged())
                QSKIP("cannot act as an unprivileged user here, so no file is unreadable");
            {
                QFile probe(stateFileName);
                if (probe.open(QIODevice::ReadOnly))
                    QSKIP("the file system lets this user read a file of mode 000");
            }
            QVERIFY(showAndActivate(qem274f1));
            QCOMPARE(m_session->messages(),
                std::vector<std::string> { fileError("Unable to open file") });
            QCOMPARE(qem274f1->eFirstTerm->Text(), "0");
            QCOMPARE(qem274f1->eSecondTerm->Text(), "0");
            QCOMPARE(geometry(), (std::array<int, 4> { 1422, 629, 291, 154 }));
            QCOMPARE(qem274f1->laSum->Caption(), "untouched");
            QCOMPARE(changes, 0);

            QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
            QCOMPARE(m_session->reports.size(), std::size_t { 2 });
            QCOMPARE(m_session->reports[1].message(), fileError("Unable to open file"));
            QCOMPARE(qem274f1->laSum->Caption(), "untouched");
        }
        QVERIFY(QFile::setPermissions(stateFileName, QFileDevice::ReadOwner));
        QCOMPARE(readFile(stateFileName), content);
    }

    // An invalid term does not stop a save: the file is complete when the recompute fails.
    void saveWithAnInvalidTerm()
    {
        QVERIFY(startMainWindow());
        qem274f1->eFirstTerm->SetText("abc");
        m_session->reports.clear();
        QByteArray fileAtReport;
        m_session->onReport
            = [&fileAtReport](const Report &) { fileAtReport = readFile(stateFileName); };
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QCOMPARE(m_session->messages(), std::vector<std::string> { toStd(invalid) });
        QCOMPARE(fileAtReport, stateFile("abc", "998", 30, 10, 350, 120));
        QCOMPARE(readFile(stateFileName), fileAtReport);
        QCOMPARE(qem274f1->laSum->Caption(), "1997");
        QCOMPARE(qem274f1->laProduct->Caption(), "997002");
    }

    // Where the file cannot be created, the load works from the defaults, and every save and
    // every close reports the create failure, writes nothing and keeps the window open.
    void fileCannotBeCreated()
    {
        QVERIFY(QDir().mkdir(stateFileName));
        QVERIFY(startMainWindow());
        QVERIFY(m_session->reports.empty());
        QCOMPARE(qem274f1->eFirstTerm->Text(), "999");
        QCOMPARE(geometry(), (std::array<int, 4> { 30, 10, 350, 120 }));
        // The save ends at its first write: the final recompute does not run.
        qem274f1->laSum->SetCaption("untouched");

        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QTest::mouseClick(qem274f1->buQuit->widget(), Qt::LeftButton);
        QCloseEvent event;
        QApplication::sendEvent(qem274f1->widget(), &event);
        const std::string failure = fileError("Unable to create file");
        QCOMPARE(m_session->messages(), std::vector<std::string>(4, failure));
        QVERIFY(!Application->Terminated);
        QVERIFY(qem274f1->widget()->isVisible());
        QCOMPARE(qem274f1->laSum->Caption(), "untouched");
        QVERIFY(QFileInfo(stateFileName).isDir());
        QVERIFY(QDir(stateFileName).isEmpty());
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { stateFileName });
    }

    // Abort in a report of the load ends the program: no handler runs after it and nothing is
    // saved, by the button or by closing.
    void abortDuringTheLoad()
    {
        const QByteArray content = stateFile("abc", "5", 40, 20, 300, 200);
        QVERIFY(writeFile(stateFileName, content));
        QVERIFY(createMainWindow());
        int closes = 0;
        countRuns(qem274f1->OnClose, closes);
        int secondChanges = 0;
        countRuns(qem274f1->eSecondTerm->OnChange, secondChanges);
        m_session->answer = shell::DialogAnswer::Abort;
        qem274f1->Show();
        QTRY_COMPARE(m_session->halts, 1);
        QCOMPARE(m_session->haltCode, 0);
        QCOMPARE(m_session->messages(), std::vector<std::string> { toStd(invalid) });
        QVERIFY(Application->AppNoExceptionMessages);

        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QTest::mouseClick(qem274f1->buQuit->widget(), Qt::LeftButton);
        QCloseEvent event;
        QApplication::sendEvent(qem274f1->widget(), &event);
        QCOMPARE(secondChanges, 0);
        QCOMPARE(closes, 0);
        QCOMPARE(m_session->reports.size(), std::size_t { 1 });
        QCOMPARE(readFile(stateFileName), content);
    }

    // A term typed with blanks around it is written once with them and stands in the file
    // without them by the end of the save; the next start loads it without them.
    void blanksAroundATerm()
    {
        QVERIFY(startMainWindow());
        qem274f1->eFirstTerm->SetText(" 5");
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        QCOMPARE(readFile(stateFileName), stateFile("5", "998", 30, 10, 350, 120));
        QVERIFY(m_session->reports.empty());

        Application->ResetForTest();
        QVERIFY(startMainWindow());
        QCOMPARE(qem274f1->eFirstTerm->Text(), "5");
        QCOMPARE(qem274f1->laSum->Caption(), "1003");
    }
};

QEM274_GUI_TEST_MAIN(TestStateStore)

#include "state_store_test.moc"
