/*
 * The private state of QxtSpanSlider: the two handle values and their positions, the span
 * position, which handle was pressed last, the sub-control pressed on each handle, and the
 * movement mode, together with the helpers that the slider's key, mouse and paint handlers share.
 * It derives from QObject to have the slots updateRange and movePressedHandle.
 */
#pragma once

#include "common/qt/widgets/qxt_span_slider.h"

#include <QObject>
#include <QStyle>

class QStyleOptionSlider;
class QPainter;

// The state of a span slider and the steps shared by its keys, presses and commits.
class QxtSpanSliderPrivate : public QObject
{
    Q_OBJECT
public:
    explicit QxtSpanSliderPrivate(QxtSpanSlider* slider);

    void initStyleOption(QStyleOptionSlider* option, QxtSpanSlider::SpanHandle handle) const;
    int pick(QPoint const& pt) const;
    int pixelPosToRangeValue(int pos) const;
    void handleMousePress(QPoint const& pos, QStyle::SubControl& control, int value,
                          QxtSpanSlider::SpanHandle handle);
    void drawHandle(QPainter* painter, QxtSpanSlider::SpanHandle handle) const;
    void triggerAction(QAbstractSlider::SliderAction action, bool main);
    void swapControls();

    // The slider this state belongs to. The slider reaches this object through its friend pointer
    // d.
    QxtSpanSlider* q;
    int lower = 0;
    int upper = 0;
    int lowerPos = 0;
    int upperPos = 0;
    int spanPos = 0;
    int offset = 0;
    int position = 0;
    QxtSpanSlider::SpanHandle lastPressed = QxtSpanSlider::NoHandle;
    QxtSpanSlider::SpanHandle mainControl = QxtSpanSlider::LowerHandle;
    QStyle::SubControl lowerPressed = QStyle::SC_None;
    QStyle::SubControl upperPressed = QStyle::SC_None;
    QStyle::SubControl spanDrag = QStyle::SC_None;
    QxtSpanSlider::HandleMovementMode movement = QxtSpanSlider::FreeMovement;
    bool firstMovement = false;
    bool blockTracking = false;

public slots:
    void updateRange(int min, int max);
    void movePressedHandle();
};
