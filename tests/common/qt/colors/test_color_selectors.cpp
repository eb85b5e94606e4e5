/*
 * Qt Test cases for the leaf selectors made by ClassicColorSelectorFactory and
 * SquareColorSelectorFactory, driven through ColorSelectorInterface. They check where the point
 * and value components are placed, how slider rows and ring angles map to values, that painted
 * backgrounds match the channels, and the order of signals during drags and clicks. They also
 * check that SetColor stays silent. kLeaves lists the seven leaves with their channel numbers
 * (0..5 for hue, sat, val, red, green, blue), and compose and channel_of convert between colours
 * and those numbers, so expectations are derived from the table. Mouse events are sent directly,
 * so no real pointer or focus is needed. cleanup resets the DPI after every case, because
 * backgroundsFollowTheChannels changes it.
 */
#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/color_selector_interface.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <functional>

namespace
{
// Every signal of a selector as its name, in arrival order.
struct SignalLog
{
    // Names only, with no values, so the tests compare which signals arrived and in what order.
    QStringList names;
    explicit SignalLog(ColorSelectorInterface* s)
    {
        QObject::connect(s, &ColorSelectorInterface::ColorChanged,
                         [this](QColor) { names << "ColorChanged"; });
        QObject::connect(s, &ColorSelectorInterface::ColorHueChanged, [this](int) { names << "Hue"; });
        QObject::connect(s, &ColorSelectorInterface::ColorSatChanged, [this](int) { names << "Sat"; });
        QObject::connect(s, &ColorSelectorInterface::ColorValChanged, [this](int) { names << "Val"; });
        QObject::connect(s, &ColorSelectorInterface::ColorRedChanged, [this](int) { names << "Red"; });
        QObject::connect(s, &ColorSelectorInterface::ColorGreenChanged, [this](int) { names << "Green"; });
        QObject::connect(s, &ColorSelectorInterface::ColorBlueChanged, [this](int) { names << "Blue"; });
        QObject::connect(s, &ColorSelectorInterface::ColorClicked,
                         [this](QColor) { names << "ColorClicked"; });
        QObject::connect(s, &ColorSelectorInterface::MousePressed, [this] { names << "MousePressed"; });
        QObject::connect(s, &ColorSelectorInterface::MouseReleased, [this] { names << "MouseReleased"; });
        QObject::connect(s, &ColorSelectorInterface::MovingStarted, [this] { names << "MovingStarted"; });
        QObject::connect(s, &ColorSelectorInterface::MovingFinished, [this] { names << "MovingFinished"; });
    }
};

// Sends the event straight to the widget with its global position filled in. No window system
// delivery is involved, so unshown widgets react too.
void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void press(QWidget* w, QPoint p)
{
    // A press has LeftButton both as its trigger and as a held button.
    send_mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
}
void drag(QWidget* w, QPoint p)
{
    // A drag move triggers no button and keeps the left button held.
    send_mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
}
void release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    // After a release no button is held. Passing RightButton releases a button other than the one
    // that was pressed.
    send_mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

// The components take their places at the first resize event, which a hidden widget gets when shown.
void lay_out(QWidget* w, int width, int height)
{
    w->resize(width, height);
    QResizeEvent event(QSize(width, height), QSize());
    QApplication::sendEvent(w, &event);
}

// The leaves by factory and index, with their channels: value, x and y (0..5 as ColorChannel).
struct Leaf
{
    // square picks the factory, index is the factory's selector index, and value, x and y are the
    // channel numbers shown by the slider and by the rectangle's two axes.
    bool square;
    int index;
    int value, x, y;
};
// A classic leaf i uses channel i for its value and the other two channels of the same model for
// its axes. For example, leaf R (index 3) has x green (4) and y blue (5). The square leaf uses the
// classic H leaf's channels.
Leaf const kLeaves[] = {{false, 0, 0, 1, 2}, {false, 1, 1, 0, 2}, {false, 2, 2, 0, 1}, {false, 3, 3, 4, 5},
                        {false, 4, 4, 3, 5}, {false, 5, 5, 3, 4}, {true, 0, 0, 1, 2}};

// No parent is given, so the returned shared_ptr is the selector's only owner.
std::shared_ptr<ColorSelectorInterface> make(Leaf const& leaf, QColor const& color, int dpi = 96)
{
    if (leaf.square)
        return SquareColorSelectorFactory().Create(color, leaf.index, dpi, nullptr);
    return ClassicColorSelectorFactory().Create(color, leaf.index, dpi, nullptr);
}

// A colour from its channels by the leaf's model (HSV for channels 0..2, else RGB).
QColor compose(Leaf const& leaf, int value, int x, int y)
{
    // Unused channels stay 0. Example: leaf V (value 2, x 0, y 1) with value 200, x 100 and y 50
    // gives QColor::fromHsv(100, 50, 200).
    int c[6] = {0, 0, 0, 0, 0, 0};
    c[leaf.value] = value;
    c[leaf.x] = x;
    c[leaf.y] = y;
    return leaf.value < 3 ? QColor::fromHsv(c[0], c[1], c[2]) : QColor::fromRgb(c[3], c[4], c[5]);
}
int channel_of(QColor const& color, int channel)
{
    // The array order matches the channel numbers used in kLeaves.
    int const values[6] = {color.hsvHue(), color.hsvSaturation(), color.value(),
                           color.red(),    color.green(),         color.blue()};
    return values[channel];
}
} // namespace

