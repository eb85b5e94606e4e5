/*
 * Builds a two-handle range slider on top of QSlider. QSlider supplies the range, orientation and
 * steps, while the private part holds each handle's committed value and its position and draws
 * each handle from a style option made for it. A press is tested on the upper handle first, then
 * the lower one; a press on the groove moves the whole span, centred on the pointer. With
 * tracking, each position change goes through triggerAction, which commits positions as values via
 * setSpan; without tracking, the commit comes at sliderReleased via movePressedHandle. In
 * FreeMovement, a handle passing the other swaps the two roles.
 */
#include "common/qt/widgets/qxt_span_slider.h"

#include "common/qt/widgets/qxt_span_slider_private.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <cmath>

namespace
{
QxtSpanSlider::SpanHandle other_handle(QxtSpanSlider::SpanHandle h)
{
    // Any value other than LowerHandle, NoHandle included, maps to LowerHandle.
    return h == QxtSpanSlider::LowerHandle ? QxtSpanSlider::UpperHandle : QxtSpanSlider::LowerHandle;
}
} // namespace

QxtSpanSliderPrivate::QxtSpanSliderPrivate(QxtSpanSlider* slider)
    : q(slider)
{}

void QxtSpanSliderPrivate::initStyleOption(QStyleOptionSlider* option, QxtSpanSlider::SpanHandle handle) const
{
    // QSlider::initStyleOption is protected; the slider's own option is built the same way.
    option->initFrom(q);
    option->subControls = QStyle::SC_None;
    option->activeSubControls = QStyle::SC_None;
    option->orientation = q->orientation();
    option->maximum = q->maximum();
    option->minimum = q->minimum();
    option->tickPosition = q->tickPosition();
    option->tickInterval = q->tickInterval();
    // Follows QSlider's rule: a horizontal slider flips when inverted appearance differs from a
    // right-to-left layout, and a vertical one is upside down unless inverted.
    option->upsideDown = (q->orientation() == Qt::Horizontal)
                             ? (q->invertedAppearance() != (option->direction == Qt::RightToLeft))
                             : (!q->invertedAppearance());
    // Direction is forced to left-to-right only after upsideDown has absorbed it, so the style
    // does not mirror a second time.
    option->direction = Qt::LeftToRight;
    // Position and value come from the requested handle, so one style call measures or draws that
    // handle alone.
    option->sliderPosition = handle == QxtSpanSlider::LowerHandle ? lowerPos : upperPos;
    option->sliderValue = handle == QxtSpanSlider::LowerHandle ? lower : upper;
    option->singleStep = q->singleStep();
    option->pageStep = q->pageStep();
    if (q->orientation() == Qt::Horizontal)
        option->state |= QStyle::State_Horizontal;
}

int QxtSpanSliderPrivate::pick(QPoint const& pt) const
{
    return q->orientation() == Qt::Horizontal ? pt.x() : pt.y();
}

int QxtSpanSliderPrivate::pixelPosToRangeValue(int pos) const
{
    QStyleOptionSlider option;
    // Only the handle's size is used, not its place, so either handle's option serves.
    initStyleOption(&option, QxtSpanSlider::UpperHandle);
    QRect const groove = q->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, q);
    QRect const handle = q->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, q);
    int start, end;
    if (q->orientation() == Qt::Horizontal) {
        start = groove.x();
        end = groove.right() - handle.width() + 1;
    } else {
        start = groove.y();
        end = groove.bottom() - handle.height() + 1;
    }
    // With range 0..100 and a travel of 0..180 pixels, pixel 90 gives 50.
    return QStyle::sliderValueFromPosition(q->minimum(), q->maximum(), pos - start, end - start,
                                           option.upsideDown);
}

void QxtSpanSliderPrivate::handleMousePress(QPoint const& pos, QStyle::SubControl& control, int value,
                                            QxtSpanSlider::SpanHandle handle)
{
    QStyleOptionSlider option;
    initStyleOption(&option, handle);
    QStyle::SubControl const previous = control;
    // control is overwritten with the part that was hit, so a miss on this handle resets its
    // pressed state.
    control = q->style()->hitTestComplexControl(QStyle::CC_Slider, &option, pos, q);
    QRect const sr = q->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, q);
    if (control == QStyle::SC_SliderGroove || control == QStyle::SC_SliderHandle) {
        // position keeps the value at the press, which a drag falls back to when the pointer
        // strays too far. offset is where in the handle the press landed, so a drag keeps that
        // grip.
        position = value;
        offset = pick(pos - sr.topLeft());
        q->setSliderDown(true);
        // A groove press leaves lastPressed at NoHandle, so movePressedHandle later has nothing to
        // commit.
        lastPressed = QxtSpanSlider::NoHandle;
        if (control == QStyle::SC_SliderHandle) {
            lastPressed = handle;
            emit q->sliderPressed(handle);
        }
    }
    // Repaints only the handle, and only when its pressed look changes.
    if (control != previous)
        q->update(sr);
}

