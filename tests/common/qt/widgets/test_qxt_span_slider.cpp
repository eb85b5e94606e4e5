/*
 * Tests QxtSpanSlider, a slider with a lower and an upper handle. It covers setting and clamping
 * the span, moving the span by its midpoint, keyboard and mouse moves under each handle movement
 * mode, groove drags, presses the slider must ignore, and painting. Each test gets a fresh
 * horizontal 220 px slider over 0..100. ProbeSlider is a plain QSlider with the same orientation,
 * range and size, and it tells where the style draws a handle for a value, so mouse positions
 * follow the style rather than fixed pixels. The painting tests compare sampled pixels against
 * expected colours, the last of them under the program's style sheet at 96 DPI.
 */
#include "common/qt/widgets/qxt_span_slider.h"

#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/stylesheet_manager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QtTest>

namespace
{
// A plain slider of the same geometry tells where the style puts a handle for a value.
class ProbeSlider : public QSlider
{
public:
    // Copies orientation, range and size from the slider under test. The probe itself is never
    // shown.
    explicit ProbeSlider(QSlider const& like)
        : QSlider(like.orientation())
    {
        setRange(like.minimum(), like.maximum());
        resize(like.size());
    }
    // setValue clamps to the copied range, and the style then lays out the handle rect as it would
    // for a plain slider at that value.
    QRect HandleAt(int value)
    {
        setValue(value);
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
    QRect Groove()
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    }
};

void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

class TestQxtSpanSlider : public QObject
{
    Q_OBJECT
private slots:
    // Registering SpanHandle lets QSignalSpy store sliderPressed's argument, and lets
    // value<SpanHandle>() in dragByMovementMode read it back.
    void initTestCase() { qRegisterMetaType<QxtSpanSlider::SpanHandle>(); }

    void init()
    {
        mSlider.reset(new QxtSpanSlider);
        mSlider->setOrientation(Qt::Horizontal);
        mSlider->setRange(0, 100);
        mSlider->resize(220, 24);
        mSlider->show();
        QVERIFY(QTest::qWaitForWindowExposed(mSlider.get()));
    }
    void cleanup() { mSlider.reset(); }

