// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "gui_support.h"

#include "integer_text/integer_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>

using namespace gui_test;

namespace {

// The view borrows the array's bytes and takes the length from size(), so a text with a NUL
// inside, such as the five bytes "12\0ab", arrives whole instead of ending after two. The array
// has to outlive the view; the tests pass locals that live through the call.
std::string_view view(const QByteArray &text)
{
    return std::string_view(text.constData(), static_cast<std::size_t>(text.size()));
}

// Counts the change events of a field and what both fields held at each.
struct ChangeLog
{
    explicit ChangeLog(TEdit *field)
    {
        // The recorder has to come ahead of the field's own handler: an invalid text makes the
        // recompute throw, and an entry added after it would be lost. The lambda captures this, so
        // a log must stay at its address while change events can still arrive.
        runBefore(field->OnChange, [this](TObject *) {
            seen.push_back(qem274f1->eFirstTerm->Text() + "|" + qem274f1->eSecondTerm->Text());
        });
    }
    std::size_t count() const { return seen.size(); }
    // One entry per event, oldest first, in the form "first|second"; an emptied first field gives
    // "|998".
    std::vector<std::string> seen;
};

} // namespace

// Each test starts from a freshly started window whose fields hold 999 and 998. The tests that
// edit the first field alone therefore expect entries ending in "|998". Failed recomputes are
// collected as reports in the session, where the tests count them and compare their texts.
class TestSumProduct : public SessionTest
{
    Q_OBJECT

private slots:
    void init()
    {
        // This slot stands in for the base class's one, so the base setup has to be called by hand
        // before the window can start.
        SessionTest::init();
        // A failed check returns from the base's init alone; without this test the window would be
        // started on an incomplete session.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(startMainWindow());
        // Whatever the start reported is dropped, so that a test counts from zero.
        m_session->reports.clear();
    }

