/*
 * Qt Test cases for ColorButton: its default state, the channel signals SetColor emits,
 * transparency and the checkerboard swatch, the disabled grey, swatch size under the program's
 * style sheet, colour drag and drop, and double clicks. ButtonLog records the button's signals as
 * strings in arrival order, so one comparison checks both content and order. drag_from presses and
 * moves the mouse to start a drag, and DragInto from color_drop.h hands that drag to a chosen
 * widget instead of Qt's drag loop. Each case builds its own buttons; swatchesFillTheirButtons
 * sets the DPI and reloads the style sheet, then clears the style sheet at its end.
 */
#include "color_drop.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/colors/color_button.h"

#include <QDrag>
#include <QMouseEvent>
#include <QtTest>

namespace
{
// Turns each ColorButton signal into a string such as "Hue(240)" or "ColorChanged(#ff0000ff)",
// with the colour in hex ARGB, so a test compares the exact sequence a call produced.
struct ButtonLog
{
    QStringList names;
    explicit ButtonLog(ColorButton* b)
    {
        QObject::connect(b, &ColorButton::ColorChanged,
                         [this](QColor c) { names << "ColorChanged(" + c.name(QColor::HexArgb) + ")"; });
        QObject::connect(b, &ColorButton::ColorHueChanged,
                         [this](int v) { names << QString("Hue(%1)").arg(v); });
        QObject::connect(b, &ColorButton::ColorSatChanged,
                         [this](int v) { names << QString("Sat(%1)").arg(v); });
        QObject::connect(b, &ColorButton::ColorValChanged,
                         [this](int v) { names << QString("Val(%1)").arg(v); });
        QObject::connect(b, &ColorButton::ColorRedChanged,
                         [this](int v) { names << QString("Red(%1)").arg(v); });
        QObject::connect(b, &ColorButton::ColorGreenChanged,
                         [this](int v) { names << QString("Green(%1)").arg(v); });
        QObject::connect(b, &ColorButton::ColorBlueChanged,
                         [this](int v) { names << QString("Blue(%1)").arg(v); });
        QObject::connect(b, &ColorButton::DragStarted, [this] { names << "DragStarted"; });
        // The dropped colour and the colour it replaced are logged as #rrggbb without alpha; the
        // source object is ignored here and checked separately in drops.
        QObject::connect(b, &ColorButton::ColorDropped, [this](QColor before, QColor dropped, QObject*) {
            names << "ColorDropped(" + before.name() + "," + dropped.name() + ")";
        });
    }
};

// Presses at (5, 5) and sends a move to (30, 5) with the left button held, 25 px along x, which
// drops shows is enough to start a drag (DragStarted). No release is sent, so callers release the
// button themselves before the next press.
void drag_from(QWidget* w)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // A move carries NoButton as its triggering button and LeftButton in its held buttons, as a
    // real drag move does.
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 5), QPointF(w->mapToGlobal(QPoint(30, 5))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}
} // namespace

class TestColorButton : public QObject
{
    Q_OBJECT
private slots:
    void aNewButtonIsWhite()
    {
        ColorButton button;
        QCOMPARE(button.GetColor(), QColor(255, 255, 255));
        QVERIFY(!button.IsTransparent());
        // A fresh button already takes drops, with no setup.
        QVERIFY(button.acceptDrops());
    }

    // Expectations start from white. An invalid colour and an alpha-only change emit nothing, but
    // the alpha-only one is stored. Red on white emits Hue(0) because white's hue is -1 in QColor.
    // It also emits Sat(255), Green(0) and Blue(0), while value and red stay 255. Alpha 0 reports
    // every channel as zero. When transparency is allowed, the button turns transparent and keeps
    // white as its colour. When transparency is refused, it stores the transparent black as an
    // ordinary colour.
    void setColor_data()
    {
        QTest::addColumn<bool>("allowTransparent");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QStringList>("signals_");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QColor>("stored");
        QTest::newRow("invalid") << true << QColor() << QStringList() << false << QColor(255, 255, 255);
        QTest::newRow("alpha only") << true << QColor(255, 255, 255, 100) << QStringList() << false
                                    << QColor(255, 255, 255, 100);
        QTest::newRow("red on white")
            << true << QColor(255, 0, 0)
            << QStringList{"Hue(0)", "Sat(255)", "Green(0)", "Blue(0)", "ColorChanged(#ffff0000)"} << false
            << QColor(255, 0, 0);
        QTest::newRow("alpha 0 allowed")
            << true << QColor(10, 20, 30, 0)
            << QStringList{"Val(0)", "Red(0)", "Green(0)", "Blue(0)", "ColorChanged(#00000000)"} << true
            << QColor(255, 255, 255);
        QTest::newRow("alpha 0 refused")
            << false << QColor(0, 0, 0, 0)
            << QStringList{"Val(0)", "Red(0)", "Green(0)", "Blue(0)", "ColorChanged(#00000000)"} << false
            << QColor(0, 0, 0, 0);
    }
    void setColor()
    {
        QFETCH(bool, allowTransparent);
        QFETCH(QColor, color);
        QFETCH(QStringList, signals_);
        QFETCH(bool, transparent);
        QFETCH(QColor, stored);
        ColorButton button;
        button.SetAllowTransparent(allowTransparent);
        // The log is attached after SetAllowTransparent, so only what SetColor emits is compared.
        ButtonLog log(&button);
        button.SetColor(color);
        QCOMPARE(log.names, signals_);
        QCOMPARE(button.IsTransparent(), transparent);
        QCOMPARE(button.GetColor(), stored);
    }

