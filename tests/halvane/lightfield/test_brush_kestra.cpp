#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/critical_error.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/kestra_render_kernels.h"
#include "halvane/lightfield/random_point_sampler.h"
#include "support/light_field_fixture.h"

#include <QVector>
#include <QtTest>
#include <cstring>
#include <memory>
#include <omp.h>
#include <vector>

namespace
{
using Ids = KestraFieldsParameterIds;
using BrushIds = KestraBrushParameterIds;

// Three fields, one of them pushing, that move the points about a 64 x 48 canvas.
const std::vector<FieldValues> kThreeFields = {
    {20.0f, 15.0f, 60.0f, 40.0f, 2.0f},
    {45.0f, 30.0f, 35.0f, 25.0f, 1.0f},
    {32.0f, 40.0f, -15.0f, 30.0f, 4.0f},
};

void set_variations(KestraFields& s, int type, int number, float scale)
{
    s.mpBrushParameters->GetEnum(BrushIds::VARIATIONS_TYPE)->SetValue(type);
    s.mpBrushParameters->GetInt(BrushIds::VARIATIONS_NUMBER)->SetValue(number);
    s.mpBrushParameters->GetFloat(BrushIds::VARIATIONS_SCALE)->SetValue(scale);
}

// What step scale a generation walks with: a table value stretched away from 1.
float scale_of(float tableValue, float scale)
{
    return float((double(tableValue) - 1.0) * double(scale) + 1.0);
}

// A field brush wired as the painter wires it: a field set of the canvas size and the painter's
// float one-frame image, with a palette whose entries can be told apart.
struct Scene
{
    Scene(int w = 64, int h = 48)
        : image(w, h, &palette)
        , brush(nullptr, w, h)
    {
        for (int i = 0; i < Palette::kColorsCount; ++i)
            palette.mColors[size_t(i)] = ColorAuc(i & 255, (i >> 4) & 255, 200, 255);
        fields.mWidth = w;
        fields.mHeight = h;
        brush.mpKestraFields = &fields;
        brush.SetImageOneFrame(&image);
    }

    // What the painter's main loop does on a restart request.
    void Restart()
    {
        image.Clear();
        brush.BeginStroke();
        brush.BeginStrokeInternal(AffineTransformMapper());
    }

    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            brush.Update(AffineTransformMapper());
    }

    std::vector<float> Points() const
    {
        return std::vector<float>(brush.mSampler.mpPoints,
                                  brush.mSampler.mpPoints + 8 * size_t(brush.mSampler.mGroupCount));
    }

    std::vector<float> Light() const
    {
        return std::vector<float>(image.mAccumulation.get(),
                                  image.mAccumulation.get() + size_t(image.mStride) * size_t(image.mRows));
    }

    Palette palette;
    KestraFields fields;
    ImageOneFrameFloat image;
    BrushKestra brush;
};

} // namespace

class TestBrushKestra : public QObject
{
    Q_OBJECT

private slots:
    // The steps' order and values do not depend on the team: those tests run on one thread, which
    // keeps them quick on a busy machine. sameImageOnEveryThreadCount sets its own teams.
    void initTestCase()
    {
        omp_set_dynamic(0);
        omp_set_num_threads(1);
    }

    // Every step of the brush, against the same passes run by hand: steps 1 to 29 deposit the
    // restart's points at step scale 1; at steps 30, 60 and 90 the points are drawn afresh from the
    // running generator, the step scale takes the generation's value and ten passes move the points
    // without light before the step's depositing pass. The quality flags choose the deposit and the
    // image's flag the wrap.
    void stepsRunTheirPasses_data()
    {
        QTest::addColumn<bool>("highQuality");
        QTest::addColumn<bool>("bilinearAllowed");
        QTest::addColumn<bool>("tiling");
        QTest::addColumn<bool>("bilinear");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("number");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QVector<float>>("scales"); // of generations 1, 2, 3

        QTest::newRow("full-size render: bilinear, RANDOM")
            << true << true << false << true << int(KestraBrushVariationsType::RANDOM) << 50 << 1.0f
            << QVector<float>{1.915f, 0.35f, 1.535f};
        QTest::newRow("preview: nearest, UNIFORM")
            << false << false << false << false << int(KestraBrushVariationsType::UNIFORM) << 50 << 1.0f
            << QVector<float>{1.04f, 0.96f, 1.08f};
        QTest::newRow("render at a sample factor: nearest, tiled, two variations stretched")
            << true << false << true << false << int(KestraBrushVariationsType::RANDOM) << 2 << 2.0f
            << QVector<float>{scale_of(1.915f, 2.0f), 1.0f, scale_of(1.915f, 2.0f)};
        QTest::newRow("bilinear allowed outside the render mode: nearest")
            << false << true << false << false << int(KestraBrushVariationsType::UNIFORM) << 3 << 0.5f
            << QVector<float>{scale_of(1.04f, 0.5f), scale_of(0.96f, 0.5f), 1.0f};
        QTest::newRow("full-size tiled render: bilinear")
            << true << true << true << true << int(KestraBrushVariationsType::RANDOM) << 50 << 1.0f
            << QVector<float>{1.915f, 0.35f, 1.535f};
    }

