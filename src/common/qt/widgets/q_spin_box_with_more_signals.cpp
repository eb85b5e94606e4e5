/*
 * Subclasses QSpinBox only to announce events: each handler runs the base behaviour first and then
 * emits. stepBy instead emits before stepping, so a directly connected receiver can clear
 * mDoStepBy and carry out the step itself.
 */
#include "common/qt/widgets/q_spin_box_with_more_signals.h"

#include <QKeyEvent>

QSpinBoxWithMoreSignals::QSpinBoxWithMoreSignals(QWidget* parent)
    : QSpinBox(parent)
{}

void QSpinBoxWithMoreSignals::keyPressEvent(QKeyEvent* event)
{
    QSpinBox::keyPressEvent(event);
    emit KeyPressed(event->key());
}

void QSpinBoxWithMoreSignals::focusInEvent(QFocusEvent* event)
{
    QSpinBox::focusInEvent(event);
    emit FocusedIn();
}

void QSpinBoxWithMoreSignals::focusOutEvent(QFocusEvent* event)
{
    QSpinBox::focusOutEvent(event);
    emit FocusedOut();
}

void QSpinBoxWithMoreSignals::stepBy(int steps)
{
    emit StepBy(this, steps);
    if (mDoStepBy)
        QSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled QSpinBoxWithMoreSignals::stepEnabled() const
{
    if (mForceStepEnabled)
        return StepUpEnabled | StepDownEnabled;
    return QSpinBox::stepEnabled();
}
