/*
 * Exercises the eraser tool with Qt Test. Each slot builds a Rig, which holds a mouse, a 160 x 80
 * image cleared to an opaque colour and an eraser bound to that image. The slot sets parameters
 * through Rig::Set, then either stamps single dabs directly or drives a stroke through Press and
 * MoveAndStep. Checks cover parameter defaults and size limits, that zero opacity leaves every
 * byte as it was, and that premultiplied colour stays at or below alpha. They also cover how a
 * dab's mask offset follows the floor of its centre, that the newest sample is erased only on
 * FinishStroke, digests of whole strokes, and how many 15-bit random values the dither uses.
 */
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/random.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/tools/brush_eraser.h"
#include "support/dab_stroke_bits.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// Dither source that writes 16384 into every slot, so each pixel gets the same dither value and
// the results repeat from run to run.
void fixed_random(int* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = 16384;
}

// Reads the dab mask at offset (dx, dy) from its centre; the mask is a square of side kDabMaskSide
// stored row by row, so (0, 0) reads index kDabMaskCentre * kDabMaskSide + kDabMaskCentre, and
// offsets must stay within kDabMaskCentre of the centre to stay inside it.
float mask_at(BrushEraser const& brush, int dx, int dy)
{
    return brush.GetDabMask()[(dy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + dx];
}

// Members are built in declaration order, so mouse and image exist before the constructor hands
// their addresses to the eraser, and the eraser, declared last, is destroyed first.
struct Rig
{
    Mouse mouse;
    Image image{160, 80};
    AffineTransformMapper mapper;
    std::unique_ptr<BrushEraser> eraser;

    Rig()
    {
        // Every pixel starts at alpha 255, so any alpha below 255 afterwards was erased.
        image.Clear(Image::Color(90, 60, 30, 255));
        eraser = std::make_unique<BrushEraser>(&mouse, 160, 80);
        eraser->SetImage(&image);
    }
    void Set(BrushEraserParameterIds::Enum id, float value)
    {
        // ApplyParameters runs straight after the value is set, so the change is in effect before
        // the next stamp or mask read.
        eraser->GetParameters().GetFloat(id)->SetValue(value);
        eraser->ApplyParameters();
    }
    void Press(int x, int y)
    {
        // Starts a stroke in the order BeginStroke, BeginStrokeInternal, Update; that first Update
        // already handles the press point.
        mouse.SetPressPosition(x, y);
        eraser->BeginStroke();
        eraser->BeginStrokeInternal(mapper);
        eraser->Update(mapper);
    }
    void MoveAndStep(float x, float y)
    {
        // One pointer sample and one step; as strokeErasesThroughItsLastSample shows, a step
        // leaves the newest sample for a later step or FinishStroke.
        mouse.SetPosition(x, y);
        eraser->Update(mapper);
    }
    int Alpha(int x, int y) const { return image.GetColor(x, y).a; }
};
} // namespace

class TestBrushEraser : public QObject
{
    Q_OBJECT
private slots:
    void parameters()
    {
        Rig rig;
        auto& p = rig.eraser->GetParameters();
        QCOMPARE(rig.eraser->GetToolId(), ToolId::ERASER);
        QCOMPARE(p.GetFloat(BrushEraserParameterIds::SIZE)->GetValue(), 30.5f);
        QCOMPARE(p.GetFloat(BrushEraserParameterIds::OPACITY)->GetValue(), 0.5f);
        QCOMPARE(p.GetFloat(BrushEraserParameterIds::HARDNESS)->GetValue(), 0.0f);
        QCOMPARE(p.GetFloat(BrushEraserParameterIds::STEP)->GetValue(), 20.0f);
        QCOMPARE(QString::fromStdString(p.Get(BrushEraserParameterIds::OPACITY)->GetName()),
                 QString("BrushEraserParameterIds::OPACITY"));
        // Setting 1 reads back 2, DecreaseSize at 2 stays at 2 and IncreaseSize from 95 stops at
        // 100, so size is held within 2..100.
        p.GetFloat(BrushEraserParameterIds::SIZE)->SetValue(1.0f);
        QCOMPARE(p.GetFloat(BrushEraserParameterIds::SIZE)->GetValue(), 2.0f);
        rig.eraser->DecreaseSize();
        QCOMPARE(p.GetFloat(BrushEraserParameterIds::SIZE)->GetValue(), 2.0f);
        p.GetFloat(BrushEraserParameterIds::SIZE)->SetValue(95.0f);
        rig.eraser->IncreaseSize();
        QCOMPARE(p.GetFloat(BrushEraserParameterIds::SIZE)->GetValue(), 100.0f);
    }

