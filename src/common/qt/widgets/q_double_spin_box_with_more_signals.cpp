/*
 * Subclasses QDoubleSpinBox only to announce events: each handler runs the base behaviour first
 * and then emits, so receivers see the updated state. stepBy reverses that order and emits before
 * stepping, so a directly connected receiver can clear mDoStepBy in time to take over the step.
 */
#include "common/qt/widgets/q_double_spin_box_with_more_signals.h"

#include <QKeyEvent>

QDoubleSpinBoxWithMoreSignals::QDoubleSpinBoxWithMoreSignals(QWidget* parent)
    : QDoubleSpinBox(parent)
{}

void QDoubleSpinBoxWithMoreSignals::keyPressEvent(QKeyEvent* event)
{
    QDoubleSpinBox::keyPressEvent(event);
    emit KeyPressed(event->key());
}

void QDoubleSpinBoxWithMoreSignals::focusInEvent(QFocusEvent* event)
{
    QDoubleSpinBox::focusInEvent(event);
    emit FocusedIn();
}

void QDoubleSpinBoxWithMoreSignals::focusOutEvent(QFocusEvent* event)
{
    QDoubleSpinBox::focusOutEvent(event);
    emit FocusedOut();
}

void QDoubleSpinBoxWithMoreSignals::stepBy(int steps)
{
    emit StepBy(this, steps);
    if (mDoStepBy)
        QDoubleSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled QDoubleSpinBoxWithMoreSignals::stepEnabled() const
{
    if (mForceStepEnabled)
        return StepUpEnabled | StepDownEnabled;
    return QDoubleSpinBox::stepEnabled();
}
