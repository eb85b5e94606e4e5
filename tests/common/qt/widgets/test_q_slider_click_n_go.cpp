/*
 * Drives QSliderClickNGo and the spin boxes with extra signals through synthetic input. Before
 * each test, init builds a fresh 220 px slider over 0..100 and waits until it is exposed, so that
 * style geometry and mouse mapping are real. send_mouse then delivers events synchronously, and
 * SignalLog records the order of the slider's signals. The spin-box tests press arrow keys to
 * check when StepBy comes and whether the box steps itself, and then check that key and focus
 * signals arrive in order.
 */
#include "common/qt/widgets/q_double_spin_box_with_more_signals.h"
#include "common/qt/widgets/q_slider_click_n_go.h"
#include "common/qt/widgets/q_spin_box_with_more_signals.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

namespace
{
// sendEvent handles the event before it returns, so checks made right after see its effect. button
// is the button that changed, and buttons are those still held after the event.
void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Records the slider's signals in the order they come.
struct SignalLog
{
    // Each entry carries its value, so a single list comparison checks both order and values.
    explicit SignalLog(QSliderClickNGo* s)
    {
        QObject::connect(s, &QSliderClickNGo::MovingStarted, [this] { names << "MovingStarted"; });
        QObject::connect(s, &QSlider::valueChanged,
                         [this](int v) { names << QString("valueChanged(%1)").arg(v); });
        QObject::connect(s, &QSlider::sliderMoved,
                         [this](int v) { names << QString("sliderMoved(%1)").arg(v); });
        QObject::connect(s, &QSliderClickNGo::MousePressed, [this] { names << "MousePressed"; });
        QObject::connect(s, &QSliderClickNGo::MovingFinished, [this] { names << "MovingFinished"; });
        QObject::connect(s, &QSliderClickNGo::MouseReleased, [this] { names << "MouseReleased"; });
    }
    QStringList names;
};

// Starts a 0..10 box at 5, or at 10 for atMaximum, and presses Up once. A receiver that takes over
// clears mDoStepBy so the box does not step itself: 5 then stays 5, whereas without takeover it
// becomes 6. At the maximum StepBy comes only in the forced row, and the value stays 10.
template <typename Spin>
void check_step_by(bool takeOver, bool force, bool atMaximum, bool expectStepBy, int value)
{
    Spin spin;
    spin.setRange(0, 10);
    spin.setValue(atMaximum ? 10 : 5);
    spin.mForceStepEnabled = force;
    QList<int> steps;
    QObject::connect(&spin, &Spin::StepBy, [&](Spin* sender, int n) {
        QCOMPARE(sender, &spin);
        steps << n;
        if (takeOver)
            sender->mDoStepBy = false;
    });
    QTest::keyClick(&spin, Qt::Key_Up);
    QCOMPARE(steps.size(), expectStepBy ? 1 : 0);
    if (expectStepBy)
        QCOMPARE(steps.first(), 1);
    // The int() cast lets a double spin box's value compare with the int column.
    QCOMPARE(int(spin.value()), value);
}
} // namespace