    void stepsRunTheirPasses()
    {
        QFETCH(bool, highQuality);
        QFETCH(bool, bilinearAllowed);
        QFETCH(bool, tiling);
        QFETCH(bool, bilinear);
        QFETCH(int, type);
        QFETCH(int, number);
        QFETCH(float, scale);
        QFETCH(QVector<float>, scales);

        Scene scene;
        set_fields(scene.fields, kThreeFields);
        set_variations(scene.fields, type, number, scale);
        scene.image.mTiling = tiling;
        scene.image.SetBoundingBox(6, 4, 57, 43);
        scene.brush.mHighQuality = highQuality;
        scene.brush.mBilinear = bilinearAllowed;
        scene.Restart();

        // The same by hand, on a field set whose members are up to date.
        KestraFields fields(scene.fields);
        fields.UpdateTargetVars();
        ImageOneFrameFloat image(64, 48, nullptr);
        image.mTiling = tiling;
        image.SetBoundingBox(6, 4, 57, 43);
        RandomPointSampler sampler;
        sampler.SetSize(64, 48);
        sampler.Fill(32.0f, 24.0f);
        KestraRenderKernels kernels;
        float step = 1.0f;
        const int variant = (bilinear ? kBilinear : 0) | (tiling ? kTiling : 0);

        QVERIFY(same_bits(scene.Points(), std::vector<float>(sampler.mpPoints, sampler.mpPoints + 8 * 192)));
        for (int n = 1; n <= 95; ++n) {
            if (n % 30 == 0) {
                sampler.Fill(32.0f, 24.0f);
                step = scales[n / 30 - 1];
                for (int i = 0; i < 10; ++i)
                    run_pass(kernels, variant, fields, step, sampler, image);
            }
            run_pass(kernels, kDeposit | variant, fields, step, sampler, image);

            scene.Steps(1);
            QCOMPARE(scene.brush.GetStepCount(), n);
            QCOMPARE(scene.brush.mStepScale, step);
            const std::vector<float> points(sampler.mpPoints, sampler.mpPoints + 8 * 192);
            const std::vector<float> light(image.mAccumulation.get(),
                                           image.mAccumulation.get() + size_t(image.mStride) * image.mRows);
            if (!same_bits(scene.Points(), points) || !same_bits(scene.Light(), light))
                QFAIL(qPrintable(QString("step %1 differs").arg(n)));
        }
        QVERIFY(scene.brush.IsDrawing());
    }

    // The step scale of generation k (steps 30k to 30k + 29) is the table entry at position
    // k mod VARIATIONS_NUMBER, stretched away from 1 by VARIATIONS_SCALE.
    void stepScale_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("number");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("generation");
        QTest::addColumn<float>("expected");

