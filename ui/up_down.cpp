/*
 * Implements a two-half spin button that steps an integer position clamped to a range, optionally
 * mirrored into an associated line edit. A mouse press chooses the upper or lower half, steps once
 * and starts a repeat timer that keeps stepping until release. position() first reads the edit's
 * text back, so a valid typed value becomes the position before any step is added. Up and Down
 * keys in the edit step the same way, and each setPosition rewrites the edit and reports the value
 * to accessibility clients.
 */
#include "ui/up_down.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOption>
#include <QStylePainter>
#include <algorithm>

#include "ui/accessible_kinds.h"

namespace orvik {

namespace {

constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 80;

} // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent)
{
    installAccessibleKinds();
    setFocusPolicy(Qt::NoFocus);
    resize(kWidth, kHeight);
    m_repeat.setInterval(kRepeatIntervalMs);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        // mousePressEvent starts the timer with the 400 ms delay, which also becomes its interval,
        // so the first timeout sets the interval back to 80 ms for the repeats after it.
        m_repeat.setInterval(kRepeatIntervalMs);
        step(m_pressed);
    });
}

QSize UpDown::sizeHint() const
{
    return { kWidth, kHeight };
}

void UpDown::setRange(int min, int max)
{
    m_min = min;
    // A max below min collapses the range to min, e.g. setRange(5, 2) gives 5..5, and the current
    // position is clamped into the new range.
    m_max = std::max(min, max);
    m_position = std::clamp(m_position, m_min, m_max);
}

int UpDown::position()
{
    if (m_edit) {
        bool ok = false;
        const int value = m_edit->text().toInt(&ok);
        // Text that is not an integer or lies outside the range is ignored and the last position
        // stands, e.g. with 0..10 a typed "12" leaves the position unchanged.
        if (ok && value >= m_min && value <= m_max) m_position = value;
    }
    return m_position;
}

void UpDown::setPosition(int position)
{
    // Clamping keeps a step at the edge in place, e.g. up at max 10 stays 10, and rewriting the
    // text replaces whatever invalid text was typed.
    m_position = std::clamp(position, m_min, m_max);
    if (m_edit) m_edit->setText(QString::number(m_position));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_position);
        QAccessible::updateAccessibility(&event);
    }
}

void UpDown::setAssociate(QLineEdit* edit)
{
    // The filter is taken off the previous edit so its keys no longer step this control.
    if (m_edit) m_edit->removeEventFilter(this);
    m_edit = edit;
    if (m_edit) m_edit->installEventFilter(this);
}

void UpDown::step(int delta)
{
    setPosition(position() + delta);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    // The type is checked first: while the edit is being destroyed it is no longer a QLineEdit, and m_edit must
    // not be read.
    if (event->type() == QEvent::KeyPress && watched == m_edit && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // Returning true consumes the key, so the edit does not also handle Up or Down itself.
            step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Clicks above the exact middle step up, e.g. with height 20 a y of 9.5 steps up and 10 steps
    // down.
    m_pressed = event->position().y() < height() / 2.0 ? 1 : -1;
    step(m_pressed);
    m_repeat.start(kRepeatDelayMs);
    update();
}

void UpDown::mouseReleaseEvent(QMouseEvent*)
{
    m_repeat.stop();
    // Zero means neither half is drawn sunken.
    m_pressed = 0;
    update();
}

void UpDown::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const int half = height() / 2;
    // With an odd height the lower half gets the extra pixel, e.g. 21 splits into 10 and 11.
    const QRect halves[2] = { QRect(0, 0, width(), half), QRect(0, half, width(), height() - half) };
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        const bool down = m_pressed == (i == 0 ? 1 : -1);
        button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        painter.drawPrimitive(QStyle::PE_PanelButtonBevel, button);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(5, 2, -5, -2);
        painter.drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, arrow);
    }
}

} // namespace orvik