void QxtSpanSliderPrivate::drawHandle(QPainter* painter, QxtSpanSlider::SpanHandle handle) const
{
    QStyleOptionSlider option;
    initStyleOption(&option, handle);
    option.subControls = QStyle::SC_SliderHandle;
    QStyle::SubControl const pressed = handle == QxtSpanSlider::LowerHandle ? lowerPressed : upperPressed;
    if (pressed == QStyle::SC_SliderHandle) {
        option.activeSubControls = pressed;
        option.state |= QStyle::State_Sunken;
    }
    // A style sheet that gives the slider a background fills the whole widget with it at every
    // slider drawing, and would wipe out the groove and the other handle: this drawing keeps to
    // the handle's strip across the slider.
    QRect const handleRect = q->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, q);
    QRect const strip = q->orientation() == Qt::Horizontal
                            ? QRect(handleRect.left(), 0, handleRect.width(), q->height())
                            : QRect(0, handleRect.top(), q->width(), handleRect.height());
    // save and restore keep this clip from limiting the next handle's drawing.
    painter->save();
    painter->setClipRect(strip, Qt::IntersectClip);
    q->style()->drawComplexControl(QStyle::CC_Slider, &option, painter, q);
    painter->restore();
}

void QxtSpanSliderPrivate::triggerAction(QAbstractSlider::SliderAction action, bool main)
{
    int value = 0;
    bool noAction = false;
    bool isUpper = false;
    int const min = q->minimum();
    int const max = q->maximum();
    // main picks mainControl; otherwise the action goes to the other handle.
    QxtSpanSlider::SpanHandle const altControl = other_handle(mainControl);
    // blockTracking stops setLowerPosition and setUpperPosition from calling back into this method
    // while it moves a handle.
    blockTracking = true;
    bool const addressesUpper = (main && mainControl == QxtSpanSlider::UpperHandle) ||
                                (!main && altControl == QxtSpanSlider::UpperHandle);
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub: {
        // A step starts from the committed value, not the position, and is clamped to the range:
        // lower 95 with step 10 and maximum 100 gives 100.
        int const delta = action == QAbstractSlider::SliderSingleStepAdd ? q->singleStep() : -q->singleStep();
        isUpper = addressesUpper;
        value = qBound(min, (isUpper ? upper : lower) + delta, max);
        break;
    }
    case QAbstractSlider::SliderToMinimum:
        value = min;
        isUpper = addressesUpper;
        break;
    case QAbstractSlider::SliderToMaximum:
        value = max;
        isUpper = addressesUpper;
        break;
    // SliderMove and any other action move nothing here, so the call only commits the positions
    // below.
    default:
        noAction = true;
        break;
    }
    if (!noAction) {
        if (!isUpper) {
            // NoCrossing lets lower reach upper, and NoOverlapping keeps it one below: with upper
            // 40, a lower of 45 becomes 40 or 39.
            if (movement == QxtSpanSlider::NoCrossing)
                value = qMin(value, upper);
            else if (movement == QxtSpanSlider::NoOverlapping)
                value = qMin(value, upper - 1);
            // In FreeMovement a lower value past upper swaps the roles, so the moved handle goes
            // on as the upper one.
            if (movement == QxtSpanSlider::FreeMovement && value > upper) {
                swapControls();
                q->setUpperPosition(value);
            } else {
                q->setLowerPosition(value);
            }
        } else {
            if (movement == QxtSpanSlider::NoCrossing)
                value = qMax(value, lower);
            else if (movement == QxtSpanSlider::NoOverlapping)
                value = qMax(value, lower + 1);
            // The same rule mirrored: an upper value below lower swaps the roles, and the moved
            // handle goes on as the lower one.
            if (movement == QxtSpanSlider::FreeMovement && value < lower) {
                swapControls();
                q->setLowerPosition(value);
            } else {
                q->setUpperPosition(value);
            }
        }
    }
    blockTracking = false;
    // Both ends in one step: after a swap the committed values lag the positions, and committing
    // one end against the other's stale value would throw the other handle back.
    if (spanDrag != QStyle::SC_SliderGroove)
        q->setSpan(lowerPos, upperPos);
}