class TestQSliderClickNGo : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        mSlider.reset(new QSliderClickNGo(Qt::Horizontal));
        mSlider->setRange(0, 100);
        mSlider->resize(220, 24);
        mSlider->show();
        QVERIFY(QTest::qWaitForWindowExposed(mSlider.get()));
    }
    void cleanup() { mSlider.reset(); }

    // A press on the groove at x = 160 of 220 must jump the value above 60 with the handle under
    // the pointer. It must emit MovingStarted, the value change and sliderMoved before
    // MousePressed, and leave the slider down, so that a move to x = 60 drags it below 40.
    void grooveClickJumpsAndKeepsDragging()
    {
        SignalLog log(mSlider.get());
        QPoint const click(160, 12);
        send_mouse(mSlider.get(), QEvent::MouseButtonPress, click, Qt::LeftButton, Qt::LeftButton);
        int const jumped = mSlider->value();
        QVERIFY(jumped > 60);
        QVERIFY(qAbs(mSlider->GetHandleRect().center().x() - click.x()) <=
                2); // centred under the pointer, to a value's width
        QCOMPARE(log.names, (QStringList{"MovingStarted", QString("valueChanged(%1)").arg(jumped),
                                         QString("sliderMoved(%1)").arg(jumped), "MousePressed"}));
        QVERIFY(mSlider->isSliderDown());

        send_mouse(mSlider.get(), QEvent::MouseMove, QPoint(60, 12), Qt::NoButton, Qt::LeftButton);
        QVERIFY(mSlider->value() < 40);
        QVERIFY(qAbs(mSlider->GetHandleRect().center().x() - 60) <= 2);

        // Cleared so that only the release's signals are compared.
        log.names.clear();
        send_mouse(mSlider.get(), QEvent::MouseButtonRelease, QPoint(60, 12), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(log.names, (QStringList{"MovingFinished", "MouseReleased"}));
        QVERIFY(!mSlider->isSliderDown());
    }

    // A press just inside the handle's left edge must grab the handle without changing the value.
    // The 30 px drag then raises the value.
    void handleClickDoesNotJump()
    {
        mSlider->setValue(50);
        QRect const handle = mSlider->GetHandleRect();
        QPoint const grab(handle.left() + 1, handle.center().y());
        send_mouse(mSlider.get(), QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(mSlider->value(), 50);
        send_mouse(mSlider.get(), QEvent::MouseMove, grab + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        // The handle keeps the offset at which it was grabbed.
        QVERIFY(qAbs(mSlider->GetHandleRect().left() - (handle.left() + 30)) <= 2);
        send_mouse(mSlider.get(), QEvent::MouseButtonRelease, grab + QPoint(30, 0), Qt::LeftButton,
                   Qt::NoButton);
        QVERIFY(mSlider->value() > 50);
    }

    // A right-button press neither jumps nor moves the slider, yet its release still reports
    // MovingFinished and MouseReleased. A move with no button held is ignored, and a left
    // double-click emits MouseDoubleClicked once.
    void otherButtonsAndIdleMoves()
    {
        SignalLog log(mSlider.get());
        send_mouse(mSlider.get(), QEvent::MouseButtonPress, QPoint(160, 12), Qt::RightButton,
                   Qt::RightButton);
        send_mouse(mSlider.get(), QEvent::MouseButtonRelease, QPoint(160, 12), Qt::RightButton, Qt::NoButton);
        QCOMPARE(log.names, (QStringList{"MovingFinished", "MouseReleased"}));
        QCOMPARE(mSlider->value(), 0);

        send_mouse(mSlider.get(), QEvent::MouseMove, QPoint(180, 12), Qt::NoButton, Qt::NoButton);
        QCOMPARE(mSlider->value(), 0);

        int doubles = 0;
        connect(mSlider.get(), &QSliderClickNGo::MouseDoubleClicked, [&] { ++doubles; });
        send_mouse(mSlider.get(), QEvent::MouseButtonDblClick, QPoint(5, 12), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(doubles, 1);
    }

    void spinBoxStepBy_data()
    {
        QTest::addColumn<bool>("takeOver");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("atMaximum");
        QTest::addColumn<bool>("expectStepBy");
        QTest::addColumn<int>("value");
        QTest::newRow("steps itself") << false << false << false << true << 6;
        QTest::newRow("receiver takes the step") << true << false << false << true << 5;
        QTest::newRow("at the maximum") << false << false << true << false << 10;
        QTest::newRow("forced at the maximum") << true << true << true << true << 10;
    }
    void spinBoxStepBy()
    {
        QFETCH(bool, takeOver);
        QFETCH(bool, force);
        QFETCH(bool, atMaximum);
        QFETCH(bool, expectStepBy);
        QFETCH(int, value);
        check_step_by<QSpinBoxWithMoreSignals>(takeOver, force, atMaximum, expectStepBy, value);
        check_step_by<QDoubleSpinBoxWithMoreSignals>(takeOver, force, atMaximum, expectStepBy, value);
    }

    // At the minimum, Down emits no StepBy until mForceStepEnabled is set. After that, Down at 0
    // and Up at 10 both emit, giving -1 and then 1.
    void forcedArrowsAtBothEnds()
    {
        QSpinBoxWithMoreSignals spin;
        spin.setRange(0, 10);
        QList<int> steps;
        connect(&spin, &QSpinBoxWithMoreSignals::StepBy, [&](QSpinBoxWithMoreSignals* s, int n) {
            steps << n;
            s->mDoStepBy = false;
        });
        spin.setValue(0);
        QTest::keyClick(&spin, Qt::Key_Down);
        QVERIFY(steps.isEmpty());
        spin.mForceStepEnabled = true;
        QTest::keyClick(&spin, Qt::Key_Down);
        spin.setValue(10);
        QTest::keyClick(&spin, Qt::Key_Up);
        QCOMPARE(steps, (QList<int>{-1, 1}));
    }

    // The window must be active for setFocus to move focus. The log must read focus-in, then the
    // key code, then focus-out once the other box takes focus.
    void keysAndFocusAreReported()
    {
        QWidget window;
        auto* spin = new QDoubleSpinBoxWithMoreSignals(&window);
        auto* other = new QSpinBoxWithMoreSignals(&window);
        other->move(0, 40);
        QStringList log;
        connect(spin, &QDoubleSpinBoxWithMoreSignals::KeyPressed,
                [&](int key) { log << QString::number(key); });
        connect(spin, &QDoubleSpinBoxWithMoreSignals::FocusedIn, [&] { log << "in"; });
        connect(spin, &QDoubleSpinBoxWithMoreSignals::FocusedOut, [&] { log << "out"; });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_5);
        other->setFocus();
        QCOMPARE(log, (QStringList{"in", QString::number(Qt::Key_5), "out"}));
    }

private:
    // Rebuilt in init and destroyed in cleanup, so every test starts from a new slider.
    std::unique_ptr<QSliderClickNGo> mSlider;
};

QTEST_MAIN(TestQSliderClickNGo)
#include "test_q_slider_click_n_go.moc"