    void opacityZeroChangesNothing()
    {
        Rig rig;
        rig.Set(BrushEraserParameterIds::OPACITY, 0.0f);
        Image before(160, 80);
        before.CopyFrom(rig.image);
        rig.Press(40, 40);
        rig.MoveAndStep(80.0f, 40.0f);
        rig.MoveAndStep(120.0f, 45.0f);
        rig.eraser->FinishStroke();
        // With opacity 0 a whole press, move and finish must leave all 160 * 80 * 4 bytes
        // unchanged.
        QCOMPARE(memcmp(before.GetPixels(), rig.image.GetPixels(), 160 * 80 * 4), 0);
    }

    // Every kind of pixel, dabs of every strength and hardness, also overlapping: colour bytes
    // stay at or below alpha, and full opacity lowers the centre to about 70 %.
    void channelsStayBelowAlpha()
    {
        Rig rig;
        // Seeded, so the random picture and the dab positions repeat on every run.
        srand15(11);
        for (int i = 0; i < rig.image.GetPixelsCount(); ++i) {
            // Each colour channel is drawn in 0..a, so every pixel starts premultiplied, with
            // colour at most alpha.
            const int a = rand15() % 256;
            rig.image.GetColors()[i] =
                Image::Color(rand15() % (a + 1), rand15() % (a + 1), rand15() % (a + 1), a);
        }
        for (float opacity : {0.2f, 0.7f, 1.0f})
            for (float hardness : {0.0f, 3.0f, 5.0f}) {
                rig.Set(BrushEraserParameterIds::OPACITY, opacity);
                rig.Set(BrushEraserParameterIds::HARDNESS, hardness);
                // Size grows with hardness: 10, 40 and 60 pixels.
                rig.Set(BrushEraserParameterIds::SIZE, 10.0f + 10.0f * hardness);
                for (int k = 0; k < 5; ++k)
                    rig.eraser->StampDab(float(rand15() % 160) + 0.3f, float(rand15() % 80) - 0.6f);
            }
        for (int i = 0; i < rig.image.GetPixelsCount(); ++i) {
            const Image::Color c = rig.image.GetColors()[i];
            QVERIFY2(c.r <= c.a && c.g <= c.a && c.b <= c.a, qPrintable(QString::number(i)));
        }

        // A fresh image and the fixed dither isolate one full-opacity dab at the centre of the
        // image.
        Rig full;
        full.Set(BrushEraserParameterIds::OPACITY, 1.0f);
        full.eraser->StampDab(80.0f, 40.0f, &fixed_random);
        QVERIFY(std::fabs(mask_at(*full.eraser, 0, 0) - 0.7f) < 1e-6f);
        // Alpha is 255 times the centre mask value, truncated: 255 * 0.7 gives 178.
        QCOMPARE(full.Alpha(80, 40), int(255.0f * mask_at(*full.eraser, 0, 0)));
    }

