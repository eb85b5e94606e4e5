/*
 * Tests KestraRenderKernels::RenderPass, which moves the points held in a RandomPointSampler by
 * the summed pull of the fields in a KestraFields set and can deposit each moved point into an
 * ImageOneFrameFloat accumulation buffer, nearest or bilinear, optionally wrapped into the drawing
 * box. The helpers write and read points in the sampler's layout of groups of four, x lanes then y
 * lanes. Hand-built cases check single pulls, wave weights and deposits at the edges. The
 * Reference struct restates the pass one point at a time, and random scenes must match it bit for
 * bit. The same scene must also give identical results on every thread count.
 */
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/image/image_one_frame_float.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/kestra_render_kernels.h"
#include "halvane/lightfield/random_point_sampler.h"
#include "support/light_field_fixture.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <omp.h>
#include <random>
#include <vector>

namespace
{
using Ids = KestraFieldsParameterIds;
using BrushIds = KestraBrushParameterIds;

// Sets the three brush values the wave weight reads; in Reference type 1 weights the squared
// distance, 2 to 4 weight by axis, and any other type uses the plain squared distance.
void set_wave(KestraFields& s, int type, float length, float amplitude)
{
    s.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->SetValue(type);
    s.mpBrushParameters->GetFloat(BrushIds::WAVE_LENGTH)->SetValue(length);
    s.mpBrushParameters->GetFloat(BrushIds::WAVE_AMPLITUDE)->SetValue(amplitude);
}

// Puts the points into the first groups in use (x then y per group of four); the rest stay put.
void set_points(RandomPointSampler& s, std::vector<std::pair<float, float>> const& points)
{
    // The count is rounded up to whole groups, so 5 points give 8; the three extra lanes are not
    // written here.
    s.SetCount(int((points.size() + 3) / 4 * 4));
    for (size_t i = 0; i < points.size(); ++i) {
        // Group i / 4 spans eight floats, four x lanes then four y lanes: point 5 has its x at
        // index 9 and its y at index 13.
        s.mpPoints[8 * (i / 4) + i % 4] = points[i].first;
        s.mpPoints[8 * (i / 4) + 4 + i % 4] = points[i].second;
    }
}

std::pair<float, float> point(RandomPointSampler const& s, size_t i)
{
    // Uses the same indexing as set_points, so it reads back what was stored for index i, after
    // any pass has moved it.
    return {s.mpPoints[8 * (i / 4) + i % 4], s.mpPoints[8 * (i / 4) + 4 + i % 4]};
}

std::vector<float> cells(ImageOneFrameFloat const& image)
{
    // Copies stride × rows cells, so padding past the image width and height is compared too;
    // bilinear deposits can land there.
    return std::vector<float>(image.mAccumulation.get(),
                              image.mAccumulation.get() + size_t(image.mStride) * size_t(image.mRows));
}

// The pass written out plainly, one point at a time: the move with the wave weight through fmod,
// the wrap by repeated steps of the box size, and the deposits.
struct Reference
{
    // Move sums every field's pull, each measured from the point's position before the pass.
    std::vector<FieldValues> fields;
    // Values 1 to 4 pick a weighted distance in Move; any other value falls to the plain squared
    // distance.
    int wave = 0;
    // factor scales the distance fed to Weight, amplitude sets how far the weight swings around 1,
    // and step scales the summed pull before it is added to the position.
    float factor = 0, amplitude = 0, step = 1;

    float Weight(float u) const
    {
        // With a non-negative factor, u is at least 0.5, so t lies in [0, 2) and the weight
        // repeats every 2 units of u.
        const float t = std::fmod(u, 2.0f);
        // Two parabola pieces that meet at 0.25 when t is 0, 1 or 2: g peaks at 0.5 when t = 0.5
        // and falls to 0 when t = 1.5.
        const float g = t < 1.0f ? t * (1.0f - t) + 0.25f : t * (t - 3.0f) + 2.25f;
        // Maps g in [0, 0.5] onto [1 − A, 1 + A]: with A = 0.125, u = 0.5 gives 1.125 (crest) and
        // u = 1.5 gives 0.875 (trough). The grouping stays as written because matchesThePlainPass
        // compares bits.
        return (g * (4.0f * amplitude) - amplitude) + 1.0f;
    }

