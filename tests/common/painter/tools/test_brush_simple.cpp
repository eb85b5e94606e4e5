/*
 * Tests the simple brush with Qt Test through a Rig that holds a mouse, a palette with opaque red
 * as the basic colour, a 200 x 100 image and a brush bound to both. Unlike the eraser's rig, Set
 * does not call ApplyParameters and Press does not run the first Update, so tests that read the
 * mask or expect the press dab call those themselves. Checks cover defaults and the default mask,
 * size steps with clamping, and the cursor outline. They also cover mask profiles across size and
 * hardness, a single-click dab with its dirty box and change notice, drawing through the last
 * sample, pinned digests for three blending modes, and dab spacing.
 */
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/tools/brush_simple.h"
#include "support/dab_stroke_bits.h"

#include <QtTest>
#include <cmath>
#include <memory>

namespace
{
// Same row-by-row lookup into the square dab mask, offset from kDabMaskCentre.
float mask_at(BrushSimple const& brush, int dx, int dy)
{
    return brush.GetDabMask()[(dy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + dx];
}

// A brush painting opaque red into a transparent image, driven like the tool manager does.
struct Rig
{
    Mouse mouse;
    Palette palette;
    Image image{200, 100};
    AffineTransformMapper mapper;
    std::unique_ptr<BrushSimple> brush;

    Rig()
    {
        palette.mBasicColor = ColorAuc(255, 0, 0, 255);
        brush = std::make_unique<BrushSimple>(&mouse, 200, 100, &palette);
        brush->SetImage(&image);
    }
    void Set(BrushSimpleParameterIds::Enum id, float value)
    {
        // Only stores the value; tests that read the mask call ApplyParameters themselves.
        brush->GetParameters().GetFloat(id)->SetValue(value);
    }
    void Press(int x, int y)
    {
        // Stops before the first Update, so clickDrawsOneDab can watch that step on its own.
        mouse.SetPressPosition(x, y);
        brush->BeginStroke();
        brush->BeginStrokeInternal(mapper);
    }
    void MoveAndStep(float x, float y)
    {
        mouse.SetPosition(x, y);
        brush->Update(mapper);
    }
    int Alpha(int x, int y) const { return image.GetColor(x, y).a; }
};
} // namespace

class TestBrushSimple : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        Rig rig;
        auto& p = rig.brush->GetParameters();
        QCOMPARE(rig.brush->GetToolId(), ToolId::SIMPLE_BRUSH);
        QCOMPARE(p.GetFloat(BrushSimpleParameterIds::SIZE)->GetValue(), 25.0f);
        QCOMPARE(p.GetFloat(BrushSimpleParameterIds::OPACITY)->GetValue(), 0.5f);
        QCOMPARE(p.GetFloat(BrushSimpleParameterIds::HARDNESS)->GetValue(), 0.0f);
        QCOMPARE(p.GetFloat(BrushSimpleParameterIds::STEP)->GetValue(), 20.0f);
        QCOMPARE(p.GetEnum(BrushSimpleParameterIds::BLENDING_MODE)->GetValue(), int(ColorMixMode::NORMAL));
        QCOMPARE(QString::fromStdString(p.Get(BrushSimpleParameterIds::STEP)->GetName()),
                 QString("BrushSimpleParameterIds::STEP"));
        QVERIFY(rig.brush->IsStrokeFinished());
        // Default mask: the opacity at the centre, nothing at the radius.
        QCOMPARE(mask_at(*rig.brush, 0, 0), 0.5f);
        QCOMPARE(mask_at(*rig.brush, 25, 0), 0.0f);
    }

    void sizeSteps_data()
    {
        QTest::addColumn<bool>("increase");
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("to");
        // Up from 95 stops at 100, and down from 1 stays at 1.
        QTest::newRow("25 up") << true << 25.0f << 28.5f;
        QTest::newRow("95 up, clamped") << true << 95.0f << 100.0f;
        QTest::newRow("25 down") << false << 25.0f << 21.727272f;
        QTest::newRow("1 down, clamped") << false << 1.0f << 1.0f;
    }
    void sizeSteps()
    {
        QFETCH(bool, increase);
        QFETCH(float, from);
        QFETCH(float, to);
        Rig rig;
        rig.Set(BrushSimpleParameterIds::SIZE, from);
        increase ? rig.brush->IncreaseSize() : rig.brush->DecreaseSize();
        QCOMPARE(rig.brush->GetParameters().GetFloat(BrushSimpleParameterIds::SIZE)->GetValue(), to);
    }

    void cursorOutline()
    {
        Rig rig;
        // At default size 25 the outline centres on the floored point (50, 40): it starts and ends
        // at x 75, the radius to the right, closing the circle.
        CursorOutline* outline = rig.brush->GetCursorOutline(50.7f, 40.2f, 1.0f);
        QVERIFY(outline);
        QCOMPARE(outline->mCount, 51);
        QCOMPARE(int(outline->mPoints.size()), 51);
        // Four colour values per point.
        QCOMPARE(int(outline->mColors.size()), 51 * 4);
        QVERIFY(std::fabs(outline->mPoints.front().x - 75.0f) < 1e-3f);
        QVERIFY(std::fabs(outline->mPoints.back().x - 75.0f) < 1e-2f);
        QVERIFY(std::fabs(outline->mPoints.back().y - 40.0f) < 0.1f);
        QCOMPARE(outline->mBox, BoundingBox<int>(25, 15, 75, 64)); // no sample lands on the lowest row
    }

    void maskProfiles()
    {
        Rig rig;
        // Size 1: hardness limited to 0.5, K = 0.25, centre smoothstep(0.25) times the opacity.
        rig.Set(BrushSimpleParameterIds::SIZE, 1.0f);
        rig.brush->ApplyParameters();
        // 0.15625 is smoothstep(0.25) = 3 * 0.25^2 - 2 * 0.25^3 = 0.1875 - 0.03125, times the
        // default opacity 0.5.
        QCOMPARE(mask_at(*rig.brush, 0, 0), 0.15625f * 0.5f);

        // Hardness 0, 0.5 and 1 give one profile; 5 is flat to 24 px and 0 at 25.
        rig.Set(BrushSimpleParameterIds::SIZE, 25.0f);
        rig.Set(BrushSimpleParameterIds::OPACITY, 1.0f);
        std::vector<float> soft;
        // The first row is the reference; each later hardness must match it exactly along row dy =
        // 3, 26 pixels each way.
        for (float hardness : {0.0f, 0.5f, 1.0f}) {
            rig.Set(BrushSimpleParameterIds::HARDNESS, hardness);
            rig.brush->ApplyParameters();
            std::vector<float> row;
            for (int dx = -26; dx <= 26; ++dx)
                row.push_back(mask_at(*rig.brush, dx, 3));
            if (soft.empty())
                soft = row;
            QCOMPARE(row, soft);
        }
        rig.Set(BrushSimpleParameterIds::HARDNESS, 5.0f);
        rig.brush->ApplyParameters();
        // At hardness 5, offset 24 keeps the full opacity 1 and offset 25, the radius, is 0.
        QCOMPARE(mask_at(*rig.brush, 24, 0), 1.0f);
        QCOMPARE(mask_at(*rig.brush, 0, 25), 0.0f);
    }

    // A press held still: one dab on the press point, the dab's square grown by a pixel as the
    // box; further steps without movement draw nothing.
    void clickDrawsOneDab()
    {
        Rig rig;
        rig.Set(BrushSimpleParameterIds::SIZE, 5.0f);
        int notices = 0;
        BoundingBox<int> noticed;
        // Counts the image's change notices and keeps the last box they carry.
        rig.image.AddChangedCallback(
            QThread::currentThread(), [&](BoundingBox<int> box) { ++notices, noticed = box; }, false);
        rig.Press(50, 40);
        // Size 5 at (50, 40): a pixel 6 away stays clear, and the box reaches 50 ± 6 and 40 ± 6.
        rig.brush->Update(rig.mapper);
        QVERIFY(rig.Alpha(50, 40) > 100);
        QCOMPARE(rig.Alpha(56, 40), 0);
        QCOMPARE(rig.brush->GetDirtyBox(), BoundingBox<int>(44, 34, 56, 46));
        // Exactly one notice, carrying the same box as the brush's dirty box.
        QCOMPARE(notices, 1);
        QCOMPARE(noticed, BoundingBox<int>(44, 34, 56, 46));

        Image before(200, 100);
        before.CopyFrom(rig.image);
        // RepeatPosition feeds the same point again; that step and FinishStroke must leave all 200
        // * 100 * 4 bytes as they were.
        rig.mouse.RepeatPosition();
        rig.brush->Update(rig.mapper);
        rig.brush->FinishStroke();
        QCOMPARE(memcmp(before.GetPixels(), rig.image.GetPixels(), 200 * 100 * 4), 0);
        QVERIFY(rig.brush->IsStrokeFinished());
    }

    // Each step draws up to the second newest sample; finishing draws the rest, so the stroke
    // reaches the last pointer sample.
    void strokeDrawsThroughItsLastSample()
    {
        Rig rig;
        rig.Set(BrushSimpleParameterIds::SIZE, 4.0f);
        rig.Set(BrushSimpleParameterIds::OPACITY, 1.0f);
        rig.Press(10, 50);
        // Draws the press point, which Rig::Press leaves undone.
        rig.brush->Update(rig.mapper);
        for (float x : {40.0f, 70.0f, 100.0f, 130.0f})
            rig.MoveAndStep(x, 50.0f);
        // After steps up to x 130, drawing has reached 100 but not 128.
        QVERIFY(rig.Alpha(100, 50) > 0);
        QCOMPARE(rig.Alpha(128, 50), 0);
        // FinishStroke draws the final segment and the brush stops drawing.
        rig.brush->FinishStroke();
        QVERIFY(rig.Alpha(115, 50) > 0);
        QVERIFY(rig.Alpha(129, 50) > 0);
        QVERIFY(!rig.brush->IsDrawing());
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
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("soft, normal") << 6.5f << 0.5f << 0.0f << 20.0f << int(ColorMixMode::NORMAL)
                                      << QByteArray("f3c67bfeb5b0640feb2ad2dca2c57d237f43e6b9");
        QTest::newRow("hard, multiply") << 12.25f << 1.0f << 3.5f << 35.0f << int(ColorMixMode::MULTIPLY)
                                        << QByteArray("82b36c6d81498b7e7b435b07f892590b27c5691c");
        QTest::newRow("tiny, dense, hue") << 1.5f << 0.8f << 2.0f << 1.0f << int(ColorMixMode::HUE)
                                          << QByteArray("7bf0df4c32e577cc4d21ccce55fcad1010b5d355");
    }
    void strokeBitsArePinned()
    {
        QFETCH(float, size);
        QFETCH(float, opacity);
        QFETCH(float, hardness);
        QFETCH(float, step);
        QFETCH(int, mode);
        QFETCH(QByteArray, digest);
        Rig rig;
        fill_premultiplied_noise(rig.image, 7);
        // The stroke's colour is part of what the digest pins.
        rig.palette.mBasicColor = ColorAuc(40, 170, 220, 255);
        rig.Set(BrushSimpleParameterIds::SIZE, size);
        rig.Set(BrushSimpleParameterIds::OPACITY, opacity);
        rig.Set(BrushSimpleParameterIds::HARDNESS, hardness);
        rig.Set(BrushSimpleParameterIds::STEP, step);
        rig.brush->GetParameters().GetEnum(BrushSimpleParameterIds::BLENDING_MODE)->SetValue(mode);
        // The repeated point makes a still step, and the last point (206, 97.5) lies past the
        // right edge of the 200-wide image.
        const QByteArray bits = dab_stroke_digest(*rig.brush, rig.mouse, rig.image,
                                                  {{40.5f, 31.25f},
                                                   {77.75f, 62.5f},
                                                   {77.75f, 62.5f},
                                                   {120.0f, 3.0f},
                                                   {171.5f, 40.25f},
                                                   {206.0f, 97.5f}});
        QCOMPARE(bits, digest);
    }

    // Spacing 4 px at size 10; a step with a still pointer adds no point and draws nothing.
    void dabsFollowTheSpacing()
    {
        Rig rig;
        rig.Set(BrushSimpleParameterIds::SIZE, 10.0f);
        rig.Set(BrushSimpleParameterIds::OPACITY, 1.0f);
        // Hardness 5 makes the dab flat, so painted pixels reach alpha 255 at full opacity.
        rig.Set(BrushSimpleParameterIds::HARDNESS, 5.0f);
        rig.Press(20, 50);
        rig.brush->Update(rig.mapper);
        rig.MoveAndStep(60.0f, 50.0f);
        rig.MoveAndStep(100.0f, 50.0f);
        // The third step drew 20..60: dabs 4 px apart, the last around 60 at most.
        const Image::Color painted = rig.image.GetColor(65, 50);
        // 65 lies within radius 10 of a dab at 60 at most; 75 lies beyond every dab.
        QCOMPARE(int(painted.a), 255);
        QCOMPARE(rig.Alpha(75, 50), 0);
        const BoundingBox<int> box = rig.brush->GetDirtyBox();
        // Rows 39..61 are 50 ± 11: the radius 10 plus the one-pixel margin.
        QCOMPARE(box.y0, 39);
        QCOMPARE(box.y1, 61);
        rig.mouse.RepeatPosition();
        // A still step must not run, so the dirty box stays exactly as it was.
        rig.brush->Update(rig.mapper);
        QCOMPARE(rig.brush->GetDirtyBox(), box); // nothing ran
    }
};

// QTEST_MAIN creates the application object before running the slots.
QTEST_MAIN(TestBrushSimple)
#include "test_brush_simple.moc"
