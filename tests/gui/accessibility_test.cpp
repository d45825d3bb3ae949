// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "gui_support.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

using namespace gui_test;

Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

TControl *control(const QString &name)
{
    for (const auto &c : qem274f1->Controls())
        if (QString::fromStdString(c->Name()) == name)
            return c.get();
    return nullptr;
}

QAccessibleInterface *accessible(const QString &name)
{
    TControl *c = control(name);
    return c ? QAccessible::queryAccessibleInterface(c->widget()) : nullptr;
}

const QString caption = QStringLiteral("QEM274- ini file demonstrator. Version 25 Jun 22");

// A key pressed and released as the window system delivers it; held, it repeats first.
void pressKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers, int repeats)
{
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    for (int i = 0; i < repeats; ++i) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, true);
        QApplication::sendEvent(target, &release);
        QKeyEvent again(QEvent::KeyPress, key, modifiers, text, true);
        QApplication::sendEvent(target, &again);
    }
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

} // namespace

// The controls as a screen reader sees them through the toolkit's accessibility interface, and
// the keyboard as a user without a mouse works the buttons.
class TestAccessibility : public SessionTest
{
    Q_OBJECT

private slots:
    void namesAndRoles_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        const QString results = QStringLiteral("Sum 1997, Product 997002");
        QTest::newRow("eFirstTerm")
            << "eFirstTerm" << QAccessible::EditableText << "First term" << results;
        QTest::newRow("eSecondTerm")
            << "eSecondTerm" << QAccessible::EditableText << "Second term" << results;
        // Review of the window reads names: each label says what it is and its number.
        QTest::newRow("laSum") << "laSum" << QAccessible::StaticText << "Sum 1997" << QString();
        QTest::newRow("laProduct")
            << "laProduct" << QAccessible::StaticText << "Product 997002" << QString();
        QTest::newRow("buSaveState")
            << "buSaveState" << QAccessible::Button << "buSaveState" << QString();
        QTest::newRow("buQuit") << "buQuit" << QAccessible::Button << "buQuit" << QString();
    }

    void namesAndRoles()
    {
        QFETCH(QString, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QVERIFY(startMainWindow());
        QAccessibleInterface *face = accessible(control);
        QVERIFY(face);
        QCOMPARE(face->role(), role);
        QCOMPARE(face->text(QAccessible::Name), name);
        QTRY_COMPARE(face->text(QAccessible::Description), description);
        QVERIFY(!face->state().invisible);
        // Reachable from the window, a frame named with the caption, as a screen reader walks it.
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(qem274f1->widget());
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), caption);
        QVERIFY(window->indexOfChild(face) >= 0);
        QCOMPARE(face->parent()->object(), window->object());
        if (role == QAccessible::Button) {
            QVERIFY(face->state().focusable);
            QVERIFY(face->actionInterface());
            QVERIFY(face->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()));
        }
    }

    // Each recompute renames both labels and then describes both fields with the new pair of
    // results; a text that is no integer renames nothing, and the fields' description says that
    // the results are those of the last valid terms until one is valid again. (That the names and
    // descriptions reach
    // assistive technology as events, and what is said, is checked over the real AT-SPI stack, in
    // the e2e layer: the offscreen platform has no accessibility bridge.)
    void resultsFollowTheTerms()
    {
        QVERIFY(startMainWindow());
        QAccessibleInterface *first = accessible("eFirstTerm");
        QAccessibleInterface *second = accessible("eSecondTerm");
        QAccessibleInterface *sum = accessible("laSum");
        QAccessibleInterface *product = accessible("laProduct");
        QVERIFY(first && second && sum && product);
        QTRY_COMPARE(first->text(QAccessible::Description), "Sum 1997, Product 997002");

        auto *edit = qobject_cast<QLineEdit *>(qem274f1->eFirstTerm->widget());
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Minus); // "-" is no integer: reported, nothing renamed
        QCOMPARE(first->text(QAccessible::Value), "-");
        QCOMPARE(sum->text(QAccessible::Name), "Sum 1997");
        QCOMPARE(product->text(QAccessible::Name), "Product 997002");
        const QString stale = QStringLiteral("Sum 1997, Product 997002, of the last valid terms");
        QTRY_COMPARE(first->text(QAccessible::Description), stale);
        QCOMPARE(second->text(QAccessible::Description), stale);

        QTest::keyClick(edit, Qt::Key_1);
        QCOMPARE(sum->text(QAccessible::Name), "Sum 997");
        QCOMPARE(product->text(QAccessible::Name), "Product -998");
        QTRY_COMPARE(first->text(QAccessible::Description), "Sum 997, Product -998");
        QTest::keyClick(edit, Qt::Key_2);
        QCOMPARE(sum->text(QAccessible::Name), "Sum 986");
        QCOMPARE(product->text(QAccessible::Name), "Product -11976");
        QTRY_COMPARE(first->text(QAccessible::Description), "Sum 986, Product -11976");
        QCOMPARE(second->text(QAccessible::Description), "Sum 986, Product -11976");
        QCOMPARE(sum->text(QAccessible::Description), QString());
        QCOMPARE(
            m_session->messages(), std::vector<std::string> { R"("-" is an invalid integer.)" });
    }

    // Each field is described by both results, and each result describes both fields, as
    // relations of the kind the toolkit can pass on (see Announcer::relations); a result
    // reads the same through the Text interface as by name.
    void fieldsAndResultsRelate()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        const QAccessible::Relation describes = QAccessible::DescriptionFor;
        const QAccessible::Relation describedBy = QAccessible::Described;
