/*
 * Tests the fill and colour-pick tools against an Artwork fixture: an 8 x 6 canvas with one
 * transparent bitmap layer, a palette, a mouse and a FakePainter that records what the tools
 * report. Fill tests run a one-sample stroke and check every layer pixel and the dirty box, for a
 * flat premultiplied basic colour and for a two-stop gradient in either direction. Pick tests
 * cover the weighted area sample at a corner, and which pixel the pointer lands in at each canvas
 * edge. They also cover the mix-mode movement threshold, seen through the ColorClicked signal, the
 * swatch cursor painted into a QImage, its frame image, and restoring the stored colour.
 */
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush_fill.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/view/canvas.h"
#include "support/fake_painter.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace
{
// A canvas of one transparent bitmap layer, a palette, the pointer and the painter's hooks.
struct Artwork
{
    FakePainter painter;
    // Canvas of 8 x 6 pixels, matching the 8, 6 passed to every tool below.
    Canvas canvas{8.0f, 6.0f, ""};
    Palette palette;
    Mouse mouse;
    AffineTransformMapper mapper;
    std::unique_ptr<LayerManager> layers;
    Gradient gradient{QColor(0, 0, 0, 0)};

    Artwork()
    {
        painter.mpCanvas = &canvas;
        painter.mpPalette = &palette;
        painter.mpMouse = &mouse;
        // Built only after the painter's canvas, palette and mouse pointers are set, from members
        // that outlive it.
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        // Layer and background are both transparent, so only what a tool writes shows in the layer
        // image.
        layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        layers->SetBackgroundColor(ColorAuc(0, 0, 0, 0));
    }
    // The only layer is the bitmap added in the constructor, so the cast finds it.
    Image* LayerImage() { return dynamic_cast<LayerBitmap*>(layers->GetCurrentLayer())->GetImage(); }
    void Stroke(Brush& brush, float x, float y)
    {
        // Sets the current position, not the press position, before starting; the one Update then
        // handles that point.
        mouse.SetPosition(x, y);
        brush.BeginStroke();
        brush.BeginStrokeInternal(mapper);
        brush.Update(mapper);
    }
};
} // namespace

class TestBrushFillPickColor : public QObject
{
    Q_OBJECT
private slots:
    void fillWithBasicColour()
    {
        Artwork art;
        art.palette.mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->SetValue(false);
        // Red 255 at alpha 128 is stored premultiplied as 255 * 128 / 255 = 128, so every pixel
        // reads (128, 0, 0, 128).
        art.palette.mBasicColor = ColorAuc(255, 0, 0, 128);
        BrushFill fill(&art.mouse, 8, 6, &art.painter);
        // Cleared so that the box afterwards shows only what the fill touched: the whole image,
        // 0..7 by 0..5 inclusive.
        art.LayerImage()->ResetDirtyBox();
        art.Stroke(fill, 3.0f, 3.0f);
        for (int i = 0; i < art.LayerImage()->GetPixelsCount(); ++i)
            QCOMPARE(art.LayerImage()->GetColors()[i], Image::Color(128, 0, 0, 128));
        QCOMPARE(art.LayerImage()->GetDirtyBox(), BoundingBox<int>(0, 0, 7, 5));
        QVERIFY(!fill.IsDrawing()); // the rest of the stroke does nothing
    }

