// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/accessible_controls.h"

#include "shell/announcement.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace shell {

namespace {

// A control whose text is one line and one attribute run, related to others by its window's
// Announcer.
class OneLineText : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    AccessibleRelations relations(QAccessible::Relation match) const override
    {
        const Announcer *announcer = Announcer::of(widget());
        return QAccessibleWidget::relations(match)
            + (announcer ? announcer->relations(*widget(), match) : AccessibleRelations());
    }

    // The text is one run without attributes. The toolkit answers with an empty run at
    // the offset instead, and Orca, which speaks a line run by run, then leaves out the last
    // character: "998" came out as "99".
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const int length = characterCount();
        if (offset < 0 || offset > length) {
            *startOffset = *endOffset = -1;
        } else {
            *startOffset = 0;
            *endOffset = length;
        }
        return QString();
    }

    using QAccessibleWidget::text;
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset)
            return QString();
        return all().mid(startOffset, endOffset - startOffset);
    }

    int characterCount() const override { return static_cast<int>(all().size()); }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override
    {
        return QAccessibleTextInterface::textBeforeOffset(
            resolved(offset), boundaryType, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override
    {
        return QAccessibleTextInterface::textAfterOffset(
            resolved(offset), boundaryType, startOffset, endOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
        int *endOffset) const override
    {
        offset = resolved(offset);
        if (boundaryType == QAccessible::WordBoundary)
            return itemAt(QTextBoundaryFinder::Word, offset, startOffset, endOffset);
        if (boundaryType == QAccessible::SentenceBoundary)
            return itemAt(QTextBoundaryFinder::Sentence, offset, startOffset, endOffset);
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    }

protected:
    virtual QString all() const = 0;

private:
    // -2 is the caret's offset.
    int resolved(int offset) const { return offset == -2 ? cursorPosition() : offset; }

    // The word or sentence at the offset, as the toolkit finds it: from the last start or end of
    // an item at or before the offset to the next one after it. The toolkit's own search runs
    // for ever when it meets no such boundary before the offset ("$1F" at 0) or after it (at the
    // end of the text); here the text's start and end stand in for them.
    QString itemAt(
        QTextBoundaryFinder::BoundaryType type, int offset, int *startOffset, int *endOffset) const
    {
        const QString text = all();
        const auto length = static_cast<int>(text.size());
        if (offset == -1)
            offset = length;
        *startOffset = *endOffset = -1;
        if (text.isEmpty() || offset < 0 || offset > length)
            return QString();
        constexpr auto item = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
        QTextBoundaryFinder finder(type, text);
        finder.setPosition(offset);
        while (!(finder.boundaryReasons() & item) && finder.toPreviousBoundary() > 0) { }
        const int start = std::max(0, static_cast<int>(finder.position()));
        finder.setPosition(start);
        int end = length;
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
            if (finder.boundaryReasons() & item) {
                end = static_cast<int>(next);
                break;
            }
        }
        *startOffset = start;
        *endOffset = std::max(start, end);
        return text.mid(start, *endOffset - start);
    }
};

class LineEditAccessible : public OneLineText, public QAccessibleEditableTextInterface
{
public:
    explicit LineEditAccessible(QLineEdit *edit)
        : OneLineText(edit, QAccessible::EditableText)
    { }

    QLineEdit *lineEdit() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return OneLineText::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return lineEdit()->text();
        return QAccessibleWidget::text(kind);
    }
    using OneLineText::text;

    void setText(QAccessible::Text kind, const QString &text) override
    {
        if (kind == QAccessible::Value) // the toolkit sets no other text of a widget
            lineEdit()->setText(text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (lineEdit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        state.selectableText = true;
        return state;
    }

    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }

    int cursorPosition() const override { return lineEdit()->cursorPosition(); }

    QRect characterRect(int offset) const override
    {
        const QString character = text(offset, offset + 1);
        if (character.isEmpty())
            return QRect();
        // The field scrolls its text; where it puts the caret shows by how much. (The caret's
        // rectangle for input methods starts 2 pixels left of the caret: this gives the toolkit's
        // own character rectangles, give or take a pixel of rounding.)
        const QFontMetricsF metrics(lineEdit()->font());
        const QString all = lineEdit()->text();
        const QRect caretRect = lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const qreal origin
            = caretRect.x() + 2 - metrics.horizontalAdvance(all.left(lineEdit()->cursorPosition()));
        QRect rect(qRound(origin + metrics.horizontalAdvance(all.left(offset))), caretRect.y(),
            qRound(metrics.horizontalAdvance(character)), qRound(metrics.height()));
        rect.moveTo(lineEdit()->mapToGlobal(rect.topLeft()));
        return rect;
    }

    int selectionCount() const override { return lineEdit()->hasSelectedText() ? 1 : 0; }

    int offsetAtPoint(const QPoint &point) const override
    {
        return lineEdit()->cursorPositionAt(lineEdit()->mapFromGlobal(point));
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0)
            return;
        *startOffset = lineEdit()->selectionStart(); // -1 without a selection
        *endOffset = *startOffset < 0 ? -1 : lineEdit()->selectionEnd();
    }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            lineEdit()->deselect();
    }

    void setCursorPosition(int position) override { lineEdit()->setCursorPosition(position); }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            lineEdit()->setSelection(startOffset, endOffset - startOffset);
    }

    void scrollToSubstring(int startIndex, int) override
    {
        lineEdit()->setCursorPosition(startIndex);
    }

    void deleteText(int startOffset, int endOffset) override
    {
        lineEdit()->setText(lineEdit()->text().remove(startOffset, endOffset - startOffset));
    }

    void insertText(int offset, const QString &text) override
    {
        lineEdit()->setText(lineEdit()->text().insert(offset, text));
    }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        lineEdit()->setText(lineEdit()->text().replace(startOffset, endOffset - startOffset, text));
    }

protected:
    QString all() const override { return lineEdit()->text(); }
};

// A label's accessible name is its caption, or what it is and its caption (TLabel).
class LabelAccessible : public OneLineText
{
public:
    explicit LabelAccessible(QLabel *label)
        : OneLineText(label, QAccessible::StaticText)
    { }

    // Read only: nothing to select, no caret.
    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset >= characterCount())
            return QRect();
        return rect(); // the name is more than is drawn: each character stands for the label
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return rect().contains(point) ? 0 : -1;
    }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    int selectionCount() const override { return 0; }
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    void scrollToSubstring(int, int) override { }

protected:
    QString all() const override { return text(QAccessible::Name); }
};

} // namespace

QAccessibleInterface *accessibleControl(const QString &, QObject *object)
{
    // A field that hides its text is left to the toolkit, which reads none of it.
    if (auto *edit = qobject_cast<QLineEdit *>(object);
        edit && edit->echoMode() == QLineEdit::Normal)
        return new LineEditAccessible(edit);
    if (auto *label = qobject_cast<QLabel *>(object); label && Announcer::of(label))
        return new LabelAccessible(label);
    return nullptr;
}

} // namespace shell