void QxtSpanSliderPrivate::swapControls()
{
    // Committed values swap with the roles, so each name keeps the smaller or the larger end.
    qSwap(lower, upper);
    // The positions go with their handles, so the handle that is passed stays where it is.
    qSwap(lowerPos, upperPos);
    // Pressed states, the last pressed handle and the main control swap too, so input keeps going
    // to the handle the user holds.
    qSwap(lowerPressed, upperPressed);
    lastPressed = other_handle(lastPressed);
    mainControl = other_handle(mainControl);
}

void QxtSpanSliderPrivate::updateRange(int, int)
{
    // setSpan clamps both ends into the new range: a range cut to 0..50 moves an upper value of 80
    // to 50.
    q->setSpan(lower, upper);
}

void QxtSpanSliderPrivate::movePressedHandle()
{
    // Commits only when the released handle's position differs from its value, as after a drag
    // without tracking.
    if ((lastPressed == QxtSpanSlider::LowerHandle && lowerPos != lower) ||
        (lastPressed == QxtSpanSlider::UpperHandle && upperPos != upper))
        triggerAction(QAbstractSlider::SliderMove, true);
}

QxtSpanSlider::QxtSpanSlider(QWidget* parent)
    : QSlider(parent)
    , d(new QxtSpanSliderPrivate(this))
{
    // d receives these signals and is deleted in the destructor.
    connect(this, &QSlider::rangeChanged, d, &QxtSpanSliderPrivate::updateRange);
    connect(this, &QSlider::sliderReleased, d, &QxtSpanSliderPrivate::movePressedHandle);
}

QxtSpanSlider::~QxtSpanSlider()
{
    delete d;
}

QxtSpanSlider::HandleMovementMode QxtSpanSlider::handleMovementMode() const
{
    return d->movement;
}

void QxtSpanSlider::setHandleMovementMode(HandleMovementMode mode)
{
    d->movement = mode;
}

int QxtSpanSlider::lowerValue() const
{
    // qMin and qMax return the two ends in order even if the stored pair is reversed.
    return qMin(d->lower, d->upper);
}

int QxtSpanSlider::upperValue() const
{
    return qMax(d->lower, d->upper);
}

int QxtSpanSlider::lowerPosition() const
{
    // A position can differ from its value while a drag without tracking is in progress.
    return d->lowerPos;
}

int QxtSpanSlider::upperPosition() const
{
    return d->upperPos;
}

int QxtSpanSlider::spanPosition() const
{
    return d->spanPos;
}

void QxtSpanSlider::setLowerValue(int lower)
{
    // setSpan orders the pair: a lower value of 70 with upper 50 gives the span 50..70.
    setSpan(lower, d->upper);
}

void QxtSpanSlider::setUpperValue(int upper)
{
    setSpan(d->lower, upper);
}

void QxtSpanSlider::setSpan(int lower, int upper)
{
    // Both ends are sorted and then clamped into the range: (120, -5) with range 0..100 gives 0
    // and 100.
    int const low = qMax(minimum(), qMin(qMin(lower, upper), maximum()));
    int const up = qMax(minimum(), qMin(qMax(lower, upper), maximum()));
    bool changed = false;
    if (low != d->lower) {
        d->lower = low;
        // Committing a value also moves its handle to it.
        d->lowerPos = low;
        changed = true;
        emit lowerValueChanged(low);
    }
    if (up != d->upper) {
        d->upper = up;
        d->upperPos = up;
        changed = true;
        emit upperValueChanged(up);
    }
    if (changed) {
        // The midpoint rounds toward lower: 10 and 15 give 12.
        d->spanPos = low + (up - low) / 2;
        // spanChanged and the repaint come once, even when both ends changed.
        emit spanChanged(d->lower, d->upper);
        update();
    }
}

void QxtSpanSlider::setLowerPosition(int lower)
{
    if (d->lowerPos == lower)
        return;
    d->lowerPos = lower;
    d->spanPos = d->lowerPos + (d->upperPos - d->lowerPos) / 2;
    // Without tracking nothing else repaints during the drag; with tracking the commit through
    // setSpan repaints.
    if (!hasTracking())
        update();
    // Position signals come only while the slider is held down, not from keys or code.
    if (isSliderDown())
        emit lowerPositionChanged(lower);
    // With tracking each move is committed at once; blockTracking suppresses this during
    // triggerAction's own moves.
    if (hasTracking() && !d->blockTracking)
        d->triggerAction(SliderMove, d->mainControl == LowerHandle);
}

void QxtSpanSlider::setUpperPosition(int upper)
{
    if (d->upperPos == upper)
        return;
    d->upperPos = upper;
    d->spanPos = d->lowerPos + (d->upperPos - d->lowerPos) / 2;
    if (!hasTracking())
        update();
    if (isSliderDown())
        emit upperPositionChanged(upper);
    if (hasTracking() && !d->blockTracking)
        d->triggerAction(SliderMove, d->mainControl == UpperHandle);
}

