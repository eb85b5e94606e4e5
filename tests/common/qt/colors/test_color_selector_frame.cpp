/*
 * Qt Test cases for ColorSelector covering how SetValue clamps its value, how the selected point
 * scales with the widget, the signal order of presses on and off the point, the switch of the
 * cross colour, and switching modes while a linked QSlider follows. The integer passed to the
 * constructor and to SetMode picks the selector's mode. lay_out sizes each selector and delivers
 * its resize event directly, because the selectors are never shown.
 */
#include "common/qt/colors/color_selector.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

namespace
{
// resize alone on a hidden widget does not deliver a resize event, so one is sent to make the
// selector lay itself out.
void lay_out(QWidget* w, int width, int height)
{
    w->resize(width, height);
    QResizeEvent event(QSize(width, height), QSize());
    QApplication::sendEvent(w, &event);
}
} // namespace

class TestColorSelectorFrame : public QObject
{
    Q_OBJECT
private slots:
    void valueIsLimitedAndEmittedOnce()
    {
        ColorSelector selector(nullptr, 0);
        lay_out(&selector, 100, 80);
        // The value is set to 100 before the spies are attached, so the call below is a real
        // change.
        selector.SetValue(100);
        QSignalSpy changed(&selector, &ColorSelector::ColorChanged);
        QSignalSpy hue(&selector, &ColorSelector::ColorHueChanged);
        selector.SetValue(1000);
        // In mode 0 the value is clamped to 359, and the clamped change emits ColorChanged and hue
        // once each.
        QCOMPARE(selector.GetValue(), 359);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(hue.count(), 1);
        selector.SetValue(359);
        // Setting the value it already holds emits nothing.
        QCOMPARE(changed.count(), 1);
    }

    void theSelectionScalesWithTheSize()
    {
        ColorSelector selector(nullptr, 3);
        lay_out(&selector, 100, 50);
        QVERIFY(selector.SetPoint(QPointF(40, 10)));
        // SetPoint returns true only when the point moves, so repeating the same point returns
        // false.
        QVERIFY(!selector.SetPoint(QPointF(40, 10)));
        lay_out(&selector, 200, 50);
        // The point is kept relative to the size: doubling the width from 100 to 200 moves x from
        // 40 to 80.
        QCOMPARE(selector.GetPoint().x(), 80.0);
    }

    void aPressOnTheSelectedPoint()
    {
        ColorSelector selector(nullptr, 2);
        lay_out(&selector, 100, 50);
        selector.SetPoint(QPointF(20, 20));
        QStringList log;
        connect(&selector, &ColorSelector::MovingStarted, [&log] { log << "MovingStarted"; });
        connect(&selector, &ColorSelector::MousePressed, [&log] { log << "MousePressed"; });
        connect(&selector, &ColorSelector::MouseReleased, [&log] { log << "MouseReleased"; });
        connect(&selector, &ColorSelector::MovingFinished, [&log] { log << "MovingFinished"; });
        connect(&selector, &ColorSelector::ColorChanged, [&log] { log << "ColorChanged"; });
        QTest::mousePress(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTest::mouseRelease(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // A press on the already selected point starts no move and changes no colour, yet the
        // release still reports MovingFinished.
        QCOMPARE(log, (QStringList{"MousePressed", "MouseReleased", "MovingFinished"}));
        log.clear();
        QTest::mousePress(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
        // A press elsewhere jumps the point at once: MovingStarted, then ColorChanged, then
        // MousePressed.
        QCOMPARE(log, (QStringList{"MovingStarted", "ColorChanged", "MousePressed"}));
    }

    void crossColour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("cross");
        // Each row name is the sum of the colour's channels. A sum of 383 gets a white cross, and
        // 384 a black one.
        QTest::newRow("383") << QColor(128, 128, 127) << QColor(Qt::white);
        QTest::newRow("384") << QColor(128, 128, 128) << QColor(Qt::black);
    }
    void crossColour()
    {
        QFETCH(QColor, color);
        QFETCH(QColor, cross);
        ColorSelector selector(nullptr, 3);
        lay_out(&selector, 256, 256);
        selector.SetColor(color);
        QCOMPARE(selector.GetColor(), color);
        QCOMPARE(selector.CrossColor(), cross);
    }

    void modesKeepTheColour()
    {
        ColorSelector selector(nullptr, 0);
        lay_out(&selector, 360, 256);
        QSlider slider;
        // The slider's object name appears in the style sheet the selector writes for it.
        slider.setObjectName("sliderColorValueC");
        selector.SetValueSlider(&slider);
        QCOMPARE(slider.maximum(), 359);
        QColor const color = QColor::fromHsv(300, 200, 180);
        selector.SetColor(color);
        // In mode 0 the slider spans the hue range 0..359 and shows the colour's hue, 300.
        QCOMPARE(slider.value(), 300);
        QSignalSpy changed(&selector, &ColorSelector::ColorChanged);
        selector.SetMode(0);
        selector.SetMode(3);
        // Changing mode keeps the colour, so no ColorChanged is emitted.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(slider.maximum(), 255);
        QCOMPARE(slider.value(), selector.GetValue());
        QColor const now = selector.GetColor();
        // After the switch the colour is rebuilt in the new mode's channels, which allows up to 2
        // of rounding per RGB channel.
        QVERIFY(std::abs(now.red() - color.red()) <= 2 && std::abs(now.green() - color.green()) <= 2 &&
                std::abs(now.blue() - color.blue()) <= 2);
        QCOMPARE(slider.styleSheet().count('#'), 12); // the selector and eleven stops
        // The colour at 100 percent is one of the gradient stops written into the slider's style
        // sheet.
        QVERIFY(slider.styleSheet().contains(selector.ColorAtPercent(100).name()));
    }
};

QTEST_MAIN(TestColorSelectorFrame)
#include "test_color_selector_frame.moc"
