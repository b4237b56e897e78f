/*
 * Builds each kind of control that the layout tables describe. Every helper creates its widget
 * through place, under its fixed name and geometry, then applies the row's caption or items and
 * returns the widget to the caller. header builds on panel. upDown takes its position from an edit
 * that is already placed, so that edit must be built first.
 */
#include "ui/layout_helpers.h"

#include <QFontMetrics>

namespace orvik::layout {

QLabel* autoLabel(QWidget* parent, const char* name, int x, int y, const char* caption)
{
    return autoLabel(parent, name, x, y, caption, parent->font());
}

QLabel* autoLabel(QWidget* parent, const char* name, int x, int y, const char* caption, const QFont& font)
{
    const QString value = translated(caption);
    const QFontMetrics metrics(font);
    // horizontalAdvance() counts trailing blanks, which belong to the caption and widen the label.
    auto* label = place<QLabel>(parent, name, x, y, metrics.horizontalAdvance(value), metrics.height());
    // The label is given the same font it was measured with; any other font would clip or pad the
    // caption.
    label->setFont(font);
    label->setText(value);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* fixedLabel(QWidget* parent, const char* name, const QRect& geometry, const char* caption)
{
    auto* label = place<QLabel>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    label->setText(translated(caption));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

BevelPanel* panel(
    QWidget* parent, const char* name, const QRect& geometry, Bevel outer, Bevel inner, const char* caption)
{
    auto* result = place<BevelPanel>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    result->setBevelOuter(outer);
    result->setBevelInner(inner);
    result->setCaption(translated(caption));
    return result;
}

BevelPanel* header(QWidget* parent, const char* name, const QRect& geometry, const char* caption, QRgb color,
    const QFont& font, const QColor& textColor)
{
    BevelPanel* result = panel(parent, name, geometry, Bevel::Lowered, Bevel::None, caption);
    result->setColor(QColor(color));
    result->setFont(font);
    result->setTextColor(textColor);
    return result;
}

ComboBox* comboBox(QWidget* parent, const char* name, const QRect& geometry, const char* items, int selected)
{
    auto* result = place<ComboBox>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    // A null items pointer is treated like an empty list, so no items are added, but the selected
    // index is still applied.
    const QString list = items ? translated(items) : QString();
    if (!list.isEmpty()) result->addItems(list.split(QLatin1Char('|')));
    result->setItemIndex(selected);
    return result;
}

QPushButton* button(QWidget* parent, const char* name, const QRect& geometry, const char* caption)
{
    auto* result = place<QPushButton>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    result->setText(translated(caption));
    return result;
}

QLineEdit* edit(QWidget* parent, const char* name, const QRect& geometry, const char* value)
{
    auto* result = place<QLineEdit>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    // Edit values go through text, not translated, so a value such as a number is never replaced
    // by a translation.
    result->setText(text(value));
    return result;
}

UpDown* upDown(QWidget* parent, const char* name, QLineEdit* edit, int min, int max, int position)
{
    // QRect::right is x + width - 1, so an edit at x 10 and width 50 puts the up-down at x 60, on
    // the edit's top line.
    auto* result
        = place<UpDown>(parent, name, edit->geometry().right() + 1, edit->y(), UpDown::kWidth, UpDown::kHeight);
    result->setAssociate(edit);
    result->setRange(min, max);
    result->setPosition(position);
    return result;
}

} // namespace orvik::layout
