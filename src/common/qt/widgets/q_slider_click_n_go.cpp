/*
 * Turns a click on a QSlider's groove into a jump: the handle is centred under the pointer at
 * once, and the press is then replayed on the moved handle. mMoving spans a left-button press
 * until its release and gates mouse moves. mPressedOnHandle chooses between QSlider's own drag and
 * the centring path. Pixels become values through the style's groove and handle rectangles.
 */
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

QSliderClickNGo::QSliderClickNGo(QWidget* parent)
    : QSlider(parent)
{}

QSliderClickNGo::QSliderClickNGo(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{}

QRect QSliderClickNGo::GetHandleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int QSliderClickNGo::PixelPosToRangeValue(int pos) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRect const groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QRect const handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    int first, last;
    if (orientation() == Qt::Horizontal) {
        first = groove.x();
        // The handle's leading edge travels only up to the groove's end less the handle's size. A
        // groove at x 0..199 with a 20-pixel handle gives a travel of 0..180.
        last = groove.right() - handle.width() + 1;
    } else {
        first = groove.y();
        last = groove.bottom() - handle.height() + 1;
    }
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos - first, last - first,
                                           option.upsideDown);
}

int QSliderClickNGo::CentredCoordinate(QPoint const& pos, QRect const& handle) const
{
    bool const horizontal = orientation() == Qt::Horizontal;
    int const s = horizontal ? handle.left() : handle.top();
    int const e = horizontal ? handle.right() : handle.bottom();
    int const c = (s + e) / 2;
    // Subtracting half the handle puts its middle under the pointer. For a handle at 10..29, c is
    // 19 and the offset is 10, so a click at x 100 is converted as 90.
    return (horizontal ? pos.x() : pos.y()) - (c - s + 1);
}

void QSliderClickNGo::mousePressEvent(QMouseEvent* event)
{
    // Other buttons keep QSlider's behaviour and start no move.
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    QRect const handle = GetHandleRect();
    emit MovingStarted();
    mMoving = true;
    QPoint const pos = event->localPos().toPoint();
    mPressedOnHandle = handle.contains(pos);
    if (mPressedOnHandle) {
        QSlider::mousePressEvent(event);
    } else {
        int const v = PixelPosToRangeValue(CentredCoordinate(pos, handle));
        setValue(v);
        // setValue does not emit sliderMoved, so the jump is announced here like a user move.
        emit sliderMoved(v);
        event->accept();
        // Press again on the handle where it now sits, so that a drag follows in this press.
        QRect const moved = GetHandleRect();
        QPointF delta;
        if (orientation() == Qt::Horizontal)
            delta = QPointF(moved.left() - event->localPos().x(), 0);
        else
            delta = QPointF(0, moved.top() - event->localPos().y());
        // The synthetic press lands on the moved handle's left or top edge, which lies inside the
        // handle, so QSlider records it as a press on the handle.
        QMouseEvent onHandle(event->type(), event->localPos() + delta, event->windowPos() + delta,
                             event->screenPos() + delta, event->button(), event->buttons(),
                             event->modifiers());
        QSlider::mousePressEvent(&onHandle);
    }
    emit MousePressed();
}

void QSliderClickNGo::mouseMoveEvent(QMouseEvent* event)
{
    // Without a left-button press in progress, the move is ignored and so passes on to the parent.
    if (!mMoving) {
        event->ignore();
        return;
    }
    if (mPressedOnHandle) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // After a groove click the handle keeps centring under the pointer instead of following
    // QSlider's grip offset.
    setSliderPosition(PixelPosToRangeValue(CentredCoordinate(event->localPos().toPoint(), GetHandleRect())));
}

void QSliderClickNGo::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Any release ends the move, including the release of a button that did not start it.
    mMoving = false;
    emit MovingFinished();
    QSlider::mouseReleaseEvent(event);
    emit MouseReleased();
}

void QSliderClickNGo::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit MouseDoubleClicked();
    QSlider::mouseDoubleClickEvent(event);
}