    void fillWithGradientStrip_data()
    {
        QTest::addColumn<bool>("horizontal");
        QTest::newRow("top to bottom") << false;
        QTest::newRow("left to right") << true;
    }
    void fillWithGradientStrip()
    {
        QFETCH(bool, horizontal);
        Artwork art;
        Gradient ramp(QColor(0, 0, 0, 0));
        // Only the first and last stops stay active, black and white, so the ramp runs from black
        // to white.
        for (int i = 0; i < Gradient::kStops; ++i)
            ramp.SetColorActive(i, i == 0 || i == Gradient::kStops - 1);
        ramp.SetColor(0, Qt::black);
        ramp.SetColor(Gradient::kStops - 1, Qt::white);
        art.painter.mGuiGradient = ramp;
        BrushFill fill(&art.mouse, 8, 6, &art.painter);
        fill.SetHorizontal(horizontal);
        art.Stroke(fill, 0.0f, 0.0f);
        Image* image = art.LayerImage();
        // n is the length along the ramp: 8 columns left to right, 6 rows top to bottom.
        const int n = horizontal ? 8 : 6;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const Image::Color c = image->GetColor(x, y);
                QCOMPARE(int(c.a), 255);
                // Every pixel is opaque and equals the first pixel of its column or row, so colour
                // varies only along the ramp.
                QCOMPARE(c, horizontal ? image->GetColor(x, 0) : image->GetColor(0, y));
            }
        const Image::Color first = image->GetColor(0, 0);
        const Image::Color last = horizontal ? image->GetColor(n - 1, 0) : image->GetColor(0, n - 1);
        // Near black at the start and near white at the end; the margins of 40 and 200 leave room
        // for where the ramp's samples fall.
        QVERIFY(first.r < 40);
        QVERIFY(last.r > 200);
    }

    // A 3 x 3 pick at the corner weighs the four pixels on the canvas 100, 100, 100 and 75.
    void weightedPickAtTheCorner()
    {
        Artwork art;
        Image* image = art.LayerImage();
        image->SetColor(0, 0, Image::Color(100, 0, 0, 255));
        image->SetColor(1, 0, Image::Color(0, 100, 0, 255));
        image->SetColor(0, 1, Image::Color(0, 0, 100, 255));
        image->SetColor(1, 1, Image::Color(200, 200, 200, 255));
        image->SetColor(2, 2, Image::Color(255, 255, 255, 255)); // outside the area
        BrushPickColor picker(&art.mouse, 8, 6, &art.painter);
        // Sample size 1 gives the 3 x 3 area; at (0, 0) only its lower right 2 x 2 lies on the
        // canvas.
        picker.SetSampleSize(1);
        const ColorAucPremultiplied c = picker.SampleColor(0, 0);
        // (100 * 100 + 0 * 200 + 200 * 75) / 375 = 66.67 for red, likewise green and blue.
        QCOMPARE(int(c.r), 66);
        QCOMPARE(int(c.g), 66);
        QCOMPARE(int(c.b), 66);
        QCOMPARE(int(c.a), 255);
    }

    // Without a wet-media engine the picked pixel is the layer's own, and a pointer just left of
    // the canvas picks nothing.
    void pickReportsTheLayersPixel()
    {
        Artwork art;
        // Half-alpha green is stored as (0, 128, 0, 128); the traced colour comes back as opaque
        // (0, 255, 0), alpha divided out.
        art.LayerImage()->Clear(Image::Color(0, 128, 0, 128));
        BrushPickColor picker(&art.mouse, 8, 6, &art.painter);
        art.Stroke(picker, 2.0f, 2.0f);
        QCOMPARE(art.painter.mTracedColor, QColor(0, 255, 0, 255));
        // An invalid QColor lets the next check tell that nothing was reported.
        art.painter.mTracedColor = QColor();
        art.Stroke(picker, -0.5f, 2.0f);
        QVERIFY(!art.painter.mTracedColor.isValid());
    }

    void pickAtTheCanvasEdges_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QColor>("picked"); // invalid: nothing is reported
        const QColor edge(255, 0, 0), inside(0, 0, 255), none;
        // The pointer's floor picks the pixel: -0.5 floors to -1, off the canvas, while 0.9 and
        // 7.9 stay in columns 0 and 7; x 8.0 and y 6.0 are one past the last column and row.
        QTest::newRow("left of column 0") << -0.5f << 2.0f << none;
        QTest::newRow("above row 0") << 0.5f << -0.5f << none;
        QTest::newRow("one pixel left") << -1.0f << 2.0f << none;
        QTest::newRow("column 0") << 0.0f << 2.0f << edge;
        QTest::newRow("within column 0") << 0.9f << 5.9f << edge;
        QTest::newRow("last column") << 7.9f << 5.9f << inside;
        QTest::newRow("right of the last column") << 8.0f << 2.0f << none;
        QTest::newRow("below the last row") << 2.0f << 6.0f << none;
    }
    // The pointer picks the pixel it lies in: a pointer just off the canvas picks nothing rather
    // than the edge pixel.
    void pickAtTheCanvasEdges()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QColor, picked);
        Artwork art;
        art.LayerImage()->Clear(Image::Color(0, 0, 255, 255));
        // Column 0 red and the rest blue, so the traced colour tells which column was picked.
        for (int row = 0; row < 6; ++row)
            art.LayerImage()->SetColor(0, row, Image::Color(255, 0, 0, 255));
        BrushPickColor picker(&art.mouse, 8, 6, &art.painter);
        art.Stroke(picker, x, y);
        QCOMPARE(art.painter.mTracedColor, picked);
    }

    void mixModeThreshold()
    {
        Artwork art;
        art.LayerImage()->Clear(Image::Color(10, 20, 30, 255));
        BrushPickColor picker(&art.mouse, 8, 6, &art.painter);
        // The mix threshold is 3 pixels, measured from the last sample; a move must go past it to
        // sample again.
        QCOMPARE(BrushPickColor::GetMixThreshold(), 3);
        picker.GetMixModeParameter()->SetValue(true);
        QSignalSpy clicked(&art.painter, &PainterQtInterface::ColorClicked);
        art.Stroke(picker, 1.0f, 1.0f);
        // The stroke's first Update samples once.
        QCOMPARE(clicked.count(), 1);
        art.mouse.SetPosition(3.0f, 1.0f); // 2 px
        picker.Update(art.mapper);
        art.mouse.SetPosition(4.0f, 1.0f); // 3 px: not beyond the threshold
        picker.Update(art.mapper);
        QCOMPARE(clicked.count(), 1);
        // 4.5 is 3.5 pixels from the sample at 1.0, past the threshold, so a second ColorClicked
        // carries the layer's colour.
        art.mouse.SetPosition(4.5f, 1.0f);
        picker.Update(art.mapper);
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked.last().at(0).value<QColor>(), QColor(10, 20, 30, 255));
    }

    void swatchCursor()
    {
        Artwork art;
        art.palette.mBasicColor = ColorAuc(255, 0, 0, 255);
        BrushPickColor picker(&art.mouse, 8, 6, &art.painter);
        // A blue stored colour against the red basic colour, so the swatch's two halves can be
        // told apart.
        picker.SetStoredColor(QColor(0, 0, 255));
        QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::white);
        QPainter painter(&target);
        AffineTransformMapper toView;
        toView.m11 = toView.m22 = 20.0f; // canvas pixels 20 view pixels wide
        // With offset 10, canvas x maps to 20 * x + 10 in view pixels, so the canvas covers view x
        // 10..170.
        toView.dx = toView.dy = 10.0f;
        // DrawCursor takes view coordinates; at (80.5, 90) the swatch box spans 64..107 across and
        // 24..67 down, above the pointer.
        const BoundingBox<int> box =
            picker.DrawCursor(&painter, 80.5f, 90.0f, toView, nullptr, Image::Color());
        QCOMPARE(box, BoundingBox<int>(64, 24, 107, 67));
        QVERIFY(picker.DrawCursor(&painter, 10.0f, 50.0f, toView, nullptr, Image::Color())
                    .IsEmpty()); // on the border
        // 500 lies far past the canvas's view range, so nothing is drawn and the box is empty.
        QVERIFY(picker.DrawCursor(&painter, 500.0f, 50.0f, toView, nullptr, Image::Color()).IsEmpty());
        // Painting ends before pixels are read back from the target.
        painter.end();

        // The swatch: the basic colour above, the stored colour below, framed by the circle image
        // at the box's corner, whose line between the halves covers both colours.
        QCOMPARE(target.pixelColor(86, 32), QColor(255, 0, 0));
        QCOMPARE(target.pixelColor(86, 60), QColor(0, 0, 255));
        const QColor divider = target.pixelColor(70, 45);
        QVERIFY2(divider.red() < 60 && divider.blue() < 60, qPrintable(divider.name()));
        QCOMPARE(target.pixelColor(150, 150), QColor(Qt::white)); // nothing beyond the box
    }

    // The frame is one of the program's cursor images, at the size the cursor draws it.
    void swatchFrameImage()
    {
        Artwork art;
        BrushPickColor picker(&art.mouse, 8, 6, &art.painter);
        // Loaded from Qt resources; a null image means the resource is not built in.
        const QImage frame(":/cursors/pick_color_circle.png");
        QVERIFY(!frame.isNull());
        QCOMPARE(frame.size(), QSize(43, 43));
        // Checked at the 43 x 43 size the cursor draws it.
        QCOMPARE(qAlpha(frame.pixel(21, 10)), 0); // clear inside, so the swatch shows
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);   // round, not square
        // Opaque ring close to the top and left edges, at the middle column and row.
        QVERIFY(qAlpha(frame.pixel(21, 1)) > 200);
        QVERIFY(qAlpha(frame.pixel(1, 21)) > 200);
    }

    void escapeRestoresTheStoredColour()
    {
        Artwork art;
        BrushPickColor picker(&art.mouse, 8, 6, &art.painter);
        // Before any colour is stored, ResetBasicColor reports fully transparent black.
        picker.ResetBasicColor();
        QCOMPARE(art.painter.mTracedColor, QColor(0, 0, 0, 0));
        picker.SetStoredColor(QColor(1, 2, 3));
        // After SetStoredColor, the same call reports the stored colour.
        picker.ResetBasicColor();
        QCOMPARE(art.painter.mTracedColor, QColor(1, 2, 3));
    }
};

// QTEST_MAIN creates the application object before running the slots.
QTEST_MAIN(TestBrushFillPickColor)
#include "test_brush_fill_pick_color.moc"