void QxtSpanSlider::setSpanPosition(int position)
{
    if (position == d->spanPos)
        return;
    // The whole span shifts by one delta and keeps its width. With 20..40 in range 0..100, a
    // centre moved to 95 gives 85..105, which clamps to 80..100.
    int const delta = position - d->spanPos;
    int const width = d->upperPos - d->lowerPos;
    int newUpper = d->upperPos + delta;
    int newLower = d->lowerPos + delta;
    if (newUpper > maximum()) {
        newUpper = maximum();
        newLower = maximum() - width;
    }
    // The minimum check runs second, so a span wider than the range is pinned to the minimum.
    if (newLower < minimum()) {
        newLower = minimum();
        newUpper = minimum() + width;
    }
    setSpan(newLower, newUpper);
    // spanPos is set again because setSpan leaves it alone when neither end moved.
    d->spanPos = newLower + (newUpper - newLower) / 2;
}

void QxtSpanSlider::keyPressEvent(QKeyEvent* event)
{
    // QSlider sees the key first and moves its own single value; the span then applies the same
    // key to its handles.
    QSlider::keyPressEvent(event);
    bool main = true;
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
        // A key along the slider's axis addresses the main handle, and a key across the axis
        // addresses the other handle.
        main = orientation() == Qt::Horizontal;
        // With inverted appearance, Left increases the value.
        action = !invertedAppearance() ? SliderSingleStepSub : SliderSingleStepAdd;
        break;
    case Qt::Key_Right:
        main = orientation() == Qt::Horizontal;
        action = !invertedAppearance() ? SliderSingleStepAdd : SliderSingleStepSub;
        break;
    case Qt::Key_Up:
        main = orientation() == Qt::Vertical;
        action = invertedControls() ? SliderSingleStepSub : SliderSingleStepAdd;
        break;
    case Qt::Key_Down:
        main = orientation() == Qt::Vertical;
        action = invertedControls() ? SliderSingleStepAdd : SliderSingleStepSub;
        break;
    case Qt::Key_Home:
        // Home always moves the lower end to the minimum and End the upper end to the maximum,
        // whichever handle is main.
        main = d->mainControl == LowerHandle;
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        main = d->mainControl == UpperHandle;
        action = SliderToMaximum;
        break;
    default:
        // Other keys are ignored, so they pass on after QSlider has seen them.
        event->ignore();
        return;
    }
    d->triggerAction(action, main);
}

void QxtSpanSlider::mousePressEvent(QMouseEvent* event)
{
    // An empty range has nothing to drag. A press while other buttons are held is also ignored,
    // since the buttons XOR the pressed button is then nonzero.
    if (minimum() == maximum() || (event->buttons() ^ event->button())) {
        event->ignore();
        return;
    }
    QPoint const pos(qRound(event->localPos().x()), qRound(event->localPos().y()));
    // The upper handle is tested first, so where the handles overlap the press takes the upper
    // one.
    d->handleMousePress(pos, d->upperPressed, d->upper, UpperHandle);
    if (d->upperPressed != QStyle::SC_SliderHandle) {
        d->handleMousePress(pos, d->lowerPressed, d->lower, LowerHandle);
        if (d->lowerPressed != QStyle::SC_SliderHandle) {
            // With neither handle hit, a groove press drags the whole span, centring it on the
            // pointer.
            d->spanDrag = d->lowerPressed;
            if (d->spanDrag == QStyle::SC_SliderGroove)
                setSpanPosition(d->pixelPosToRangeValue(d->pick(pos)));
        }
    }
    // firstMovement lets the first drag choose a direction when both handles sit on one value.
    d->firstMovement = true;
    event->accept();
}