#else
        const QAccessible::Relation describes = QAccessible::Controlled;
        const QAccessible::Relation describedBy = QAccessible::Controller;
#endif
        QVERIFY(startMainWindow());
        const auto related = [](const QString &name) {
            QStringList found;
            for (const auto &[other, relation] : accessible(name)->relations())
                found.append(other->object()->objectName() + ' ' + QString::number(relation));
            return found;
        };
        const auto as = [](QAccessible::Relation relation, const QStringList &names) {
            QStringList found;
            for (const QString &name : names)
                found.append(name + ' ' + QString::number(relation));
            return found;
        };
        const QStringList fields { "eFirstTerm", "eSecondTerm" };
        const QStringList results { "laSum", "laProduct" };
        for (const QString &field : fields)
            QCOMPARE(related(field), as(describes, results));
        for (const QString &result : results)
            QCOMPARE(related(result), as(describedBy, fields));
        QCOMPARE(related("buSaveState"), QStringList());

        QAccessibleTextInterface *text = accessible("laProduct")->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), "Product 997002");
        int from = 99;
        int to = 99;
        QCOMPARE(text->textAtOffset(14, QAccessible::WordBoundary, &from, &to), QString());
        QCOMPARE(from, 14);
        QCOMPARE(to, 14);
    }

    // The word and the sentence at either end of a term, as assistive technology may ask for
    // them; the toolkit's own answer never came for these, hanging the program. Everything
    // between is read as the toolkit reads it.
    void wordsAtTheEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        const int word = QAccessible::WordBoundary;
        const int sentence = QAccessible::SentenceBoundary;
        QTest::newRow("sign at 0") << "-12" << 0 << word << "-" << 0 << 1;
        QTest::newRow("number after the sign") << "-12" << 2 << word << "12" << 1 << 3;
        QTest::newRow("word at the end") << "-12" << 3 << word << "" << 3 << 3;
        QTest::newRow("end as -1") << "999" << -1 << word << "" << 3 << 3;
        QTest::newRow("caret as -2, at the end") << "999" << -2 << word << "" << 3 << 3;
        QTest::newRow("prefix at 0") << "$1F" << 0 << word << "$" << 0 << 1;
        QTest::newRow("sentence at 0") << "$1F" << 0 << sentence << "$1F" << 0 << 3;
        QTest::newRow("sentence at the end") << "$1F" << 3 << sentence << "" << 3 << 3;
        QTest::newRow("past the end") << "999" << 4 << word << "" << -1 << -1;
    }

    void wordsAtTheEnds()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(QString, item);
        QFETCH(int, start);
        QFETCH(int, end);
        QVERIFY(startMainWindow());
        auto *edit = qobject_cast<QLineEdit *>(qem274f1->eFirstTerm->widget());
        edit->setText(text);
        QAccessibleTextInterface *face = accessible("eFirstTerm")->textInterface();
        QVERIFY(face);
        QCOMPARE(face->cursorPosition(), static_cast<int>(text.size()));
        int from = 99;
        int to = 99;
        QCOMPARE(
            face->textAtOffset(offset, QAccessible::TextBoundaryType(boundary), &from, &to), item);
        QCOMPARE(from, start);
        QCOMPARE(to, end);
    }

    // The field's text is one run without attributes, whichever offset is asked about; an empty
    // run there made Orca leave out the last character of a term it read.
    void oneAttributeRun()
    {
        QVERIFY(startMainWindow());
        QAccessibleTextInterface *face = accessible("eSecondTerm")->textInterface();
        QVERIFY(face);
        for (int offset = 0; offset <= 3; ++offset) {
            int from = 99;
            int to = 99;
            QCOMPARE(face->attributes(offset, &from, &to), QString());
            QCOMPARE(from, 0);
            QCOMPARE(to, 3);
        }
        int from = 99;
        int to = 99;
        face->attributes(4, &from, &to);
        QCOMPARE(from, -1);
        QCOMPARE(to, -1);
    }

    // While a button has the focus, Enter and the keypad's Enter press it exactly as Space does:
    // one click, one save, also when the key is held and repeats.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("repeats");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 0;
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0;
        QTest::newRow("Space held") << int(Qt::Key_Space) << int(Qt::NoModifier) << 3;
        QTest::newRow("Return held") << int(Qt::Key_Return) << int(Qt::NoModifier) << 3;
        QTest::newRow("keypad Enter held") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 3;
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, repeats);
        QVERIFY(startMainWindow());
        int clicks = 0;
        auto inner = qem274f1->buSaveState->OnClick;
        qem274f1->buSaveState->OnClick = [&clicks, inner](TObject *sender) {
            ++clicks;
            inner(sender);
        };
        QWidget *save = qem274f1->buSaveState->widget();
        save->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), save);
        QVERIFY(readFile(stateFileName).isNull());

        pressKey(save, Qt::Key(key), Qt::KeyboardModifiers(modifiers), repeats);
        QCOMPARE(clicks, 1);
        QVERIFY(!readFile(stateFileName).isNull());
        QVERIFY(!static_cast<QPushButton *>(save)->isDown());
        QVERIFY(m_session->reports.empty());

        // The quit button the same way: the close path runs and the program ends.
        QWidget *quit = qem274f1->buQuit->widget();
        quit->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), quit);
        pressKey(quit, Qt::Key(key), Qt::KeyboardModifiers(modifiers), repeats);
        QVERIFY(Application->Terminated);
        QCOMPARE(clicks, 1);
    }
};

QEM274_GUI_TEST_MAIN(TestAccessibility)

#include "accessibility_test.moc"