    // DoIt converts both fields and sets both captions, with 32-bit wrapping; an invalid text
    // raises the conversion error quoting the first invalid field, and then neither caption
    // changes.
    void captions_data()
    {
        // The order of the columns is the order of the values in each row, and the names are those
        // fetched in captions(). QByteArray() is null while QByteArray("") is empty but not null,
        // and the checks rely on that difference.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("sum"); // null: no caption changes
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QByteArray>("message"); // null: no report
        // clang-format off
        QTest::newRow("999 998")         << QByteArray("999")         << QByteArray("998")        << QByteArray("1997")        << QByteArray("997002")      << QByteArray();
        QTest::newRow("7 -3")            << QByteArray("7")           << QByteArray("-3")         << QByteArray("4")           << QByteArray("-21")         << QByteArray();
        // The dollar sign marks hexadecimal: $FF is 255, so the sum is 256 and the product 255.
        QTest::newRow("$FF 1")           << QByteArray("$FF")         << QByteArray("1")          << QByteArray("256")         << QByteArray("255")         << QByteArray();
        // 2147483647 + 1 is 2147483648, one past the largest 32-bit value, and wraps to the
        // smallest; the product by 1 stays in range.
        QTest::newRow("max 1")           << QByteArray("2147483647")  << QByteArray("1")          << QByteArray("-2147483648") << QByteArray("2147483647")  << QByteArray();
        // The sum -2147483649 wraps upwards to 2147483647. The product 2147483648 wraps back to
        // the negative number it started from.
        QTest::newRow("min -1")          << QByteArray("-2147483648") << QByteArray("-1")         << QByteArray("2147483647")  << QByteArray("-2147483648") << QByteArray();
        // The product is 2 to the power 32, whose low 32 bits are all zero.
        QTest::newRow("65536 65536")     << QByteArray("65536")       << QByteArray("65536")      << QByteArray("131072")      << QByteArray("0")           << QByteArray();
        // 46341 is the smallest number whose square leaves the range: 2147488281 - 4294967296 =
        // -2147479015.
        QTest::newRow("46341 46341")     << QByteArray("46341")       << QByteArray("46341")      << QByteArray("92682")       << QByteArray("-2147479015") << QByteArray();
        // 10000000000 less twice 4294967296 leaves 1410065408, which is positive again, so an
        // overflow does not have to show as a negative number.
        QTest::newRow("100000 100000")   << QByteArray("100000")      << QByteArray("100000")     << QByteArray("200000")      << QByteArray("1410065408")  << QByteArray();
        // The sum 4294967294 wraps to -2; the product is 2^62 - 2^32 + 1, of which the low 32 bits
        // are 1.
        QTest::newRow("max max")         << QByteArray("2147483647")  << QByteArray("2147483647") << QByteArray("-2")          << QByteArray("1")           << QByteArray();
        QTest::newRow("leading blank")   << QByteArray(" 5")          << QByteArray("5")          << QByteArray("10")          << QByteArray("25")          << QByteArray();
        QTest::newRow("plus and zeros")  << QByteArray("+007")        << QByteArray("-0")         << QByteArray("7")           << QByteArray("0")           << QByteArray();
        // Blanks are accepted in front of the number, as in the row " 5", but not behind it. The
        // message quotes the text with its blank.
        QTest::newRow("trailing blank")  << QByteArray("5 ")          << QByteArray("5")          << QByteArray()              << QByteArray()              << QByteArray("\"5 \" is an invalid integer.");
        // The first field is converted first, so its text is the one quoted and "def" goes
        // unmentioned.
        QTest::newRow("both invalid")    << QByteArray("abc")         << QByteArray("def")        << QByteArray()              << QByteArray()              << QByteArray("\"abc\" is an invalid integer.");
        QTest::newRow("second empty")    << QByteArray("1")           << QByteArray("")           << QByteArray()              << QByteArray()              << QByteArray("\"\" is an invalid integer.");
        // The range is checked when the text is converted, so this is refused, although a sum or
        // product past the range wraps.
        QTest::newRow("one past max")    << QByteArray("2147483648")  << QByteArray("0")          << QByteArray()              << QByteArray()              << QByteArray("\"2147483648\" is an invalid integer.");
        QTest::newRow("lone minus")      << QByteArray("-")           << QByteArray("5")          << QByteArray()              << QByteArray()              << QByteArray("\"-\" is an invalid integer.");
        // Exponent notation is no integer here: 1e3 is refused and not read as 1000. The valid 7
        // in the first field does not help.
        QTest::newRow("second invalid")  << QByteArray("7")           << QByteArray("1e3")        << QByteArray()              << QByteArray()              << QByteArray("\"1e3\" is an invalid integer.");
        // The message has to quote the tags as plain characters, unchanged.
        QTest::newRow("markup")          << QByteArray("<b>1</b>")    << QByteArray("1")          << QByteArray()              << QByteArray()              << QByteArray("\"<b>1</b>\" is an invalid integer.");
        // clang-format on
    }
    void captions()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, sum);
        QFETCH(QByteArray, product);
        QFETCH(QByteArray, message);
        // Setting a text raises its change event, which already recomputes, with the old second
        // term still in place after the first call. Reports are therefore cleared and captions
        // overwritten afterwards, so that what is checked below comes from DoIt alone.
        qem274f1->eFirstTerm->SetText(view(first));
        qem274f1->eSecondTerm->SetText(view(second));
        m_session->reports.clear();
        // Poisoned, so that a caption set by mistake shows.
        qem274f1->laSum->SetCaption("sum before");
        qem274f1->laProduct->SetCaption("product before");
        // Taken while the labels show the overwritten captions, so a label that moves when its
        // text changes length is noticed.
        const int sumLeft = qem274f1->laSum->widget()->x();
        const int productLeft = qem274f1->laProduct->widget()->x();

        // DoIt runs the way an event handler does: its conversion error turns into a report in the
        // session instead of leaving the test function.
        shell::runHandlerReporting([] { qem274f1->DoIt(); });

        if (message.isNull()) {
            QVERIFY(m_session->reports.empty());
            QCOMPARE(qem274f1->laSum->Caption(), toStd(sum));
            QCOMPARE(qem274f1->laProduct->Caption(), toStd(product));
        } else {
            QCOMPARE(m_session->messages(), std::vector<std::string> { toStd(message) });
            // Holds even when the first term is valid, as with 7 and 1e3: both conversions must
            // succeed before a caption is set.
            QCOMPARE(qem274f1->laSum->Caption(), "sum before");
            QCOMPARE(qem274f1->laProduct->Caption(), "product before");
        }
        // Self-sized labels keep their left edge and grow to the right.
        for (TLabel *label : { qem274f1->laSum, qem274f1->laProduct }) {
            // Checked in both branches: after an error the size has to fit the overwritten
            // caption, otherwise the new number.
            QCOMPARE(label->widget()->size(), label->widget()->sizeHint());
        }
        QCOMPARE(qem274f1->laSum->widget()->x(), sumLeft);
        QCOMPARE(qem274f1->laProduct->widget()->x(), productLeft);
        // DoIt reads the fields without tidying them: "+007" stays "+007" though it counts as 7.
        QCOMPARE(qem274f1->eFirstTerm->Text(), toStd(first));
        QCOMPARE(qem274f1->eSecondTerm->Text(), toStd(second));
    }

    // One change event per editing operation of the user, none for caret or selection moves;
    // each event sees the new text.
    void userEditsRaiseOneEventEach()
    {
        QWidget *edit = qem274f1->eFirstTerm->widget();
        auto *line = qobject_cast<QLineEdit *>(edit);
        edit->setFocus();
        // Focus may arrive later than the call, so the event loop runs until it has.
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // With the caret at the end and nothing selected, the typed 5 is appended to 999; on a
        // selection it would replace the text.
        line->end(false);
        ChangeLog log(qem274f1->eFirstTerm);

        QTest::keyClick(edit, Qt::Key_5);
        QCOMPARE(log.seen, std::vector<std::string> { "9995|998" });
        // 9995 + 998 = 10993: the recompute has run by the time the key press returns.
        QCOMPARE(qem274f1->laSum->Caption(), "10993");

        // Home and Right put the caret behind the first character, Shift+End selects the rest, and
        // Left drops that selection at its start, so the caret is back at 1.
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Right);
        QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(edit, Qt::Key_Left);
        QCOMPARE(log.count(), std::size_t { 1 });

        // Removes the character before the caret, the first 9 of 9995, which leaves 995.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(log.count(), std::size_t { 2 });
        QCOMPARE(log.seen.back(), "995|998");

        line->selectAll();
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier); // cut
        QCOMPARE(log.count(), std::size_t { 3 });
        QCOMPARE(log.seen.back(), "|998");

        // Replaces the 995 that the cut put on the clipboard, so the paste cannot pass by bringing
        // the old text back.
        QGuiApplication::clipboard()->setText("123");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(log.count(), std::size_t { 4 });
        QCOMPARE(log.seen.back(), "123|998");

        line->selectAll();
        // Removing the selection and inserting the 7 must count as one change; an entry "|998" for
        // the moment between them would fail the checks below.
        QTest::keyClick(edit, Qt::Key_7); // replaces the selection
        QCOMPARE(log.count(), std::size_t { 5 });
        QCOMPARE(log.seen.back(), "7|998");

        // One undo step takes back the whole replacement: 123 returns, 123 + 998 = 1121 and 123 *
        // 998 = 122754.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier); // undo
        QCOMPARE(log.count(), std::size_t { 6 });
        QCOMPARE(log.seen.back(), "123|998");
        QCOMPARE(qem274f1->laSum->Caption(), "1121");
        QCOMPARE(qem274f1->laProduct->Caption(), "122754");

        // The cut left the field empty: that one recompute was reported.
        QCOMPARE(m_session->messages(), std::vector<std::string> { "\"\" is an invalid integer." });
    }

    // A single-line field holds no line break: a paste is cut at its first one, the text after
    // the caret stays, and the one change event sees the result.
    void pastedLineBreaks_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret"); // -1: the whole text selected
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        // clang-format off
        QTest::newRow("LF, an INI section") << "999" << -1 << "7\n[Injected]\nx=1" << "7";
        QTest::newRow("CR LF")          << "999" << -1 << "7\r\n8"       << "7";
        QTest::newRow("CR")             << "999" << -1 << "7\r8"         << "7";
        QTest::newRow("VT")             << "999" << -1 << "7\v8"         << "7";
        QTest::newRow("FF")             << "999" << -1 << "7\f8"         << "7";
        QTest::newRow("NEL")            << "999" << -1 << QString::fromUtf16(u"7\u00858") << "7";
        QTest::newRow("LS")             << "999" << -1 << QString::fromUtf16(u"7\u20288") << "7";
        QTest::newRow("PS")             << "999" << -1 << QString::fromUtf16(u"7\u20298") << "7";
        // The paste is cut to 3 and goes in at caret 1, between the 1 and the 2, giving 132; the 4
        // and the 5 are dropped.
        QTest::newRow("in the middle")  << "12"  << 1  << "3\n4\n5"      << "132";
        // The cut leaves nothing to insert, so the text stays 12, yet one change event is still
        // expected.
        QTest::newRow("break first")    << "12"  << 1  << "\n34"         << "12";
        QTest::newRow("at the end")     << "12"  << 2  << "3\r\n"        << "123";
        QTest::newRow("no break")       << "12"  << 1  << "34"           << "1342";
        // clang-format on
    }
    void pastedLineBreaks()
    {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        auto *line = qobject_cast<QLineEdit *>(qem274f1->eFirstTerm->widget());
        // Assigned before the log exists, so that this event is not counted.
        qem274f1->eFirstTerm->SetText(before.toStdString());
        line->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), line);
        if (caret < 0)
            line->selectAll();
        else
            line->setCursorPosition(caret);
        ChangeLog log(qem274f1->eFirstTerm);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        // Comparing the whole list checks the count and the content at once: a second event, or
        // one with a half-made text, fails.
        QCOMPARE(log.seen, std::vector<std::string> { after.toStdString() + "|998" });
        QCOMPARE(QString::fromStdString(qem274f1->eFirstTerm->Text()), after);

        // Saved, the term stays on its own line and no section comes in ahead of the user's.
        QTest::mouseClick(qem274f1->buSaveState->widget(), Qt::LeftButton);
        // Uncut, the first row would put [Injected] and x=1 on lines of their own; comparing the
        // whole file, not just the term, brings that out.
        QCOMPARE(readFile(stateFileName),
            "[Terms]\r\nFirstTerm=" + after.toUtf8()
                + "\r\nSecondTerm=998\r\n\r\n[AppWindow]\r\nleft=30\r\ntop=10\r\n"
                  "width=350\r\nheight=120\r\n");
    }

    // What is dropped on the field is cut the same way.
    void droppedLineBreak()
    {
        auto *line = qobject_cast<QLineEdit *>(qem274f1->eFirstTerm->widget());
        // Emptied before the log is attached, so that this change is not counted and the result is
        // the dropped text alone.
        line->clear();
        ChangeLog log(qem274f1->eFirstTerm);
        QMimeData data;
        data.setText("5\n6");
        const QPointF at(4, line->height() / 2.0);
        // The enter event goes first, as in a real drag. Both events point to the same data
        // object, which has to live until the drop has been handled.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(line, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(line, &drop);
        QCOMPARE(log.seen, std::vector<std::string> { "5|998" });
    }

    // An assignment from code raises the event once, before it returns, when the bytes differ;
    // none for the same text. Bytes the field cannot hold (a NUL, invalid UTF-8) raise it twice,
    // and a failure of the second recompute leaves the assignment instead of being reported.
    void assignment_data()
    {
        // The events are those of the first field; held is its text after the assignment; reports
        // counts errors collected by the session, and throws tells whether one leaves SetText
        // itself.
        QTest::addColumn<QByteArray>("assigned");
        QTest::addColumn<int>("events");
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<int>("reports");
        QTest::addColumn<bool>("throws");
        // clang-format off
        QTest::newRow("same text")      << QByteArray("999")              << 0 << QByteArray("999")              << 0 << false;
        QTest::newRow("different text") << QByteArray("5")                << 1 << QByteArray("5")                << 0 << false;
        QTest::newRow("invalid text")   << QByteArray("abc")              << 1 << QByteArray("abc")              << 1 << false;
        QTest::newRow("empty")          << QByteArray("")                 << 1 << QByteArray("")                 << 1 << false;
        // The length is given because the constructor would otherwise stop at the NUL. The field
        // keeps 12, a valid integer, so neither of the two recomputes fails.
        QTest::newRow("NUL, valid")     << QByteArray("12\0ab", 5)        << 2 << QByteArray("12")               << 0 << false;
        // The literal is split because \05 would be read as a single octal escape. The x fails in
        // both recomputes: one failure is reported and the other is thrown.
        QTest::newRow("NUL, invalid")   << QByteArray("x\0" "5", 3)       << 2 << QByteArray("x")                << 1 << true;
        // The field ends up with the text it had, but the assigned four bytes differ from the held
        // three, so both events are raised.
        QTest::newRow("same before NUL")<< QByteArray("999\0", 4)         << 2 << QByteArray("999")              << 0 << false;
        // E9 with nothing after it is not valid UTF-8; the field holds the replacement character
        // U+FFFD instead, which reads back as EF BF BD.
        QTest::newRow("byte E9")        << QByteArray("1\xE9")            << 2 << QByteArray("1\xEF\xBF\xBD")    << 1 << true;
        QTest::newRow("UTF-8 text")     << QByteArray("\xC3\xA9")         << 1 << QByteArray("\xC3\xA9")         << 1 << false;
        // The literal is split because a hex escape takes in all hex digits that follow, here the
        // 1 and the 2. The three leading bytes are kept, so the text is no integer.
        QTest::newRow("leading EF BB BF") << QByteArray("\xEF\xBB\xBF" "12") << 1 << QByteArray("\xEF\xBB\xBF" "12") << 1 << false;
        // Unlike a paste, an assignment from code is not cut at a line break.
        QTest::newRow("VT from code")   << QByteArray("5\x0B" "6")        << 1 << QByteArray("5\x0B" "6")        << 1 << false;
        // clang-format on
    }
    void assignment()
    {
        QFETCH(QByteArray, assigned);
        QFETCH(int, events);
        QFETCH(QByteArray, held);
        QFETCH(int, reports);
        QFETCH(bool, throws);
        // The rows are written against this start value: "same text" expects no event just because
        // the field already holds 999.
        QCOMPARE(qem274f1->eFirstTerm->Text(), "999");
        ChangeLog log(qem274f1->eFirstTerm);
        ChangeLog other(qem274f1->eSecondTerm);
        bool escaped = false;
        std::size_t eventsWhenEscaped = 0;
        try {
            qem274f1->eFirstTerm->SetText(view(assigned));
        } catch (const EConvertError &error) {
            escaped = true;
            // Noted at the moment of catching, to show that both events had been raised before the
            // error came out.
            eventsWhenEscaped = log.count();
            // The exception's own text has no full stop; the report of the same error, compared
            // further down, ends in one.
            QCOMPARE(std::string(error.message()), "\"" + toStd(held) + "\" is an invalid integer");
        }
        QCOMPARE(log.count(), std::size_t(events));
        // Even the first of two events sees the text the field ended up with, not the bytes
        // assigned.
        for (const std::string &seen : log.seen)
            QCOMPARE(seen, toStd(held) + "|998");
        QCOMPARE(other.count(), std::size_t { 0 });
        QCOMPARE(qem274f1->eFirstTerm->Text(), toStd(held));
        QCOMPARE(int(m_session->reports.size()), reports);
        QCOMPARE(escaped, throws);
        if (throws) {
            QCOMPARE(eventsWhenEscaped, std::size_t { 2 });
            QCOMPARE(m_session->messages(),
                std::vector<std::string> { "\"" + toStd(held) + "\" is an invalid integer." });
        }
        // Assigning the held text again changes nothing.
        ChangeLog again(qem274f1->eFirstTerm);
        // It has to be the held text: the original bytes, such as 1\xE9, would differ from the
        // field's again and raise events.
        qem274f1->eFirstTerm->SetText(toStd(held));
        QCOMPARE(again.count(), std::size_t { 0 });
    }
};

QEM274_GUI_TEST_MAIN(TestSumProduct)

#include "sum_product_test.moc"