        const int random = KestraBrushVariationsType::RANDOM;
        const int uniform = KestraBrushVariationsType::UNIFORM;
        QTest::newRow("RANDOM 1") << random << 50 << 1.0f << 1 << 1.915f;
        QTest::newRow("RANDOM 4") << random << 50 << 1.0f << 4 << 0.945f;
        QTest::newRow("RANDOM 20 repeats 4") << random << 50 << 1.0f << 20 << 0.945f;
        QTest::newRow("RANDOM 49") << random << 50 << 1.0f << 49 << 0.004f;
        QTest::newRow("RANDOM wraps to 0 after 50") << random << 50 << 1.0f << 50 << 1.0f;
        QTest::newRow("UNIFORM 36") << uniform << 50 << 1.0f << 36 << 0.28f;
        QTest::newRow("UNIFORM 37 runs ahead") << uniform << 50 << 1.0f << 37 << 1.78f;
        QTest::newRow("UNIFORM 48") << uniform << 50 << 1.0f << 48 << 0.04f;
        QTest::newRow("UNIFORM 49 is not 2") << uniform << 50 << 1.0f << 49 << 0.001f;
        QTest::newRow("one variation stays 1 at scale 10") << random << 1 << 10.0f << 7 << 1.0f;
        QTest::newRow("three variations wrap") << uniform << 3 << 1.0f << 5 << 0.96f;
        QTest::newRow("scale 0.1 draws near 1") << random << 50 << 0.1f << 11 << scale_of(0.025f, 0.1f);
        QTest::newRow("scale 10 stretches") << uniform << 50 << 10.0f << 2 << scale_of(0.96f, 10.0f);
    }

    void stepScale()
    {
        QFETCH(int, type);
        QFETCH(int, number);
        QFETCH(float, scale);
        QFETCH(int, generation);
        QFETCH(float, expected);

        Scene scene(4, 4);
        scene.fields.mpParameters->GetInt(Ids::COUNT)->SetValue(0);
        set_variations(scene.fields, type, number, scale);
        scene.Restart();
        QCOMPARE(scene.brush.mStepScale, 1.0f);
        scene.Steps(30 * generation);
        QCOMPARE(scene.brush.mStepScale, expected);
        scene.Steps(29);
        QCOMPARE(scene.brush.mStepScale, expected);
    }

    // At VARIATIONS_SCALE 0.1 every generation of the RANDOM row walks within 10 % of the step.
    void smallScaleStaysNearOne()
    {
        Scene scene(4, 4);
        scene.fields.mpParameters->GetInt(Ids::COUNT)->SetValue(0);
        set_variations(scene.fields, KestraBrushVariationsType::RANDOM, 50, 0.1f);
        scene.Restart();
        for (int k = 1; k < 50; ++k) {
            scene.Steps(30);
            QVERIFY2(scene.brush.mStepScale >= 0.9f && scene.brush.mStepScale <= 1.1f,
                     qPrintable(QString("generation %1: %2").arg(k).arg(scene.brush.mStepScale)));
        }
    }

    // A render stopped in its second generation and resumed goes on exactly as one never stopped:
    // same steps, step scale, points and light.
    void resumeKeepsTheRender()
    {
        Scene stopped;
        Scene straight;
        for (Scene* s : {&stopped, &straight}) {
            set_fields(s->fields, kThreeFields);
            set_variations(s->fields, KestraBrushVariationsType::RANDOM, 50, 1.0f);
            s->Restart();
        }
        stopped.Steps(45);
        stopped.brush.FinishStroke();
        QVERIFY(stopped.brush.IsIdle());
        QVERIFY(!stopped.brush.IsDrawing());
        stopped.brush.SetDrawing();
        QVERIFY(!stopped.brush.IsIdle());
        QCOMPARE(stopped.brush.GetStepCount(), 45);
        QCOMPARE(stopped.brush.mStepScale, 1.915f);
        stopped.Steps(30);
        straight.Steps(75);

        QCOMPARE(stopped.brush.GetStepCount(), straight.brush.GetStepCount());
        QCOMPARE(stopped.brush.mStepScale, 0.35f);
        QCOMPARE(stopped.brush.mStepScale, straight.brush.mStepScale);
        QVERIFY(same_bits(stopped.Points(), straight.Points()));
        QVERIFY(same_bits(stopped.Light(), straight.Light()));
    }

    // A restart draws the first generation again from the seeds, sized by the field set (one point
    // for every four pixels, centred on it), with step scale 1.
    void restartDrawsTheSamePoints()
    {
        Scene scene;
        scene.fields.mWidth = 40;
        scene.fields.mHeight = 20;
        set_fields(scene.fields, kThreeFields);
        scene.Restart();
        const std::vector<float> first = scene.Points();
        QCOMPARE(scene.brush.mSampler.mPointCount, 200);

        RandomPointSampler expected;
        expected.SetSize(40, 20);
        expected.Fill(20.0f, 10.0f);
        QVERIFY(same_bits(first, std::vector<float>(expected.mpPoints, expected.mpPoints + 8 * 50)));

        scene.Steps(40);
        QVERIFY(!same_bits(scene.Points(), first));
        QVERIFY(scene.brush.mStepScale != 1.0f);
        scene.Restart();
        QCOMPARE(scene.brush.GetStepCount(), 0);
        QCOMPARE(scene.brush.mStepScale, 1.0f);
        QVERIFY(same_bits(scene.Points(), first));
    }

    // A step of a brush that does not draw touches nothing, not even the field set's members.
    void idleStepChangesNothing()
    {
        Scene scene;
        set_fields(scene.fields, kThreeFields);
        scene.fields.mpBrushParameters->GetInt(BrushIds::VARIATIONS_NUMBER)->SetValue(7);
        QVERIFY(scene.brush.IsIdle());
        const std::vector<float> points = scene.Points();
        const std::vector<float> light = scene.Light();
        scene.Steps(30);
        QCOMPARE(scene.fields.mVariationsNumber, 50);
        QCOMPARE(scene.fields.mCount, 4);
        QCOMPARE(scene.brush.mStepScale, 1.0f);
        QVERIFY(same_bits(scene.Points(), points));
        QVERIFY(same_bits(scene.Light(), light));
    }

    // Without a field set or a float image to render into, a render fails loudly.
    void missingTargetsThrow()
    {
        Scene noFields;
        noFields.brush.mpKestraFields = nullptr;
        QVERIFY_EXCEPTION_THROWN(noFields.brush.BeginStrokeInternal(AffineTransformMapper()), critical_error);
        noFields.brush.BeginStroke();
        QVERIFY_EXCEPTION_THROWN(noFields.Steps(1), critical_error);

        Scene noImage;
        noImage.Restart();
        noImage.brush.SetImageOneFrame(nullptr);
        QVERIFY_EXCEPTION_THROWN(noImage.Steps(1), critical_error);
    }

    // The brush's light, drawn through the palette onto an 8-bit image, is the same to the byte
    // on any number of threads.
    void sameImageOnEveryThreadCount_data()
    {
        QTest::addColumn<bool>("bilinear");
        QTest::addColumn<bool>("tiling");
        QTest::addColumn<int>("wave");
        QTest::addColumn<int>("scale"); // of the canvas and the scene on it

        QTest::newRow("bilinear, circle waves") << true << false << int(KestraBrushWaveType::CIRCLE1) << 1;
        QTest::newRow("nearest, tiled, square waves")
            << false << true << int(KestraBrushWaveType::SQUARE) << 1;
        // Points and pixels enough for the passes and the draw to run on a team.
        QTest::newRow("bilinear, circle waves, x3")
            << true << false << int(KestraBrushWaveType::CIRCLE1) << 3;
        QTest::newRow("nearest, tiled, square waves, x3")
            << false << true << int(KestraBrushWaveType::SQUARE) << 3;
    }

    void sameImageOnEveryThreadCount()
    {
        QFETCH(bool, bilinear);
        QFETCH(bool, tiling);
        QFETCH(int, wave);
        QFETCH(int, scale);
        const int w = 160 * scale, h = 120 * scale;
        const float k = float(scale);

        std::vector<unsigned char> pictures[3];
        const int counts[3] = {1, 2, 8};
        for (int c = 0; c < 3; ++c) {
            Threads threads(counts[c]);
            Scene scene(w, h);
            set_fields(scene.fields, {{50.0f * k, 40.0f * k, 300.0f, 200.0f, 3.0f},
                                      {110.0f * k, 70.0f * k, 180.0f, 90.0f, 1.0f},
                                      {80.0f * k, 100.0f * k, -60.0f, 150.0f, 6.0f},
                                      {30.0f * k, 90.0f * k, 90.0f, 60.0f, 2.0f}});
            scene.fields.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->SetValue(wave);
            scene.fields.mpBrushParameters->GetFloat(BrushIds::WAVE_AMPLITUDE)->SetValue(0.3f);
            scene.brush.mHighQuality = bilinear;
            scene.brush.mBilinear = bilinear;
            scene.image.mFullResolution = bilinear;
            scene.image.mTiling = tiling;
            scene.image.SetBoundingBox(10 * scale, 8 * scale, 149 * scale, 111 * scale);
            scene.Restart();
            scene.Steps(40);

            Image picture(w, h);
            scene.image.DrawOnImage(&picture, 3, 1.0f, scene.fields.mOpacity, 0.5f, true);
            pictures[c].assign(picture.GetPixels(), picture.GetPixels() + size_t(w) * h * 4);
        }

        // The light must have shaped a picture, not left it one colour.
        int changes = 0;
        for (size_t i = 4; i < pictures[0].size(); i += 4)
            changes += std::memcmp(&pictures[0][i], &pictures[0][i - 4], 4) != 0;
        QVERIFY2(changes > 1000, qPrintable(QString("%1 colour changes").arg(changes)));
        for (int c = 1; c < 3; ++c)
            QVERIFY2(pictures[c] == pictures[0], qPrintable(QString("%1 threads differ").arg(counts[c])));
    }
};

QTEST_GUILESS_MAIN(TestBrushKestra)
#include "test_brush_kestra.moc"