class TestColorSelectors : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function, so a changed DPI never carries over into the next case.
    void cleanup() { DpiManager::Instance().SetDpi(96); }

    void layoutOfTheLeaves_data()
    {
        QTest::addColumn<int>("leaf");
        QTest::addColumn<QRect>("rectangle");
        QTest::addColumn<QRect>("value");
        char const* names[] = {"H", "S", "V", "R", "G", "B", "square H"};
        for (int i = 0; i < 7; ++i) {
            bool const square = kLeaves[i].square;
            // The square: side int(50 x 0.53) = 26 centred, the ring over the whole widget.
            QTest::newRow(names[i]) << i << (square ? QRect(27, 12, 26, 26) : QRect(6, 6, 48, 38))
                                    << (square ? QRect(0, 0, 80, 50) : QRect(61, 6, 13, 38));
        }
    }
    void layoutOfTheLeaves()
    {
        QFETCH(int, leaf);
        QFETCH(QRect, rectangle);
        QFETCH(QRect, value);
        auto selector = make(kLeaves[leaf], QColor(200, 80, 40));
        // 80 x 50 is the smallest size the leaves accept, and the expected rectangles are laid out
        // at it.
        QCOMPARE(selector->minimumSize(), QSize(80, 50));
        selector->resize(80, 50);
        selector->show();
        QVERIFY(QTest::qWaitForWindowExposed(selector.get()));
        auto* point = selector->PointComponent();
        auto* slider = selector->ValueComponent();
        QCOMPARE(QRect(point->mX, point->mY, point->mWidth, point->mHeight), rectangle);
        QCOMPARE(QRect(slider->mX, slider->mY, slider->mWidth, slider->mHeight), value);
        // Only the square leaf's value component reports mIndependent.
        QCOMPARE(slider->mIndependent, kLeaves[leaf].square);
    }

    void verticalSliderRows()
    {
        auto selector = make(kLeaves[2], QColor(200, 80, 40));
        lay_out(selector.get(), 80, 50);
        auto* slider = selector->ValueComponent();
        QCOMPARE(slider->mHeight, 38);
        // The top row gives the maximum and the bottom row (37) gives 0. Row 18 gives 255 - 255 x
        // 18 / 37 = 130.95, rounded to 131.
        QCOMPARE(slider->ValueFromPosition(3, 0), 255);
        QCOMPARE(slider->ValueFromPosition(3, 37), 0);
        QCOMPARE(slider->ValueFromPosition(3, 18), 131);
        // A geometry below 2 x 2 is raised to 2 x 2.
        slider->SetGeometry(0, 0, 1, 1);
        QCOMPARE(slider->mWidth, 2);
        QCOMPARE(slider->mHeight, 2);
    }

    void ringAngles()
    {
        auto selector = make(kLeaves[6], QColor(200, 80, 40));
        auto* ring = selector->ValueComponent();
        ring->SetGeometry(0, 0, 2, 2); // centre (1, 1)
        // 150 degrees (upper left) and a quarter turn clockwise from there (60 degrees).
        QCOMPARE(ring->ValueFromPosition(1 - 8660, 1 - 5000), 0);
        // The offsets of 8660 and 5000 are cos and sin of 30 degrees scaled by 10000, so the
        // points sit at exactly 150 and 60 degrees. The screen y axis points down, so a negative y
        // offset is upward.
        QCOMPARE(ring->ValueFromPosition(1 + 5000, 1 - 8660), 90);
        // A ring in a component of 1 x 1 is all transparent and has no band.
        selector->resize(1, 1);
        ring->SetGeometry(0, 0, 1, 1);
        QImage image(2, 2, QImage::Format_ARGB32);
        QPainter painter(&image);
        ring->Draw(&painter);
        auto* r = static_cast<ColorSelectorComponentRing*>(ring);
        QCOMPARE(r->mImage.size(), QSize(2, 2));
        QCOMPARE(r->OuterRadius(), 0);
        QCOMPARE(r->InnerRadius(), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                QCOMPARE(qAlpha(r->mImage.pixel(x, y)), 0);
        QVERIFY(!r->IsInside(1, 1));
    }

    void backgroundsFollowTheChannels_data()
    {
        QTest::addColumn<int>("leaf");
        QTest::addColumn<int>("dpi");
        // Every classic leaf is run at 96 and 192 DPI, plus the square at 96, for 13 rows.
        for (int dpi : {96, 192})
            for (int i = 0; i < 6; ++i)
                QTest::newRow(qPrintable(QString("classic %1 at %2").arg(i).arg(dpi))) << i << dpi;
        QTest::newRow("square at 96") << 6 << 96;
    }
    void backgroundsFollowTheChannels()
    {
        QFETCH(int, leaf);
        QFETCH(int, dpi);
        DpiManager::Instance().SetDpi(float(dpi));
        Leaf const& l = kLeaves[leaf];
        QColor const start = QColor(200, 80, 40);
        auto selector = make(l, start, dpi);
        selector->resize(120, 90);
        // Grabbing paints the selector, which is when the background pixmaps are built.
        selector->grab(); // paints, building the backgrounds
        auto* point = static_cast<ColorSelectorComponentRectangle*>(selector->PointComponent());
        QImage const rect = point->mPixmap.toImage();
        int const w = point->mWidth, h = point->mHeight;
        QCOMPARE(rect.size(), QSize(w, h));
        // The x axis spans 0..359 when it shows hue and 0..255 otherwise.
        int const xMax = l.x == 0 ? 359 : 255;
        int const value = selector->ValueComponent()->mValue;
        // The slider's value equals the leaf's value channel of the current colour.
        QCOMPARE(value, channel_of(selector->GetColor(), l.value));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // x maps linearly from 0 at the left column to xMax at the right column. For
                // example, with a hue axis and w = 101, x = 50 gives lround(179.5) = 180. y maps
                // from 255 in the top row to 0 in the bottom row.
                int const cx = int(std::lround(float(xMax) * float(x) / float(w - 1)));
                int const cy = int(std::lround(255.0f - float(y) * 255.0f / float(h - 1)));
                QCOMPARE(rect.pixel(x, y), compose(l, value, cx, cy).rgb());
            }
        if (l.square)
            return;
        auto* slider = static_cast<ColorSelectorComponentVSlider*>(selector->ValueComponent());
        QImage const bar = slider->mPixmap.toImage();
        QPointF const p = point->mPoint;
        // The selected point is converted to channel values by the same mapping as the pixels, so
        // the bar is checked against the point's current channels.
        int const px = int(std::lround(float(xMax) * float(p.x()) / float(w - 1)));
        int const py = int(std::lround(255.0f - float(p.y()) * 255.0f / float(h - 1)));
        int const max = l.value == 0 ? 359 : 255;
        for (int y = 0; y < slider->mHeight; ++y)
            QCOMPARE(bar.pixel(1, y), compose(l, max - max * y / (slider->mHeight - 1), px, py).rgb());
    }

    void oneDragEmitsInOrder()
    {
        // Leaf V has hue on x and saturation on y, so both presses and drags inside the rectangle
        // change the colour.
        auto selector = make(kLeaves[2], QColor::fromHsv(100, 100, 200));
        lay_out(selector.get(), 80, 50);
        SignalLog log(selector.get());
        press(selector.get(), QPoint(10, 10));
        drag(selector.get(), QPoint(30, 30));
        release(selector.get(), QPoint(30, 30));
        QStringList const n = log.names;
        // The expected minimum is two entries at the start, two at the end and at least one step
        // with a channel signal and ColorChanged, so more than six.
        QVERIFY(n.size() > 6);
        QCOMPARE(n.mid(0, 2), (QStringList{"MovingStarted", "MousePressed"}));
        QCOMPARE(n.mid(n.size() - 2), (QStringList{"MouseReleased", "MovingFinished"}));
        // One ColorChanged for the press step and one for the move step; the release adds none.
        QCOMPARE(n.count("ColorChanged"), 2);
        // Each step: its channel signals in the order hue, sat, val, red, green, blue, then ColorChanged.
        QStringList const order{"Hue", "Sat", "Val", "Red", "Green", "Blue", "ColorChanged"};
        int last = -1;
        // Within each step the channel signals must strictly follow the order list. Each
        // ColorChanged resets the position to start the next step.
        for (QString const& name : n.mid(2, n.size() - 4)) {
            int const at = order.indexOf(name);
            QVERIFY2(at > last, qPrintable(n.join(' ')));
            last = name == "ColorChanged" ? -1 : at;
        }
        // The last step ends with ColorChanged, so no channel signal comes after it before the
        // release.
        QCOMPARE(n.at(n.size() - 3), QString("ColorChanged"));
        QCOMPARE(selector->GetColor().alpha(), 255);
    }

    void aStepOntoTheSameValueEmitsNothing()
    {
        auto selector = make(kLeaves[2], QColor::fromHsv(100, 100, 200));
        lay_out(selector.get(), 80, 50);
        auto* slider = selector->ValueComponent();
        // x 62 lies inside the value slider at x 61..73, so this drag changes only the value.
        press(selector.get(), QPoint(62, 20));
        SignalLog log(selector.get());
        // The dirty flags are cleared so the check below shows whether the move caused a repaint.
        slider->mDirty = false;
        selector->PointComponent()->mDirty = false;
        drag(selector.get(), QPoint(70, 20)); // the same row: the same value
        QVERIFY(log.names.isEmpty());
        QVERIFY(!selector->PointComponent()->mDirty);
        drag(selector.get(), QPoint(70, 30));
        // A new row changes only the value, which moves red, green and blue but leaves hue and
        // saturation unchanged.
        QCOMPARE(log.names, (QStringList{"Val", "Red", "Green", "Blue", "ColorChanged"}));
    }

    void theMarkerOverhangGrabs()
    {
        // Hue 0 and full saturation put the marker on the rectangle's top-left corner (6.5, 6.5).
        auto selector = make(kLeaves[2], QColor::fromHsv(0, 255, 200));
        lay_out(selector.get(), 80, 50);
        selector->grab();
        SignalLog log(selector.get());
        // (3, 3) lies outside the rectangle that starts at 6, but within the marker drawn around
        // (6.5, 6.5), so the press grabs the marker.
        press(selector.get(), QPoint(3, 3));
        QCOMPARE(log.names.mid(0, 2), (QStringList{"MovingStarted", "MousePressed"}));
        drag(selector.get(), QPoint(-20, 20)); // the nearest edge: x 0
        // A drag past the left edge clamps the point to x 0 instead of letting it go negative.
        QCOMPARE(selector->PointComponent()->mPoint.x(), 0.0);

        auto away = make(kLeaves[2], QColor::fromHsv(180, 100, 200));
        lay_out(away.get(), 80, 50);
        away->grab();
        SignalLog none(away.get());
        // With hue 180 and saturation 100 the marker lies far from the corner, so a press at (3,
        // 3) hits nothing and even its release emits no signal.
        press(away.get(), QPoint(3, 3));
        release(away.get(), QPoint(3, 3));
        QVERIFY(none.names.isEmpty());
    }

    void aRightReleaseEndsTheDragSilently()
    {
        auto selector = make(kLeaves[2], QColor::fromHsv(100, 100, 200));
        lay_out(selector.get(), 80, 50);
        press(selector.get(), QPoint(10, 10));
        SignalLog log(selector.get());
        // A release of the right button during a left drag ends that drag, and the later move and
        // left release emit nothing.
        release(selector.get(), QPoint(10, 10), Qt::RightButton);
        drag(selector.get(), QPoint(40, 30));
        release(selector.get(), QPoint(40, 30));
        QVERIFY2(log.names.isEmpty(), qPrintable(log.names.join(' ')));
    }

    void clickModeIgnoresSmallMoves()
    {
        // The bool argument true selects click mode, in which presses and moves report
        // ColorClicked instead of changing the colour.
        auto selector = CreateColorSelector(ClassicColorSelectorFactory(), 2, QColor::fromHsv(100, 100, 200),
                                            96, true, "picker", QSizePolicy(), nullptr);
        QCOMPARE(selector->objectName(), QString("picker"));
        lay_out(selector.get(), 80, 50);
        SignalLog log(selector.get());
        press(selector.get(), QPoint(20, 20));
        QCOMPARE(log.names, (QStringList{"MovingStarted", "MousePressed", "ColorClicked"}));
        // Distances are measured from the press at (20, 20): sqrt(8) is about 2.8 px and (23, 20)
        // is 3 px, both ignored. The move to (24, 20), 4 px away, emits.
        drag(selector.get(), QPoint(22, 22)); // 2.8 px
        drag(selector.get(), QPoint(23, 20)); // 3 px
        QCOMPARE(log.names.size(), 3);
        drag(selector.get(), QPoint(24, 20));
        QCOMPARE(log.names.size(), 4);
        QCOMPARE(log.names.last(), QString("ColorClicked"));
        QVERIFY(!log.names.contains("ColorChanged"));
        // Index 6 for the classic factory and index 1 for the square factory produce no selector.
        QVERIFY(!ClassicColorSelectorFactory().Create(Qt::red, 6, 96, nullptr));
        QVERIFY(!CreateColorSelector(SquareColorSelectorFactory(), 1, Qt::red, 96, false, "x", QSizePolicy(),
                                     nullptr));
    }

    void setColorNeverEmits()
    {
        auto selector = make(kLeaves[0], QColor(10, 20, 30));
        lay_out(selector.get(), 80, 50);
        SignalLog log(selector.get());
        selector->SetColor(QColor(250, 0, 0, 100));
        // Alpha is dropped: the stored colour is always opaque after SetColor.
        QCOMPARE(selector->GetColor().alpha(), 255);
        QCOMPARE(selector->GetColor().hsvHue(), 0);
        selector->SetColor(QColor(128, 128, 128));
        // Grey has no hue in QColor (-1), so the previous hue 0 is kept.
        QCOMPARE(selector->GetColor().hsvHue(), 0);
        // Leaf H's slider shows hue, which is 0 here.
        QCOMPARE(selector->ValueComponent()->mValue, 0);
        selector->SetColor(QColor());
        // An invalid colour leaves the selector with a colour of value 128.
        QCOMPARE(selector->GetColor().value(), 128);
        // Without update only the colour is stored.
        int const before = selector->ValueComponent()->mValue;
        selector->SetColor(QColor::fromHsv(200, 255, 255), false);
        QCOMPARE(selector->GetColor().hsvHue(), 200);
        // With false as the second argument, GetColor changes but the components keep their old
        // values.
        QCOMPARE(selector->ValueComponent()->mValue, before);
        QVERIFY(log.names.isEmpty());
    }

    void aSelectorDiesOnceWithItsParent()
    {
        auto* parent = new QWidget;
        auto selector = ClassicColorSelectorFactory().Create(Qt::red, 0, 96, parent);
        delete parent;
        // The parent's destructor already destroyed the selector; resetting the shared_ptr must
        // not destroy it a second time, and the case passes if nothing crashes.
        selector.reset(); // the parent deleted it already
        QVERIFY(true);
    }
};

QTEST_MAIN(TestColorSelectors)
#include "test_color_selectors.moc"