    void setSpan_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("span");
        // Span position is the midpoint lower + (upper - lower) / 2. That gives 20 + 25 = 45 here,
        // 0 + 50 = 50 once -10..200 is clamped to the range, and 30 for a single value.
        QTest::newRow("reversed") << 70 << 20 << 20 << 70 << 45;
        QTest::newRow("beyond the range") << -10 << 200 << 0 << 100 << 50;
        QTest::newRow("one value") << 30 << 30 << 30 << 30 << 30;
    }
    // spanChanged must come once, carrying the final lower and upper values. Repeating the same
    // setSpan must emit nothing.
    void setSpan()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, span);
        QSignalSpy spans(mSlider.get(), &QxtSpanSlider::spanChanged);
        mSlider->setSpan(a, b);
        QCOMPARE(mSlider->lowerValue(), lower);
        QCOMPARE(mSlider->upperValue(), upper);
        QCOMPARE(mSlider->spanPosition(), span);
        QCOMPARE(spans.count(), 1);
        QCOMPARE(spans.at(0), (QList<QVariant>{lower, upper}));
        mSlider->setSpan(a, b);
        QCOMPARE(spans.count(), 1);
    }

    // Narrowing the range to 30..60 clamps the span 20..70 to the new ends.
    void rangeChangeBringsTheSpanIn()
    {
        mSlider->setSpan(20, 70);
        mSlider->setRange(30, 60);
        QCOMPARE(mSlider->lowerValue(), 30);
        QCOMPARE(mSlider->upperValue(), 60);
    }

    void setSpanPositionStopsAtTheEnds_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        // The span keeps its width of 20. Position 95 would need 85..105, so the span stops at
        // 80..100. Position 2 would need -8..12, so it stops at 0..20.
        QTest::newRow("inside") << 30 << 20 << 40;
        QTest::newRow("past the maximum") << 95 << 80 << 100;
        QTest::newRow("past the minimum") << 2 << 0 << 20;
    }
    void setSpanPositionStopsAtTheEnds()
    {
        QFETCH(int, position);
        QFETCH(int, lower);
        QFETCH(int, upper);
        mSlider->setSpan(40, 60);
        mSlider->setSpanPosition(position);
        QCOMPARE(mSlider->lowerValue(), lower);
        QCOMPARE(mSlider->upperValue(), upper);
        QCOMPARE(mSlider->spanPosition(), lower + (upper - lower) / 2);
    }

    // Keys move the lower handle (the main one) towards the upper.
    void keysByMovementMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        // Two Right presses from 50..51. NoOverlapping keeps the lower value one below the upper,
        // and NoCrossing lets it reach the upper. FreeMovement lets it pass, going 50, 51, 52.
        QTest::newRow("no overlapping") << int(QxtSpanSlider::NoOverlapping) << 50 << 51;
        QTest::newRow("no crossing") << int(QxtSpanSlider::NoCrossing) << 51 << 51;
        QTest::newRow("free") << int(QxtSpanSlider::FreeMovement) << 51 << 52;
        // With step 5, the first press takes 50 to 55, past 51, and the second press takes it on
        // to 60, leaving 51 as the lower value.
        QTest::newRow("free, a step past the other") << int(QxtSpanSlider::FreeMovement) << 51 << 60;
    }
    void keysByMovementMode()
    {
        QFETCH(int, mode);
        QFETCH(int, lower);
        QFETCH(int, upper);
        mSlider->setHandleMovementMode(QxtSpanSlider::HandleMovementMode(mode));
        mSlider->setSpan(50, 51);
        // The step-5 row is the only row whose upper result is 60.
        if (upper == 60)
            mSlider->setSingleStep(5);
        QTest::keyClick(mSlider.get(), Qt::Key_Right);
        QTest::keyClick(mSlider.get(), Qt::Key_Right);
        QCOMPARE(mSlider->lowerValue(), lower);
        QCOMPARE(mSlider->upperValue(), upper);
    }

    // Home takes the lower value to the minimum and End takes the upper value to the maximum. In
    // each case the other end stays where it was.
    void homeAndEnd()
    {
        mSlider->setSpan(40, 60);
        QTest::keyClick(mSlider.get(), Qt::Key_Home);
        QCOMPARE(mSlider->lowerValue(), 0);
        QCOMPARE(mSlider->upperValue(), 60);
        QTest::keyClick(mSlider.get(), Qt::Key_End);
        QCOMPARE(mSlider->lowerValue(), 0);
        QCOMPARE(mSlider->upperValue(), 100);
    }

    // The lower handle dragged past the upper one.
    void dragByMovementMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        // The lower handle is dragged from 20 towards 80, past the upper handle at 60.
        // NoOverlapping stops it at 59 and NoCrossing at 60. Under FreeMovement it lands at 80 as
        // the upper, and 60 becomes the lower.
        QTest::newRow("no overlapping") << int(QxtSpanSlider::NoOverlapping) << 59 << 60;
        QTest::newRow("no crossing") << int(QxtSpanSlider::NoCrossing) << 60 << 60;
        QTest::newRow("free: takes the other's role") << int(QxtSpanSlider::FreeMovement) << 60 << 80;
    }
    // The press lands on the centre of where the lower handle sits at 20 and must report
    // LowerHandle. The move keeps the grab's offset from the handle's left edge, so that edge
    // arrives where the handle for 80 would start.
    void dragByMovementMode()
    {
        QFETCH(int, mode);
        QFETCH(int, lower);
        QFETCH(int, upper);
        mSlider->setHandleMovementMode(QxtSpanSlider::HandleMovementMode(mode));
        mSlider->setSpan(20, 60);
        ProbeSlider probe(*mSlider);
        QRect const from = probe.HandleAt(20);
        QPoint const grab = from.center();
        QSignalSpy pressed(mSlider.get(), &QxtSpanSlider::sliderPressed);
        send_mouse(mSlider.get(), QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<QxtSpanSlider::SpanHandle>(), QxtSpanSlider::LowerHandle);
        QPoint const to(probe.HandleAt(80).left() + (grab.x() - from.left()), grab.y());
        send_mouse(mSlider.get(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send_mouse(mSlider.get(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(mSlider->lowerValue(), lower);
        QCOMPARE(mSlider->upperValue(), upper);
    }

    // Both handles on one value: the first move's direction picks the handle.
    void firstMovementPicksTheHandle_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::newRow("downwards moves the lower") << 30 << 30 << 50;
        QTest::newRow("upwards moves the upper") << 70 << 50 << 70;
    }
    // From 50..50, a drag to 30 gives 30..50 and a drag to 70 gives 50..70. In both cases the
    // other handle stays at 50.
    void firstMovementPicksTheHandle()
    {
        QFETCH(int, target);
        QFETCH(int, lower);
        QFETCH(int, upper);
        mSlider->setHandleMovementMode(QxtSpanSlider::NoCrossing);
        mSlider->setSpan(50, 50);
        ProbeSlider probe(*mSlider);
        QRect const from = probe.HandleAt(50);
        QPoint const grab = from.center();
        send_mouse(mSlider.get(), QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        QPoint const to(probe.HandleAt(target).left() + (grab.x() - from.left()), grab.y());
        send_mouse(mSlider.get(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send_mouse(mSlider.get(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(mSlider->lowerValue(), lower);
        QCOMPARE(mSlider->upperValue(), upper);
    }

    // A press on the groove at the spot for 30 moves the 20-wide span 60..80 to 20..40, centred on
    // 30. Moving to the spot for 50 carries it to 40..60, and the release keeps it there.
    void grooveDragMovesTheSpan()
    {
        mSlider->setSpan(60, 80);
        ProbeSlider probe(*mSlider);
        QPoint const at30(probe.HandleAt(30).left(), 12);
        send_mouse(mSlider.get(), QEvent::MouseButtonPress, at30, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(mSlider->lowerValue(), 20);
        QCOMPARE(mSlider->upperValue(), 40);
        QPoint const at50(probe.HandleAt(50).left(), 12);
        send_mouse(mSlider.get(), QEvent::MouseMove, at50, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(mSlider->lowerValue(), 40);
        QCOMPARE(mSlider->upperValue(), 60);
        send_mouse(mSlider.get(), QEvent::MouseButtonRelease, at50, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(mSlider->lowerValue(), 40);
        QCOMPARE(mSlider->upperValue(), 60);
    }

    void ignoredPresses_data()
    {
        QTest::addColumn<bool>("twoButtons");
        QTest::newRow("two buttons held") << true;
        QTest::newRow("empty range") << false;
    }
    // Two held buttons, or a range collapsed to 60..60, must make the slider ignore the press. The
    // event is marked accepted before it is sent, so finding it unaccepted afterwards shows that
    // the slider rejected it, and neither value may change.
    void ignoredPresses()
    {
        QFETCH(bool, twoButtons);
        mSlider->setSpan(60, 80);
        if (!twoButtons)
            mSlider->setRange(60, 60);
        int const lower = mSlider->lowerValue();
        int const upper = mSlider->upperValue();
        ProbeSlider probe(*mSlider);
        QPoint const at(probe.HandleAt(10).left(), 12);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(mSlider->mapToGlobal(at)),
                          Qt::LeftButton,
                          twoButtons ? (Qt::LeftButton | Qt::RightButton) : Qt::MouseButtons(Qt::LeftButton),
                          Qt::NoModifier);
        press.setAccepted(true);
        QApplication::sendEvent(mSlider.get(), &press);
        QVERIFY(!press.isAccepted());
        QCOMPARE(mSlider->lowerValue(), lower);
        QCOMPARE(mSlider->upperValue(), upper);
    }

    // render draws the slider into a white image. The pixel where a handle for 5 would sit lies on
    // the groove outside 20..70, and it must have the expected outside colour.
    void paintsWithoutTrouble()
    {
        mSlider->setSpan(20, 70);
        QImage image(mSlider->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        mSlider->render(&image);
        // The groove outside the span is darkened.
        ProbeSlider probe(*mSlider);
        QPoint const outside(probe.HandleAt(5).center().x(), probe.HandleAt(5).center().y());
        QCOMPARE(image.pixelColor(outside), QColor("#1e1e1e"));
    }

    // The program's style sheet gives every widget a background, which the style paints at each
    // slider drawing: the groove, its darkened ends and both handles still show, whichever handle
    // lies on top.
    void drawsEverythingUnderTheStyleSheet_data()
    {
        QTest::addColumn<bool>("lowerOnTop");
        QTest::newRow("upper handle on top") << false;
        QTest::newRow("lower handle on top") << true;
    }
    // The scope guard clears the application's style sheet whenever the test returns, including
    // after a failed QCOMPARE, so later tests run without it.
    void drawsEverythingUnderTheStyleSheet()
    {
        QFETCH(bool, lowerOnTop);
        DpiManager::Instance().SetDpi(96.0f);
        StylesheetManager::Instance().Reload();
        auto const plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        mSlider->setSpan(20, 70);
        ProbeSlider probe(*mSlider);
        if (lowerOnTop) {
            // The handle pressed last is drawn last.
            QPoint const lower = probe.HandleAt(20).center();
            send_mouse(mSlider.get(), QEvent::MouseButtonPress, lower, Qt::LeftButton, Qt::LeftButton);
            send_mouse(mSlider.get(), QEvent::MouseButtonRelease, lower, Qt::LeftButton, Qt::NoButton);
            QCOMPARE(mSlider->lowerValue(), 20);
        }
        QImage const image = mSlider->grab().toImage();
        // Samples the centre of where a handle for the given value would sit. name() gives the
        // #rrggbb form that the expected strings use.
        auto colourAt = [&](int value) { return image.pixelColor(probe.HandleAt(value).center()).name(); };
        QString const handle = "#d7931e";
        QString const inside = "#2a2a2a";
        QString const outside = "#1e1e1e";
        QCOMPARE(colourAt(20), handle);
        QCOMPARE(colourAt(70), handle);
        QCOMPARE(colourAt(45), inside);
        QCOMPARE(colourAt(5), outside);
        QCOMPARE(colourAt(95), outside);
        // The darkening keeps to the groove, which is thinner than the handles.
        QRect const groove = probe.Groove();
        QString const background = "#393939";
        // One pixel past the groove's edge, at 5 and at 95, must show the plain background colour.
        QCOMPARE(image.pixelColor(probe.HandleAt(5).center().x(), groove.bottom() + 1).name(), background);
        QCOMPARE(image.pixelColor(probe.HandleAt(95).center().x(), groove.top() - 1).name(), background);
    }

private:
    // Rebuilt in init and destroyed in cleanup.
    std::unique_ptr<QxtSpanSlider> mSlider;
};

QTEST_MAIN(TestQxtSpanSlider)
#include "test_qxt_span_slider.moc"