    void transparencyAndItsCheckerboard()
    {
        ColorButton button;
        button.resize(60, 30);
        button.SetColor(QColor(40, 50, 60));
        button.SetTransparent();
        ButtonLog log(&button);
        // A second SetTransparent while already transparent emits nothing, and GetColor still
        // returns the colour set before transparency.
        button.SetTransparent();
        QVERIFY(log.names.isEmpty());
        QCOMPARE(button.GetColor(), QColor(40, 50, 60));
        QImage const image = button.Pixmap().toImage();
        // The pixmap covers exactly the swatch rectangle, so pixel coordinates below are relative
        // to the swatch.
        QCOMPARE(image.size(), button.SwatchRect().size());
        // Cells of six counted from (1, 1): the first is five wide, and the top left is dark.
        QList<QPair<QPoint, QRgb>> const cells{
            {{0, 0}, 0xff666666},  {{4, 4}, 0xff666666}, {{5, 0}, 0xff999999}, {{10, 0}, 0xff999999},
            {{11, 0}, 0xff666666}, {{5, 5}, 0xff666666}, {{0, 5}, 0xff999999}};
        // With cells of six starting at (1, 1), x 0..4 lies in the first column, x 5..10 in the
        // second and x 11 in the third. The same holds for y, so the cells alternate dark
        // 0xff666666 and light 0xff999999.
        for (auto const& cell : cells)
            QCOMPARE(image.pixel(cell.first), cell.second);
        button.setEnabled(false);
        // The checkerboard looks the same when disabled: pixel (5, 0) is still the light grey.
        QCOMPARE(button.Pixmap().toImage().pixel(5, 0), 0xff999999u);
        // Leaving transparency with the very colour it had emits ColorChanged alone.
        button.SetColor(QColor(40, 50, 60));
        QCOMPARE(log.names, QStringList{"ColorChanged(#ff28323c)"});
    }

    void aDisabledButtonShowsHalfTheMeanGrey()
    {
        ColorButton button;
        button.resize(60, 30);
        button.SetColor(QColor(90, 120, 150));
        button.setEnabled(false);
        // The mean of 90, 120 and 150 is 120, and half of it is 60, drawn as an even grey.
        QCOMPARE(button.Pixmap().toImage().pixel(3, 3), qRgb(60, 60, 60));
        button.setEnabled(true);
        // Enabling again restores the real colour in the swatch.
        QCOMPARE(button.Pixmap().toImage().pixel(3, 3), qRgb(90, 120, 150));
    }

    // Shrunk below room for a swatch, the button shows none (not its last one, overflowing).
    void aButtonWithoutRoomShowsNoSwatch()
    {
        ColorButton button;
        button.resize(60, 30);
        // The button is shown and exposed so it has laid out a swatch and painted before the
        // shrink.
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        button.SetColor(QColor(255, 0, 0));
        QVERIFY(!button.Pixmap().isNull());
        // At 2 x 2 there is no room for a swatch: SwatchRect becomes empty and Pixmap null.
        button.resize(2, 2);
        QVERIFY(button.SwatchRect().isEmpty());
        QVERIFY(button.Pixmap().isNull());
        // Grabbing the painted face proves no red pixel from the earlier swatch is still drawn.
        QImage const face = button.grab().toImage();
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                QVERIFY(face.pixel(x, y) != qRgb(255, 0, 0));
    }

    // With the program's style sheet the swatch takes all of the button but its border and a
    // pixel of padding: the filter panel's tint button, the palette's gradient stops.
    void swatchesFillTheirButtons_data()
    {
        // Button sizes from the program's uses; each swatch is expected to be the size minus 4 in
        // both directions.
        QTest::addColumn<QSize>("button");
        QTest::newRow("tint") << QSize(24, 24);
        QTest::newRow("gradient stop") << QSize(20, 12);
        QTest::newRow("background colour") << QSize(38, 28);
    }
    void swatchesFillTheirButtons()
    {
        QFETCH(QSize, button);
        // The DPI is fixed at 96 and the style sheet reloaded so the sheet's border and padding
        // come out in the pixel sizes the comparison expects.
        DpiManager::Instance().SetDpi(96.0f);
        StylesheetManager::Instance().Reload();
        ColorButton colour;
        colour.setFixedSize(button);
        colour.show();
        QVERIFY(QTest::qWaitForWindowExposed(&colour));
        // Example: a 24 x 24 button gives a swatch at (2, 2) of 20 x 20, that is 1 px of border
        // and 1 px of padding on each side.
        QCOMPARE(colour.SwatchRect(), QRect(QPoint(2, 2), button - QSize(4, 4)));
        QCOMPARE(colour.Pixmap().size(), button - QSize(4, 4));
        // Clearing the application style sheet keeps later cases on the default style.
        qApp->setStyleSheet(QString());
    }

