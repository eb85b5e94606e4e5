#pragma once

#include <QSpinBox>

// A QSpinBox that reports key presses, focus changes and step requests. A receiver connected
// directly to StepBy may clear mDoStepBy to carry out the step itself.
class QSpinBoxWithMoreSignals : public QSpinBox
{
    Q_OBJECT
public:
    explicit QSpinBoxWithMoreSignals(QWidget* parent = nullptr);

    void stepBy(int steps) override;

    // Whether a step request, once announced, is carried out by the spin box itself.
    bool mDoStepBy = true;
    // Reports both step directions as enabled, also at the ends of the range.
    bool mForceStepEnabled = false;

signals:
    void KeyPressed(int key);
    void FocusedIn();
    void FocusedOut();
    void StepBy(QSpinBoxWithMoreSignals* spinBox, int steps);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    StepEnabled stepEnabled() const override;
};
