// What the debug memo tells accessibility tools: its text with one line per logged frame. Qt's own interface for a
// plain-text edit hands out the document's raw characters, in which the log's in-block line breaks are U+2028.
#include "ui/log_memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBlock>
#include <QTextCursor>

namespace orvik {
namespace {

// QTextCursor::selectedText reports block breaks as U+2029, and the log separates lines inside a
// block with U+2028; both become '\n', so text taken by offset reads one line per logged frame.
QString withLineBreaks(QString text)
{
    for (QChar& c : text)
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = QLatin1Char('\n');
    return text;
}

// Every member reads the memo anew through memo() and works on its document through cursors at
// clamped offsets, so nothing here goes stale when the log grows.
class LogMemoAccessible final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit LogMemoAccessible(LogMemo* memo)
        : QAccessibleWidget(memo, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        // Editing is offered only while the memo is writable; a read-only memo answers as text
        // alone.
        if (type == QAccessible::EditableTextInterface && !memo()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return memo()->toPlainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.editable = !memo()->isReadOnly();
        s.readOnly = memo()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    // Text.
    QString text(int startOffset, int endOffset) const override
    {
        QTextCursor c = cursorAt(startOffset);
        c.setPosition(clamp(endOffset), QTextCursor::KeepAnchor);
        return withLineBreaks(c.selectedText());
    }
    // The document's count includes its final block separator, which no caret can pass. So an
    // empty memo reports 0, and valid offsets run from 0 to this count.
    int characterCount() const override { return memo()->document()->characterCount() - 1; }
    int cursorPosition() const override { return memo()->textCursor().position(); }
    void setCursorPosition(int position) override { memo()->setTextCursor(cursorAt(position)); }
    int selectionCount() const override { return memo()->textCursor().hasSelection() ? 1 : 0; }
    void selection(int index, int* startOffset, int* endOffset) const override
    {
        const QTextCursor c = memo()->textCursor();
        // A plain-text edit has one selection, so only index 0 can name it; any other index, or no
        // selection, gives the empty range 0 to 0.
        const bool has = index == 0 && c.hasSelection();
        *startOffset = has ? c.selectionStart() : 0;
        *endOffset = has ? c.selectionEnd() : 0;
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override
    {
        QTextCursor c = memo()->textCursor();
        c.clearSelection();
        memo()->setTextCursor(c);
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor c = cursorAt(startOffset);
        c.setPosition(clamp(endOffset), QTextCursor::KeepAnchor);
        memo()->setTextCursor(c);
    }
    QRect characterRect(int offset) const override
    {
        // cursorRect gives only a caret line in viewport coordinates. It is mapped to the screen
        // and widened to the font's average character width, so the rectangle approximates the
        // character rather than measuring it.
        const QRect r = memo()->cursorRect(cursorAt(offset));
        return { memo()->viewport()->mapToGlobal(r.topLeft()),
            QSize(memo()->fontMetrics().averageCharWidth(), r.height()) };
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The point arrives in screen coordinates, so it is mapped into the viewport before it is
        // matched to a text position.
        return memo()->cursorForPosition(memo()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        setSelection(0, startIndex, endIndex);
        memo()->ensureCursorVisible();
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        // No formatting is reported: the attribute run is the empty range at offset.
        return {};
    }

    // Editing.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // Both deleteText and insertText come here. Equal ends insert, and empty text deletes. Both
    // ends are clamped first, so an offset past the end acts at the end.
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        QTextCursor c = cursorAt(startOffset);
        c.setPosition(clamp(endOffset), QTextCursor::KeepAnchor);
        c.insertText(text);
    }

private:
    LogMemo* memo() const { return static_cast<LogMemo*>(widget()); }
    // A negative offset becomes 0, and one past the end becomes characterCount.
    int clamp(int offset) const { return std::clamp(offset, 0, characterCount()); }
    QTextCursor cursorAt(int offset) const
    {
        QTextCursor c(memo()->document());
        c.setPosition(clamp(offset));
        return c;
    }
};

} // namespace

// Wraps memo in a new accessible view that holds no state of its own beyond the widget.
QAccessibleInterface* logMemoAccessible(LogMemo* memo)
{
    return new LogMemoAccessible(memo);
}

} // namespace orvik
