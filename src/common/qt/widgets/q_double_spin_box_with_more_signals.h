#pragma once

#include <QDoubleSpinBox>

// A QDoubleSpinBox that reports key presses, focus changes and step requests. A receiver connected
// directly to StepBy may clear mDoStepBy to carry out the step itself.
class QDoubleSpinBoxWithMoreSignals : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit QDoubleSpinBoxWithMoreSignals(QWidget* parent = nullptr);

    void stepBy(int steps) override;

    // Whether a step request, once announced, is carried out by the spin box itself.
    bool mDoStepBy = true;
    // Reports both step directions as enabled, also at the ends of the range.
    bool mForceStepEnabled = false;

signals:
    void KeyPressed(int key);
    void FocusedIn();
    void FocusedOut();
    void StepBy(QDoubleSpinBoxWithMoreSignals* spinBox, int steps);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    StepEnabled stepEnabled() const override;
};