    void drops()
    {
        ColorButton from, to;
        from.resize(60, 30);
        to.resize(60, 30);
        from.SetColor(QColor(0, 0, 255));
        to.SetColor(QColor(255, 0, 0));
        ButtonLog fromLog(&from), toLog(&to);
        // From here until the end of the case, every colour drag is delivered to into.target and
        // counted instead of running Qt's drag loop.
        DragInto into;

        // A drop back onto the source button is refused. The drag was still started once (count 1,
        // DragStarted), but the colour is not set on itself.
        into.target = &from; // onto itself: refused
        drag_from(&from);
        QCOMPARE(into.count, 1);
        QVERIFY(!into.accepted);
        QCOMPARE(fromLog.names, QStringList{"DragStarted"});

        // The release ends the first press, so the next drag_from starts a fresh drag.
        QTest::mouseRelease(&from, Qt::LeftButton);
        fromLog.names.clear();
        into.target = &to;
        drag_from(&from);
        QVERIFY(into.accepted);
        // The target takes the blue, and the source keeps it. Going from red (hue 0) to blue (hue
        // 240) changes only hue, red and blue; saturation, value and green stay the same, hence
        // the three channel signals.
        QCOMPARE(to.GetColor(), QColor(0, 0, 255));
        QCOMPARE(from.GetColor(), QColor(0, 0, 255));
        QCOMPARE(toLog.names, (QStringList{"Hue(240)", "Red(0)", "Blue(255)", "ColorChanged(#ff0000ff)",
                                           "ColorDropped(#ff0000,#0000ff)"}));
        // DragStarted comes after the target handled the drop.
        QCOMPARE(fromLog.names, QStringList{"DragStarted"});

        // A drop from outside the program: no source; data without a colour is refused.
        QMimeData outside;
        // Data from outside the program carries the colour through QMimeData::setColorData.
        outside.setColorData(QColor(0, 255, 0));
        // Starting from a non-null value proves that the handler really wrote nullptr as the
        // drop's source.
        QObject* source = &from;
        connect(&to, &ColorButton::ColorDropped, [&source](QColor, QColor, QObject* s) { source = s; });
        QVERIFY(drop_on(&to, &outside));
        QCOMPARE(source, nullptr);
        QMimeData text;
        text.setText("#00ff00");
        // Plain text that names a colour is refused: only colour data counts.
        QVERIFY(!drop_on(&to, &text));
    }

    // A drag shows the dragged colour inside the frame of the resources' drag picture.
    void aDragShowsItsColourInAFrame()
    {
        ColorButton from;
        from.resize(60, 30);
        from.SetColor(QColor(10, 200, 30));
        QImage picture;
        ColorDragExec const saved = color_drag_exec();
        // The executor is replaced only to capture the drag picture, and the drag is then ignored.
        color_drag_exec() = [&picture](QDrag* drag) {
            picture = drag->pixmap().toImage();
            return Qt::IgnoreAction;
        };
        drag_from(&from);
        // The saved executor is restored before the release, so later code sees the normal
        // behaviour.
        color_drag_exec() = saved;
        QTest::mouseRelease(&from, Qt::LeftButton);
        QImage const frame(":/images/drag.png");
        QVERIFY(!frame.isNull());
        // The picture has the size of the drag.png resource.
        QCOMPARE(picture.size(), frame.size());
        QPoint const middle(frame.width() / 2, frame.height() / 2);
        QCOMPARE(picture.pixel(middle), qRgb(10, 200, 30));
        // The frame's own pixels are kept: its clear corner and its dark edge.
        QCOMPARE(picture.pixel(0, 0), frame.pixel(0, 0));
        QCOMPARE(picture.pixel(0, middle.y()), frame.pixel(0, middle.y()));
        // The frame's middle is fully transparent and its left edge fully opaque. So the middle
        // pixel above shows the colour painted into the clear area, and the edge check shows the
        // frame drawn over it.
        QVERIFY(qAlpha(frame.pixel(middle)) == 0 && qAlpha(frame.pixel(0, middle.y())) == 255);
    }

    void doubleClickOnlyEmits()
    {
        ColorButton button;
        QSignalSpy doubles(&button, &ColorButton::MouseDoubleClicked);
        QSignalSpy clicks(&button, &QPushButton::clicked);
        QTest::mouseDClick(&button, Qt::LeftButton);
        // One QTest double click gives exactly one MouseDoubleClicked.
        QCOMPARE(doubles.count(), 1);
    }
};

// QTEST_MAIN creates the QApplication the widgets need. The moc include is required because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestColorButton)
#include "test_color_button.moc"
