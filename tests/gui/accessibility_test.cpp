#include "gui_support.h"

#include <QAccessible>
#include <QLineEdit>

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

} // namespace

// The controls as a screen reader sees them through the toolkit's accessibility interface.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_session = std::make_unique<Session>();
        QVERIFY(m_session->valid());
    }

    void cleanup() { m_session.reset(); }

    void namesAndRoles_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("eFirstTerm") << "eFirstTerm" << QAccessible::EditableText << "First term";
        QTest::newRow("eSecondTerm") << "eSecondTerm" << QAccessible::EditableText << "Second term";
        QTest::newRow("laSum") << "laSum" << QAccessible::StaticText << "Sum";
        QTest::newRow("laProduct") << "laProduct" << QAccessible::StaticText << "Product";
        QTest::newRow("buSaveState") << "buSaveState" << QAccessible::Button << "buSaveState";
        QTest::newRow("buQuit") << "buQuit" << QAccessible::Button << "buQuit";
    }

    void namesAndRoles()
    {
        QFETCH(QString, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QVERIFY(startMainWindow());
        QAccessibleInterface *face = accessible(control);
        QVERIFY(face);
        QCOMPARE(face->role(), role);
        QCOMPARE(face->text(QAccessible::Name), name);
        QVERIFY(!face->state().invisible);
        // Reachable from the window, as a screen reader walks it.
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(qem274f1->widget());
        QVERIFY(window);
        QCOMPARE(window->text(QAccessible::Name),
            QStringLiteral("QEM274- ini file demonstrator. Version 25 Jun 22"));
        QVERIFY(window->indexOfChild(face) >= 0);
        if (role == QAccessible::Button) {
            QVERIFY(face->state().focusable);
            QVERIFY(face->actionInterface());
            QVERIFY(face->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()));
        }
    }

    // The numbers are what a screen reader must read out: the sum and product through the
    // labels' descriptions, the terms as the fields' values, each following every edit.
    void valuesFollowTheTerms()
    {
        QVERIFY(startMainWindow());
        QAccessibleInterface *first = accessible("eFirstTerm");
        QAccessibleInterface *sum = accessible("laSum");
        QAccessibleInterface *product = accessible("laProduct");
        QVERIFY(first && sum && product);
        QCOMPARE(first->text(QAccessible::Value), "999");
        QCOMPARE(sum->text(QAccessible::Description), "1997");
        QCOMPARE(product->text(QAccessible::Description), "997002");

        auto *edit = qobject_cast<QLineEdit *>(qem274f1->eFirstTerm->widget());
        edit->selectAll();
        QTest::keyClicks(edit, "-12");
        QCOMPARE(first->text(QAccessible::Value), "-12");
        QCOMPARE(sum->text(QAccessible::Description), "986");
        QCOMPARE(product->text(QAccessible::Description), "-11976");
        QCOMPARE(sum->text(QAccessible::Name), "Sum");
        QCOMPARE(product->text(QAccessible::Name), "Product");
        // "-" on the way is no integer, and it is reported once.
        QCOMPARE(
            m_session->messages(), std::vector<std::string> { R"("-" is an invalid integer.)" });
    }

private:
    std::unique_ptr<Session> m_session;
};

QEM274_GUI_TEST_MAIN(TestAccessibility)

#include "accessibility_test.moc"