    void Move(float& x, float& y) const
    {
        // The sums are applied once at the end, so the order of the fields only changes rounding,
        // not which fields pull.
        float sx = 0.0f, sy = 0.0f;
        for (FieldValues const& f : fields) {
            const float dx = f.x - x, dy = f.y - y;
            float d;
            switch (wave) {
            case 1:
                // The squared distance is both the base and the wave input, so a field where
                // factor · d = 1 sits in the trough.
                d = (dx * dx + dy * dy) * Weight(factor * (dx * dx + dy * dy) + 0.5f);
                break;
            case 2:
                // Each axis is weighted by its own wave; a field straight along x has dy = 0, so
                // only the dx² term counts.
                d = dy * dy * Weight(factor * std::fabs(dy) + 0.5f) +
                    dx * dx * Weight(factor * std::fabs(dx) + 0.5f);
                break;
            case 3:
                // Only |dx| drives the wave, so a field straight below (dx = 0) keeps crest
                // weight, as the "vertical across" row checks.
                d = (dx * dx + dy * dy) * Weight(factor * std::fabs(dx) + 0.5f);
                break;
            case 4:
                // The mirror of case 3, with the wave driven by |dy|.
                d = (dx * dx + dy * dy) * Weight(factor * std::fabs(dy) + 0.5f);
                break;
            default:
                d = dx * dx + dy * dy;
            }
            // A field pulls only when d is strictly greater than its length and d + z is not
            // exactly zero. With length 0, a point on the field has d = 0 and is not pulled.
            if (d > f.length && d + f.z != 0.0f) {
                // The pull goes as direction over weighted distance: a field at (10, 0) with mass
                // 100 and depth 0, seen from the origin, gives d = 100, k = 1 and a move of 10; a
                // depth of 100 halves it to 5.
                const float k = f.mass / (d + f.z);
                sx = sx + dx * k;
                sy = sy + dy * k;
            }
        }
        // A step of 0.5 halves each move; a negative mass makes k negative and pushes the point
        // away.
        x = sx * step + x;
        y = sy * step + y;
    }

    // Shifts v by whole box sizes until it lies in [lo, hi]. NaN fails both loop tests, comes back
    // unchanged with true, and is then rejected by the bounds test in Deposit.
    static bool Wrap(float& v, float lo, float hi, float size)
    {
        for (int n = 0; v > hi; ++n) {
            // The step limit makes infinities and very distant values return false, so they
            // deposit nothing and the loop cannot run forever.
            if (n > 100000)
                return false;
            v -= size;
        }
        for (int n = 0; v < lo; ++n) {
            if (n > 100000)
                return false;
            v += size;
        }
        // Example: box 0..39 and v = −1e−6; adding 40 rounds to exactly 40.0f, which is hi + 1, so
        // v becomes lo = 0.
        if (v == hi + 1.0f) // rounded onto the far edge, which is the near one
            v = lo;
        return true;
    }

    void Deposit(float x, float y, int variant, ImageOneFrameFloat const& image,
                 std::vector<float>& acc) const
    {
        // Only these copies are wrapped; the positions kept in the caller's array stay unwrapped.
        if (variant & kTiling) {
            BoundingBox<int> const& b = image.mDrawingBox;
            if (!Wrap(x, float(b.x0), float(b.x1), float(image.mDrawingBoxWidth)) ||
                !Wrap(y, float(b.y0), float(b.y1), float(image.mDrawingBoxHeight)))
                return;
        }
        const int stride = image.mStride;
        if (variant & kBilinear) {
            // Bilinear also writes the cell to the right and the cell below, so its bounds come
            // from the buffer's stride and rows less one, not from the image width and height.
            if (!(x >= 0.0f && y >= 0.0f && x < float(stride - 1) && y < float(image.mRows - 1)))
                return;
            // Truncation equals floor here because negative positions were rejected above.
            const int ix = int(x), iy = int(y);
            const float fx = x - float(ix), fy = y - float(iy);
            const size_t i = size_t(ix + iy * stride);
            // The four weights sum to 1: at x = 20.75, y = 10.5 they are 0.125, 0.375, 0.125 and
            // 0.375.
            acc[i] += (1.0f - fx) * (1.0f - fy);
            acc[i + 1] += fx * (1.0f - fy);
            acc[i + size_t(stride)] += (1.0f - fx) * fy;
            acc[i + size_t(stride) + 1] += fx * fy;
        } else {
            // Nearest deposits stay inside mWidth × mHeight, which can be smaller than the buffer
            // when rendering at a reduced size.
            if (!(x >= 0.0f && y >= 0.0f && x < float(image.mWidth) && y < float(image.mHeight)))
                return;
            acc[size_t(int(x) + int(y) * stride)] += 1.0f;
        }
    }
};

// A scene of n random fields over a w x h canvas, with every kind of value a file may hold.
void random_scene(std::mt19937& rng, int n, int w, int h, std::vector<FieldValues>& out)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    out.clear();
    for (int i = 0; i < n; ++i) {
        FieldValues f;
        // Positions reach half a canvas beyond each side, so some fields pull from outside the
        // image.
        f.x = (u(rng) * 2.0f - 0.5f) * float(w);
        f.y = (u(rng) * 2.0f - 0.5f) * float(h);
        // About a quarter of the masses are negative, with magnitudes from 10 to 3010.
        f.mass = (u(rng) < 0.25f ? -1.0f : 1.0f) * (10.0f + u(rng) * 3000.0f);
        // Depths run from −120 to 280, so d + z can come near zero; lengths up to 60 make fields
        // ignore close points.
        f.z = (u(rng) - 0.3f) * 400.0f;
        f.length = u(rng) * 60.0f;
        out.push_back(f);
    }
}
} // namespace