    // Pixel (px, py) takes the mask's offset (px - floor(x), py - floor(y)), also left of and above
    // the image: no column or row next to an edge is erased twice, none is skipped.
    void offsetsFollowTheFloorOfTheCentre_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        // floor(-0.5) is -1, so the dab's offset 0 falls one column left of the image and column 0
        // takes offset 1.
        QTest::newRow("left of the image") << -0.5f << 10.0f;
        QTest::newRow("above the image") << 10.0f << -0.5f;
        QTest::newRow("over the corner") << -1.25f << -1.75f;
        QTest::newRow("inside") << 10.6f << 20.3f;
    }
    void offsetsFollowTheFloorOfTheCentre()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        Rig rig;
        rig.Set(BrushEraserParameterIds::OPACITY, 1.0f);
        rig.Set(BrushEraserParameterIds::SIZE, 3.0f);
        // At size 3 the dab reaches 3 pixels from its floored centre; the loops look 5 pixels out,
        // so the ring between must stay at 255.
        rig.eraser->StampDab(x, y, &fixed_random);
        const int bx = int(std::floor(x));
        const int by = int(std::floor(y));
        // Loops start at 0 because no pixel lies left of or above the image; over the corner, bx
        // and by are -2.
        for (int py = std::max(by - 5, 0); py <= by + 5; ++py)
            for (int px = std::max(bx - 5, 0); px <= bx + 5; ++px) {
                const int dx = px - bx;
                const int dy = py - by;
                const bool inDab = std::abs(dx) <= 3 && std::abs(dy) <= 3;
                // A centre rounded toward zero instead of floored would shift the mask by one
                // column or row and fail here.
                QCOMPARE(rig.Alpha(px, py), inDab ? int(255.0f * mask_at(*rig.eraser, dx, dy)) : 255);
            }
    }

    void strokeErasesThroughItsLastSample()
    {
        Rig rig;
        rig.Set(BrushEraserParameterIds::SIZE, 4.0f);
        rig.Set(BrushEraserParameterIds::OPACITY, 1.0f);
        rig.Press(10, 40);
        for (float x : {40.0f, 70.0f, 100.0f, 130.0f})
            rig.MoveAndStep(x, 40.0f);
        // After steps up to x 130, erasing has reached 100 but not 128, near the newest sample.
        QVERIFY(rig.Alpha(100, 40) < 255);
        QCOMPARE(rig.Alpha(128, 40), 255);
        // FinishStroke erases the remaining segment up to the last sample and ends the stroke.
        rig.eraser->FinishStroke();
        QVERIFY(rig.Alpha(115, 40) < 255);
        QVERIFY(rig.Alpha(129, 40) < 255);
        QVERIFY(rig.eraser->IsStrokeFinished());
    }

    // A short curved stroke through a sheared, scaled map, partly off the image, over a patterned
    // picture: the pixels, each step's box and a cursor outline, pinned to the last bit by a
    // digest of their bytes. Any change in the order of the float operations shows here.
    void strokeBitsArePinned_data()
    {
        QTest::addColumn<float>("size");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<float>("hardness");
        QTest::addColumn<float>("step");
        QTest::addColumn<QByteArray>("digest");
        // Only equality with the digest matters; each row pins a different mix of size, opacity,
        // hardness and step.
        QTest::newRow("soft") << 6.5f << 0.5f << 0.0f << 20.0f
                              << QByteArray("ddd4f6c298ee1612bdfab7b93c0922e132c13fe8");
        QTest::newRow("hard, wide steps")
            << 12.25f << 1.0f << 3.5f << 35.0f << QByteArray("4bbea1eafb3513ed950628360d5aa40f08d22a3d");
        QTest::newRow("small, dense")
            << 2.5f << 0.8f << 2.0f << 1.0f << QByteArray("ff9ba8b0fbf083a815881cb4d661033622d79ed5");
    }
    void strokeBitsArePinned()
    {
        QFETCH(float, size);
        QFETCH(float, opacity);
        QFETCH(float, hardness);
        QFETCH(float, step);
        QFETCH(QByteArray, digest);
        Rig rig;
        // Seed 7 fixes the patterned starting picture, so the digest varies only with the eraser's
        // parameters.
        fill_premultiplied_noise(rig.image, 7);
        rig.Set(BrushEraserParameterIds::SIZE, size);
        rig.Set(BrushEraserParameterIds::OPACITY, opacity);
        rig.Set(BrushEraserParameterIds::HARDNESS, hardness);
        rig.Set(BrushEraserParameterIds::STEP, step);
        // The repeated point makes one step without movement, and the last point (166, 77.5) lies
        // past the right edge of the 160-wide image.
        const QByteArray bits = dab_stroke_digest(*rig.eraser, rig.mouse, rig.image,
                                                  {{40.5f, 31.25f},
                                                   {77.75f, 62.5f},
                                                   {77.75f, 62.5f},
                                                   {120.0f, 3.0f},
                                                   {151.5f, 40.25f},
                                                   {166.0f, 77.5f}});
        QCOMPARE(bits, digest);
    }

    // The dither draws from the program's 15-bit generator, one value per pixel the mask erases.
    void ditherDrawsFromRand15()
    {
        Rig rig;
        rig.Set(BrushEraserParameterIds::SIZE, 6.0f);
        int erasing = 0;
        // Counts mask entries below 1 in the 13 x 13 square, which covers the whole size-6 dab; an
        // entry of 1 leaves its pixel as it is.
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                erasing += mask_at(*rig.eraser, dx, dy) < 1.0f ? 1 : 0;
        srand15(31);
        // The dab at (50, 40) lies wholly inside the image, so every erasing mask entry meets a
        // pixel and takes one draw.
        rig.eraser->StampDab(50.0f, 40.0f);
        const int next = rand15();
        // Replaying seed 31 and skipping one value per erasing pixel must reach the value drawn
        // after the stamp, which proves the stamp drew exactly that many.
        srand15(31);
        for (int i = 0; i < erasing; ++i)
            rand15();
        QCOMPARE(rand15(), next);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestBrushEraser)
#include "test_brush_eraser.moc"