void QxtSpanSlider::mouseMoveEvent(QMouseEvent* event)
{
    // A span drag follows the pointer directly, without a grip offset.
    if (d->spanDrag == QStyle::SC_SliderGroove) {
        setSpanPosition(d->pixelPosToRangeValue(d->pick(event->pos())));
        event->accept();
        return;
    }
    if (d->lowerPressed != QStyle::SC_SliderHandle && d->upperPressed != QStyle::SC_SliderHandle) {
        event->ignore();
        return;
    }
    QStyleOptionSlider option;
    d->initStyleOption(&option, UpperHandle);
    int const m = style()->pixelMetric(QStyle::PM_MaximumDragDistance, &option, this);
    // Subtracting offset converts the handle's leading edge, not the pointer, to a value.
    int newPosition = d->pixelPosToRangeValue(d->pick(event->pos()) - d->offset);
    // Beyond the style's drag distance around the widget the handle snaps back to its value at the
    // press; a negative metric turns this off.
    if (m >= 0) {
        QRect const r = rect().adjusted(-m, -m, m, m);
        if (!r.contains(event->pos()))
            newPosition = d->position;
    }
    // With both handles on one value, the upper one takes the press. A first move below that value
    // swaps the roles, so the held handle becomes the lower one and can move down.
    if (d->firstMovement) {
        if (d->lower != d->upper) {
            d->firstMovement = false;
        } else if (newPosition < d->lower) {
            d->swapControls();
            d->firstMovement = false;
        }
    }
    if (d->lowerPressed == QStyle::SC_SliderHandle) {
        if (d->movement == NoCrossing)
            newPosition = qMin(newPosition, upperValue());
        else if (d->movement == NoOverlapping)
            newPosition = qMin(newPosition, upperValue() - 1);
        // Clamping uses the ordered values; in FreeMovement, passing upper swaps the roles and the
        // move continues as the upper handle.
        if (d->movement == FreeMovement && newPosition > d->upper) {
            d->swapControls();
            setUpperPosition(newPosition);
        } else {
            setLowerPosition(newPosition);
        }
    } else if (d->upperPressed == QStyle::SC_SliderHandle) {
        if (d->movement == NoCrossing)
            newPosition = qMax(newPosition, lowerValue());
        else if (d->movement == NoOverlapping)
            newPosition = qMax(newPosition, lowerValue() + 1);
        if (d->movement == FreeMovement && newPosition < d->lower) {
            d->swapControls();
            setLowerPosition(newPosition);
        } else {
            setUpperPosition(newPosition);
        }
    }
    event->accept();
}

void QxtSpanSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    // setSliderDown(false) emits sliderReleased, which runs movePressedHandle while lastPressed
    // and spanDrag still hold the press.
    setSliderDown(false);
    d->lowerPressed = QStyle::SC_None;
    d->upperPressed = QStyle::SC_None;
    d->spanDrag = QStyle::SC_None;
    update();
}

void QxtSpanSlider::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);

    QStyleOptionSlider option;
    d->initStyleOption(&option, UpperHandle);
    // The groove and tick marks are drawn once without handles; the handles follow separately.
    option.sliderValue = 0;
    option.sliderPosition = 0;
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    painter.drawComplexControl(QStyle::CC_Slider, option);

    QStyleOptionSlider lowerOption;
    d->initStyleOption(&lowerOption, LowerHandle);
    QRect const lr = style()->subControlRect(QStyle::CC_Slider, &lowerOption, QStyle::SC_SliderHandle, this);
    QStyleOptionSlider upperOption;
    d->initStyleOption(&upperOption, UpperHandle);
    QRect const ur = style()->subControlRect(QStyle::CC_Slider, &upperOption, QStyle::SC_SliderHandle, this);
    QRect const groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);

    // spanRect runs between the two handle centres and takes the lower handle's height or width
    // across the slider.
    QRect spanRect;
    if (orientation() == Qt::Horizontal) {
        int const a = lr.center().x();
        int const b = ur.center().x();
        spanRect = QRect(QPoint(qMin(a, b), lr.top()), QPoint(qMax(a, b), lr.bottom()));
    } else {
        int const a = lr.center().y();
        int const b = ur.center().y();
        spanRect = QRect(QPoint(lr.left(), qMin(a, b)), QPoint(lr.right(), qMax(a, b)));
    }
    QRect g = groove;
    if (orientation() == Qt::Horizontal)
        g.adjust(0, 0, -1, 0);
    else
        g.adjust(0, 0, 0, -1);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The groove outside the span, from its start to the nearer centre and from the farther centre
    // to its end, is filled dark. The span itself keeps the groove's own look.
    QColor const dark("#1e1e1e");
    // Kept to the groove: a style sheet's handles reach beyond it across the slider.
    painter.fillRect(QRect(g.topLeft(), QPoint(spanRect.left(), spanRect.bottom())) & g, dark);
    painter.fillRect(QRect(QPoint(spanRect.right(), spanRect.top()), g.bottomRight()) & g, dark);

    // The last pressed handle is drawn last, so it lies on top where the handles overlap;
    // otherwise the upper one lies on top.
    if (d->lastPressed == LowerHandle) {
        d->drawHandle(&painter, UpperHandle);
        d->drawHandle(&painter, LowerHandle);
    } else {
        d->drawHandle(&painter, LowerHandle);
        d->drawHandle(&painter, UpperHandle);
    }
}