// Each slot with a matching _data slot runs once per row added there.
class TestKestraRenderKernels : public QObject
{
    Q_OBJECT
private slots:
    // One point at (0, 0) and fields given by hand. L = 0 puts every wave at its crest, W = 1 + A;
    // the trough rows place the field where F·d = 1, so W = 1 - A.
    void attraction_data()
    {
        QTest::addColumn<int>("wave");
        QTest::addColumn<float>("length");
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<float>("step");
        QTest::addColumn<QVector<float>>("fields"); // x, y, mass, depth, length per field
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        // A mass of 100 at distance 10: d = 100 and k = 1, so x moves by the full dx of 10.
        QTest::newRow("one field") << 0 << 0.0f << 0.0f << 1.0f << QVector<float>{10, 0, 100, 0, 0} << 10.0f
                                   << 0.0f;
        QTest::newRow("step scale") << 0 << 0.0f << 0.0f << 0.5f << QVector<float>{10, 0, 100, 0, 0} << 5.0f
                                    << 0.0f;
        QTest::newRow("negative mass pushes")
            << 0 << 0.0f << 0.0f << 1.0f << QVector<float>{10, 0, -100, 0, 0} << -10.0f << 0.0f;
        // With depth 100, k = 100 / 200, so x = 5.
        QTest::newRow("depth") << 0 << 0.0f << 0.0f << 1.0f << QVector<float>{10, 0, 100, 100, 0} << 5.0f
                               << 0.0f;
        // The second field at (0, −20) with mass 400 gives d = 400 and k = 1, so y moves by −20;
        // the two pulls add.
        QTest::newRow("two fields add")
            << 0 << 0.0f << 0.0f << 1.0f << QVector<float>{10, 0, 100, 0, 0, 0, -20, 400, 0, 0} << 10.0f
            << -20.0f;
        // A length of 100 equals d = 100, and the test is strictly greater, so nothing pulls.
        QTest::newRow("at the length")
            << 0 << 0.0f << 0.0f << 1.0f << QVector<float>{10, 0, 100, 0, 100} << 0.0f << 0.0f;
        QTest::newRow("on the field")
            << 0 << 0.0f << 0.0f << 1.0f << QVector<float>{0, 0, 100, 0, 0} << 0.0f << 0.0f;
        // Length 0 makes the factor 0, so the wave input is 0.5 and W = 1.125. That gives d =
        // 112.5 and x = 10 · 100 / 112.5 for every wave type.
        for (int wave = 1; wave <= 4; ++wave)
            QTest::addRow("wave %d crest", wave)
                << wave << 0.0f << 0.125f << 1.0f << QVector<float>{10, 0, 100, 0, 0}
                << 10.0f * (100.0f / 112.5f) << 0.0f;
        QTest::newRow("amplitude 0") << 1 << 0.0f << 0.0f << 1.0f << QVector<float>{10, 0, 100, 0, 0} << 10.0f
                                     << 0.0f;
        // These are the factors for length 0.2 at scale 1, matching the formula Reference uses in
        // matchesThePlainPass.
        const float lineFactor = 0.2f * 0.318f;       // SQUARE, VERTICAL, HORIZONTAL at scale 1
        const float circleFactor = 0.2f * 0.0003816f; // CIRCLE1: on the squared distance
        const float trough = 1.0f - 0.125f;
        // At this distance the factor times the distance is 1, so the wave input is 1.5 and the
        // weight is in its trough.
        const float dLine = 1.0f / lineFactor;
        const float dCircle = std::sqrt(1.0f / circleFactor);
        // dy = 0 adds nothing and dx² is weighted 0.875, so x = dLine · 100 / (dLine² · 0.875),
        // which is 100 / (dLine · 0.875).
        QTest::newRow("square trough") << 2 << 0.2f << 0.125f << 1.0f << QVector<float>{dLine, 0, 100, 0, 0}
                                       << 100.0f / (dLine * trough) << 0.0f;
        QTest::newRow("vertical trough") << 3 << 0.2f << 0.125f << 1.0f << QVector<float>{dLine, 0, 100, 0, 0}
                                         << 100.0f / (dLine * trough) << 0.0f;
        QTest::newRow("horizontal trough")
            << 4 << 0.2f << 0.125f << 1.0f << QVector<float>{0, dLine, 100, 0, 0} << 0.0f
            << 100.0f / (dLine * trough);
        // A vertical wave runs along x: a field straight below sits at the crest.
        QTest::newRow("vertical across") << 3 << 0.2f << 0.125f << 1.0f << QVector<float>{0, dLine, 100, 0, 0}
                                         << 0.0f << 100.0f / (dLine * 1.125f);
        // The circle wave takes the squared distance as its input, so its trough lies at the
        // square root of 1 / circleFactor.
        QTest::newRow("circle trough") << 1 << 0.2f << 0.125f << 1.0f << QVector<float>{dCircle, 0, 100, 0, 0}
                                       << 100.0f / (dCircle * trough) << 0.0f;
        // Depth -D: the old division by zero sent the point to infinity; the field now leaves it.
        QTest::newRow("zero denominator")
            << 0 << 0.0f << 0.0f << 1.0f << QVector<float>{10, 0, 100, -100, 0, 0, -20, 400, 0, 0} << 0.0f
            << -20.0f;
    }
    void attraction()
    {
        QFETCH(int, wave);
        QFETCH(float, length);
        QFETCH(float, amplitude);
        QFETCH(float, step);
        QFETCH(QVector<float>, fields);
        KestraFields set;
        std::vector<FieldValues> values;
        // Takes five values per field; a trailing partial group is ignored.
        for (int i = 0; i + 4 < fields.size(); i += 5)
            values.push_back({fields[i], fields[i + 1], fields[i + 2], fields[i + 3], fields[i + 4]});
        set_fields(set, values);
        set_wave(set, wave, length, amplitude);
        RandomPointSampler sampler;
        // Four copies fill one whole group, so every lane of the pass is checked against the same
        // answer.
        set_points(sampler, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}});
        ImageOneFrameFloat image(16, 16, nullptr);
        KestraRenderKernels kernels;
        kernels.RenderPass<false, false, false>(set, step, sampler, image);
        for (size_t i = 0; i < 4; ++i) {
            QTEST(point(sampler, i).first, "x");
            QTEST(point(sampler, i).second, "y");
        }
    }

    void onlyActiveFieldsInDisplayOrderPull()
    {
        KestraFields set;
        set_fields(set, {{10, 0, 100, 0, 0}});
        // A strong field in an inactive slot, and the active one shown from slot 5.
        KestraField& idle = set.mFields[1];
        // The mass is large enough that any pull from this slot would throw the point far off.
        idle.mpParameters->GetFloat(Ids::FIELD_MASS)->SetValue(1e9f);
        set.SwapFields(0, 0);
        set.mOrder[0] = 5;
        set.mOrder[5] = 0;
        set_fields(set, {{0, 30, 900, 0, 0}});
        RandomPointSampler sampler;
        set_points(sampler, {{0, 0}});
        ImageOneFrameFloat image(8, 8, nullptr);
        KestraRenderKernels kernels;
        kernels.RenderPass<false, false, false>(set, 1.0f, sampler, image);
        // Only the field at (0, 30) with mass 900 pulls: d = 900, k = 1 and dy = 30. Any
        // contribution from the slot-1 mass or from (10, 0) would change x or y.
        QCOMPARE(point(sampler, 0), std::make_pair(0.0f, 30.0f));
    }

    void noFieldsDepositWhereThePointsStand()
    {
        KestraFields set;
        set_fields(set, {});
        RandomPointSampler sampler;
        // Two points share (1.5, 2.5), so cell (1, 2) collects 2; (7.9, 4.9) truncates to the last
        // cell, (7, 4).
        set_points(sampler, {{1.5f, 2.5f}, {3.0f, 0.0f}, {1.5f, 2.5f}, {7.9f, 4.9f}});
        ImageOneFrameFloat image(8, 5, nullptr);
        KestraRenderKernels kernels;
        kernels.RenderPass<true, false, false>(set, 1.0f, sampler, image);
        QCOMPARE(point(sampler, 3), std::make_pair(7.9f, 4.9f));
        QCOMPARE(image.Cell(1, 2), 2.0f);
        QCOMPARE(image.Cell(3, 0), 1.0f);
        QCOMPARE(image.Cell(7, 4), 1.0f);
    }

    // Points that no field moves, deposited into a 20 x 10 image: the cells each variant fills.
    void depositsAtTheEdges_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QVector<float>>("expected"); // cx, cy, value per touched cell
        const int near = kDeposit, bil = kDeposit | kBilinear;
        QTest::newRow("nearest inside") << near << 19.5f << 9.5f << QVector<float>{19, 9, 1};
        // 20.5 is not below width 20, so the nearest deposit is dropped.
        QTest::newRow("nearest past width") << near << 20.5f << 3.0f << QVector<float>{};
        QTest::newRow("nearest negative") << near << -0.25f << 3.0f << QVector<float>{};
        // Bilinear bounds use the buffer, which reaches past width 20; fx = 0.5 splits the unit
        // between columns 20 and 21.
        QTest::newRow("bilinear past width")
            << bil << 20.5f << 3.0f << QVector<float>{20, 3, 0.5f, 21, 3, 0.5f};
        QTest::newRow("bilinear last cells")
            << bil << 20.75f << 10.5f
            << QVector<float>{20, 10, 0.125f, 21, 10, 0.375f, 20, 11, 0.125f, 21, 11, 0.375f};
        // At x = 21 the x < stride − 1 bound that Deposit applies rejects the point.
        QTest::newRow("bilinear past the buffer") << bil << 21.0f << 3.0f << QVector<float>{};
        QTest::newRow("bilinear negative") << bil << -0.25f << 3.0f << QVector<float>{};
        // −0.25 + 20 = 19.75, which lands in column 19.
        QTest::newRow("tiling negative") << (near | kTiling) << -0.25f << 3.5f << QVector<float>{19, 3, 1};
        // 45.5 − 20 − 20 = 5.5, and −12.5 + 10 + 10 = 7.5.
        QTest::newRow("tiling far") << (near | kTiling) << 45.5f << -12.5f << QVector<float>{5, 7, 1};
        // Both coordinates exceed the box by exactly one and wrap to its near edge, 0.
        QTest::newRow("tiling at the end") << (near | kTiling) << 20.0f << 10.0f << QVector<float>{0, 0, 1};
        // 20000004 is 4 past a multiple of 20. That is far more box steps than Reference's limit
        // allows, so the expected cell is the remainder.
        QTest::newRow("tiling huge") << (near | kTiling) << 20000004.0f << 2.0f << QVector<float>{4, 2, 1};
        QTest::newRow("tiling beyond stepping")
            << (near | kTiling) << 1e30f << -3e37f << QVector<float>{0, 2, 1}; // remainders 0 and -8
        // −0.25 wraps to 19.75: 0.25 goes to column 19 and 0.75 to column 20, outside the box but
        // inside the buffer.
        QTest::newRow("tiling bilinear")
            << (bil | kTiling) << -0.25f << 0.0f << QVector<float>{19, 0, 0.25f, 20, 0, 0.75f};
    }
    void depositsAtTheEdges()
    {
        QFETCH(int, variant);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QVector<float>, expected);
        KestraFields set;
        set_fields(set, {});
        RandomPointSampler sampler;
        set_points(sampler, {{x, y}});
        for (int i = 1; i < 4; ++i) // the rest of the group lies outside every box
            sampler.mpPoints[i] = sampler.mpPoints[4 + i] = std::numeric_limits<float>::quiet_NaN();
        ImageOneFrameFloat image(20, 10, nullptr);
        image.mTiling = true;
        // Box 0..19 by 0..9 covers the whole 20 × 10 image, so tiling shifts by 20 and 10.
        image.SetBoundingBox(0, 0, 19, 9);
        KestraRenderKernels kernels;
        run_pass(kernels, variant, set, 1.0f, sampler, image);
        std::vector<float> want(size_t(image.mStride) * size_t(image.mRows), 0.0f);
        // Each triple sets one expected cell; every other cell must stay 0.
        for (int i = 0; i + 2 < expected.size(); i += 3)
            want[size_t(expected[i] + expected[i + 1] * float(image.mStride))] = expected[i + 2];
        QVERIFY(same_bits(cells(image), want));
        QCOMPARE(point(sampler, 0), std::make_pair(x, y)); // the stored position is never wrapped
    }

    // A point just below the box, stepped up by the box size, rounds onto its far edge x1 + 1 (or
    // y1 + 1); that edge is x0 (y0) again. Boxes 0..39 and 8..39 of a 48 x 48 image.
    void wrapEndsBeforeTheFarEdge_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("lo"); // the box is lo..39 on both axes
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<int>("cx"); // the cell that takes the whole unit of light
        QTest::addColumn<int>("cy");
        const int near = kDeposit | kTiling, bil = kDeposit | kBilinear | kTiling;
        // 1e−6 is under half the float spacing near 40, so adding the box size rounds onto 40.0f
        // exactly: 40 for box 0..39, 32 for box 8..39.
        const float below0 = -1e-6f, below8 = 8.0f - 1e-6f;
        for (int v : {near, bil}) {
            const char* kind = v == near ? "nearest" : "bilinear";
            QTest::addRow("%s x -1e-6, box 0..39", kind) << v << 0 << below0 << 5.0f << 0 << 5;
            QTest::addRow("%s y -1e-6, box 0..39", kind) << v << 0 << 5.0f << below0 << 5 << 0;
            QTest::addRow("%s both -1e-6, box 0..39", kind) << v << 0 << below0 << below0 << 0 << 0;
            QTest::addRow("%s x 8 - 1e-6, box 8..39", kind) << v << 8 << below8 << 20.0f << 8 << 20;
            QTest::addRow("%s y 8 - 1e-6, box 8..39", kind) << v << 8 << 20.0f << below8 << 20 << 8;
            // 40 exceeds 39 and steps back by the box size of 32 to exactly 8.
            QTest::addRow("%s x exactly 40, box 8..39", kind) << v << 8 << 40.0f << 20.0f << 8 << 20;
            QTest::addRow("%s y exactly 40, box 8..39", kind) << v << 8 << 20.0f << 40.0f << 20 << 8;
        }
    }
    void wrapEndsBeforeTheFarEdge()
    {
        QFETCH(int, variant);
        QFETCH(int, lo);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(int, cx);
        QFETCH(int, cy);
        KestraFields set;
        set_fields(set, {});
        RandomPointSampler sampler;
        set_points(sampler, {{x, y}});
        for (int i = 1; i < 4; ++i)
            sampler.mpPoints[i] = sampler.mpPoints[4 + i] = std::numeric_limits<float>::quiet_NaN();
        // A 40 × 40 image puts the far edge at the image edge; 48 × 48 leaves columns 40..47,
        // where an unwrapped 40 would land.
        ImageOneFrameFloat image(lo == 0 ? 40 : 48, lo == 0 ? 40 : 48, nullptr);
        image.mTiling = true;
        image.SetBoundingBox(lo, lo, 39, 39);
        KestraRenderKernels kernels;
        run_pass(kernels, variant, set, 1.0f, sampler, image);
        std::vector<float> want(size_t(image.mStride) * size_t(image.mRows), 0.0f);
        // Wrapped positions are whole numbers, so even bilinear puts the full unit into one cell.
        want[size_t(cx + cy * image.mStride)] = 1.0f;
        QVERIFY(same_bits(cells(image), want));
    }

    void nearestStaysInTheWorkingSize()
    {
        KestraFields set;
        set_fields(set, {});
        RandomPointSampler sampler;
        set_points(sampler, {{12.0f, 2.0f}, {4.0f, 2.0f}, {4.0f, 7.0f}, {1.0f, 1.0f}});
        ImageOneFrameFloat image(20, 10, nullptr);
        // The buffer stays 20 × 10; only nearest deposits are limited by mWidth and mHeight.
        image.mWidth = 10; // a render at half size inside the full buffer
        image.mHeight = 5;
        KestraRenderKernels kernels;
        kernels.RenderPass<true, false, false>(set, 1.0f, sampler, image);
        // (12, 2) is past width 10 and (4, 7) is past height 5, so both are dropped.
        QCOMPARE(image.Cell(12, 2), 0.0f);
        QCOMPARE(image.Cell(4, 7), 0.0f);
        QCOMPARE(image.Cell(4, 2), 1.0f);
        kernels.RenderPass<true, true, false>(set, 1.0f, sampler, image);
        // (12, 2) has fx = fy = 0, so its whole unit goes into that one cell.
        QCOMPARE(image.Cell(12, 2), 1.0f); // bilinear deposits reach the whole buffer
    }

    void wrapIntoABoxAwayFromTheOrigin()
    {
        KestraFields set;
        set_fields(set, {});
        RandomPointSampler sampler;
        set_points(sampler, {{0.0f, 0.0f}, {33.25f, 17.0f}, {14.0f, 6.0f}, {15.0f, 7.0f}});
        ImageOneFrameFloat image(20, 10, nullptr);
        image.SetBoundingBox(5, 2, 14, 6); // 10 x 5
        KestraRenderKernels kernels;
        // Points shift by 10 on x and 5 on y: (0, 0) goes to (10, 5), (33.25, 17) to (13.25, 2)
        // and (15, 7) to (5, 2). (14, 6) already lies on the box's far corner.
        kernels.RenderPass<true, false, true>(set, 1.0f, sampler, image);
        QCOMPARE(image.Cell(10, 5), 1.0f); // (0, 0)
        QCOMPARE(image.Cell(13, 2), 1.0f); // (33.25, 17)
        QCOMPARE(image.Cell(14, 6), 1.0f);
        QCOMPARE(image.Cell(5, 2), 1.0f); // (15, 7)
    }

    // Positions that are not finite, or too large for steps of the box size, deposit nothing or
    // wrap at once; none of them hangs the pass.
    void nonFinitePointsAreSkipped_data()
    {
        QTest::addColumn<int>("variant");
        // One row for each variant value from kDeposit through 7.
        for (int v = kDeposit; v < 8; ++v)
            QTest::addRow("variant %d", v) << v;
    }
    void nonFinitePointsAreSkipped()
    {
        QFETCH(int, variant);
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        KestraFields set;
        set_fields(set, {});
        RandomPointSampler sampler;
        // With tiling, the finite 1e30 and −3e38 are wrapped into the box and add two deposits to
        // the one from (3.5, 2.5).
        set_points(sampler, {{inf, 1.0f},
                             {1.0f, -inf},
                             {nan, 1.0f},
                             {1.0f, nan},
                             {1e30f, 3.0f},
                             {-3e38f, 3.0f},
                             {3.5f, 2.5f},
                             {-inf, -inf}});
        ImageOneFrameFloat image(20, 10, nullptr);
        image.SetBoundingBox(0, 0, 19, 9);
        KestraRenderKernels kernels;
        run_pass(kernels, variant, set, 1.0f, sampler, image);
        float total = 0.0f;
        for (float c : cells(image))
            total += c;
        QCOMPARE(total, (variant & kTiling) ? 3.0f : 1.0f); // the two huge finite ones wrap
    }

    void fieldsThatBreakThePointsStopItsLight()
    {
        KestraFields set;
        // Masses are clamped by their parameter; positions have no range.
        set_fields(set, {{std::numeric_limits<float>::infinity(), 5, 100, 0, 0}});
        RandomPointSampler sampler;
        set_points(sampler, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
        ImageOneFrameFloat image(20, 10, nullptr);
        image.SetBoundingBox(0, 0, 19, 9);
        KestraRenderKernels kernels;
        // A bilinear and a nearest pass, both tiled, run over the NaN positions, and neither may
        // deposit.
        kernels.RenderPass<true, true, true>(set, 1.0f, sampler, image);
        kernels.RenderPass<true, false, true>(set, 1.0f, sampler, image);
        for (float c : cells(image))
            QCOMPARE(c, 0.0f);
        // Confirms the move itself produced the non-finite value that the deposits then refused.
        QVERIFY(!std::isfinite(point(sampler, 0).first));
    }

    // Random scenes, several passes, every variant and wave type: the points and the buffer equal
    // the plain one-point-at-a-time pass to the last bit.
    void matchesThePlainPass_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("wave");
        QTest::addColumn<int>("fields");
        QTest::addColumn<float>("scale");
        // Field counts cycle with (variant + wave) % 13, and odd wave types use scale 2.5 so the
        // scale handling is exercised.
        for (int variant = kDeposit; variant < 8; ++variant)
            for (int wave = 0; wave <= 4; ++wave)
                QTest::addRow("variant %d wave %d", variant, wave)
                    << variant << wave << (variant + wave) % 13 << (wave % 2 ? 2.5f : 1.0f);
        QTest::newRow("move only") << 3 << 2 << 12 << 1.0f;
        // Wave 7 goes through SetValue; ref.wave reads back what the parameter kept, so Reference
        // follows the stored value.
        QTest::newRow("unknown wave") << 6 << 7 << 5 << 1.0f;
    }
    void matchesThePlainPass()
    {
        QFETCH(int, variant);
        QFETCH(int, wave);
        QFETCH(int, fields);
        QFETCH(float, scale);
        std::mt19937 rng(unsigned(variant * 31 + wave));
        const int w = 96, h = 64;
        Reference ref;
        random_scene(rng, fields, w, h, ref.fields);
        KestraFields set;
        set_fields(set, ref.fields);
        set.mpBrushParameters->GetFloat(BrushIds::WAVE_LENGTH)->SetValue(0.2f);
        set.mpBrushParameters->GetFloat(BrushIds::WAVE_AMPLITUDE)->SetValue(0.15f);
        // Written straight in: the parameter refuses wave types it does not know, files may not.
        set.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->SetValue(wave);
        ref.wave = set.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->GetValue();
        ref.amplitude = 0.15f;
        // Only the integer part of the image scale enters the factor: 2.5 gives 2, so the circle
        // factor is 0.2 · 0.0003816 · 4 and the line factor is 0.2 · 0.318 · 2.
        const float s = std::trunc(scale);
        const float length = 0.2f;
        ref.factor = ref.wave == 1                    ? (length * 0.0003816f) * (s * s)
                     : ref.wave >= 2 && ref.wave <= 4 ? (length * 0.318f) * s
                                                      : length;
        // A step other than 1 makes the multiply in Move part of what must match bit for bit.
        ref.step = 0.75f;

        RandomPointSampler sampler;
        sampler.SetSize(w, h);
        sampler.Fill(w * 0.5f, h * 0.5f);
        // Snapshot of every group, 8 floats each, taken before any pass so Reference starts from
        // the same positions.
        std::vector<float> refPoints(sampler.mpPoints, sampler.mpPoints + size_t(sampler.mGroupCount) * 8);
        ImageOneFrameFloat image(w, h, nullptr);
        image.mScale = scale;
        // Box 3..86 by 2..59 leaves margins on every side, so tiled deposits wrap into a box away
        // from the origin.
        image.SetBoundingBox(3, 2, w - 10, h - 5);
        std::vector<float> refCells(size_t(image.mStride) * size_t(image.mRows), 0.0f);

        // Runs the kernel on one team member; agreement across thread counts is checked in
        // sameOnEveryThreadCount.
        Threads one(1);
        KestraRenderKernels kernels;
        for (int pass = 0; pass < 4; ++pass) {
            // The third pass moves without depositing, so the positions keep advancing while the
            // buffer does not.
            const int v = pass == 2 ? variant & ~kDeposit : variant;
            run_pass(kernels, v, set, ref.step, sampler, image);
            // Reference walks every lane in point order, moving each point and then depositing it.
            for (size_t i = 0; i < refPoints.size() / 2; ++i) {
                float& x = refPoints[8 * (i / 4) + i % 4];
                float& y = refPoints[8 * (i / 4) + 4 + i % 4];
                ref.Move(x, y);
                if (v & kDeposit)
                    ref.Deposit(x, y, v, image, refCells);
            }
        }
        // Compares raw bytes, so positions must agree exactly, NaN patterns included.
        QVERIFY(std::memcmp(refPoints.data(), sampler.mpPoints, refPoints.size() * sizeof(float)) == 0);
        QVERIFY(same_bits(cells(image), refCells));
        float total = 0.0f;
        for (float c : refCells)
            total += c;
        // Guards against a scene where nothing was deposited and the buffer comparison would pass
        // trivially.
        QVERIFY(!(variant & kDeposit) || total > 0.0f);
    }

    // The same scene on 1, 2, 3 and 8 threads gives the same points and the same buffer, bit for bit.
    void sameOnEveryThreadCount_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // The larger canvas has points enough for a pass to be run by a team.
        for (QSize size : {QSize(320, 200), QSize(480, 300)})
            for (int variant :
                 {kDeposit, kDeposit | kBilinear, kDeposit | kTiling, kDeposit | kBilinear | kTiling})
                for (int threads : {1, 2, 3, 8})
                    QTest::addRow("%dx%d, variant %d, %d threads", size.width(), size.height(), variant,
                                  threads)
                        << variant << threads << size.width() << size.height();
    }
    void sameOnEveryThreadCount()
    {
        QFETCH(int, variant);
        QFETCH(int, threads);
        QFETCH(int, w);
        QFETCH(int, h);
        std::mt19937 rng(7u);
        std::vector<FieldValues> values;
        random_scene(rng, 6, w, h, values);
        KestraFields set;
        set_fields(set, values);
        // One field set and wave serve every run, so only the thread count differs.
        set_wave(set, KestraBrushWaveType::CIRCLE1, 0.1f, 0.1f);

        // Each run builds a fresh sampler, image and kernels, so nothing carries over from one
        // thread count to the next.
        auto render = [&](int n, std::vector<float>& points, std::vector<float>& buffer) {
            Threads team(n);
            RandomPointSampler sampler;
            sampler.SetSize(w, h);
            sampler.Fill(w * 0.5f, h * 0.5f);
            ImageOneFrameFloat image(w, h, nullptr);
            image.SetBoundingBox(0, 0, w - 1, h - 1);
            // Twelve passes, every fourth of them moving without depositing.
            KestraRenderKernels kernels;
            // Points gather on the fields' curves over the passes, so bands fill unevenly.
            for (int pass = 0; pass < 12; ++pass)
                run_pass(kernels, pass % 4 == 3 ? variant & ~kDeposit : variant, set, 1.0f, sampler, image);
            points.assign(sampler.mpPoints, sampler.mpPoints + size_t(sampler.mGroupCount) * 8);
            buffer = cells(image);
        };
        std::vector<float> onePoints, oneCells, points, buffer;
        // The one-thread result is the baseline that every other count must match.
        render(1, onePoints, oneCells);
        render(threads, points, buffer);
        QVERIFY(same_bits(points, onePoints));
        QVERIFY(same_bits(buffer, oneCells));
    }
};

// Runs the test class without creating a QApplication.
QTEST_APPLESS_MAIN(TestKestraRenderKernels)
#include "test_kestra_render_kernels.moc"
