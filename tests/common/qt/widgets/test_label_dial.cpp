/*
 * Tests a dial that carries a text label, and its style. The checks cover mouse signals that come
 * only for the left button, the knob's look under a proxy application style, and how the style
 * hands every other control to the style it wraps. A local helper renders a widget and its
 * children onto a transparent image, so two widgets can be compared pixel by pixel.
 */
#include "common/qt/widgets/label_dial.h"
#include "common/qt/widgets/label_dial_style.h"

#include <QApplication>
#include <QCommonStyle>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QtTest>

namespace
{
QImage render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    // Starting from transparent makes untouched pixels equal in both renderings.
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

class TestLabelDial : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheLeftButtonSignals_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("emitted");
        QTest::newRow("left") << int(Qt::LeftButton) << 1;
        QTest::newRow("right") << int(Qt::RightButton) << 0;
        QTest::newRow("middle") << int(Qt::MiddleButton) << 0;
    }
    void onlyTheLeftButtonSignals()
    {
        QFETCH(int, button);
        QFETCH(int, emitted);
        LabelDial dial;
        dial.setRange(0, 100);
        dial.resize(30, 30);
        int pressed = 0;
        int released = 0;
        // The lambdas count how often the dial reports a press and a release.
        connect(&dial, &LabelDial::MousePressed, [&] { ++pressed; });
        connect(&dial, &LabelDial::MouseReleased, [&] { ++released; });
        auto const b = Qt::MouseButton(button);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 15), b, b, Qt::NoModifier);
        QApplication::sendEvent(&dial, &press);
        QCOMPARE(dial.isSliderDown(), button == Qt::LeftButton); // QDial's own handling still runs
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 15), b, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &release);
        // Right and middle presses emit neither signal, while a left press emits each one once.
        QCOMPARE(pressed, emitted);
        QCOMPARE(released, emitted);
    }

    // Under the application's proxy style the knob is Qt's common light-grey dial.
    void commonLookUnderAProxyStyle()
    {
        QStyle* const previous = QApplication::style();
        QApplication::setStyle(new QProxyStyle(QStyleFactory::create("fusion")));
        {
            LabelDial dial;
            dial.resize(30, 30);
            dial.setRange(0, 100);
            dial.setValue(30);

            QDial reference;
            QCommonStyle common;
            reference.setStyle(&common);
            reference.resize(30, 30);
            reference.setRange(0, 100);
            reference.setValue(30);
            QPalette palette = reference.palette();
            // The reference is Qt's common dial with the button brush set to a light grey of 187
            // in each channel; the labelled dial with no text must match it exactly.
            palette.setBrush(QPalette::All, QPalette::Button, QBrush(QColor(187, 187, 187)));
            reference.setPalette(palette);
            QCOMPARE(render(dial), render(reference));

            dial.mText = "A";
            // Setting the text changes the rendering, so the label is drawn over the knob.
            QVERIFY(render(dial) != render(reference));
        }
        Q_UNUSED(previous);
    }

    void otherControlsGoToTheWrappedStyle()
    {
        QStyle* fusion = QStyleFactory::create("fusion");
        LabelDialStyle style(fusion);
        QSlider slider(Qt::Horizontal);
        slider.resize(100, 20);
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = Qt::Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.sliderPosition = option.sliderValue = 40;
        option.subControls = QStyle::SC_All;
        QImage ours(100, 20, QImage::Format_ARGB32);
        QImage theirs(100, 20, QImage::Format_ARGB32);
        ours.fill(Qt::transparent);
        theirs.fill(Qt::transparent);
        {
            QPainter p(&ours);
            // The same slider option is drawn once through the dial style and once through fusion
            // directly; identical images show that the slider is passed on unchanged.
            style.drawComplexControl(QStyle::CC_Slider, &option, &p, &slider);
        }
        {
            QPainter p(&theirs);
            fusion->drawComplexControl(QStyle::CC_Slider, &option, &p, &slider);
        }
        QCOMPARE(ours, theirs);
        delete fusion;
    }
};

QTEST_MAIN(TestLabelDial)
#include "test_label_dial.moc"
