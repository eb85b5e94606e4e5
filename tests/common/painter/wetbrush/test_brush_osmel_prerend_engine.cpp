/*
 * Checks the portable and SIMD prerendering engines against worked values and against each other.
 * Each test initialises an engine and renders the brush shape with RenderShape before any dab call
 * that scales by it. It then inspects the raw float planes that the getters expose. Texture tests
 * write pictures into a temporary folder that lasts as long as the test object, and load them
 * through LoadTexture or InitFrom. The random generator is reseeded so that airbrush texture
 * offsets can be replayed exactly.
 */
#include "common/painter/base/random.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_cpp.h"
#include "common/painter/wetbrush/brush_osmel_prerend_engine_simd_mp.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {
using P = BrushOsmelPrerendEngine;

// Reads one cell by its offset from the dab centre, so negative dx and dy are valid; P::Index
// gives the same mapping for the shape, dab and amount planes alike.
float at(float const* plane, int dx, int dy)
{
    return plane[P::Index(dx, dy)];
}

// Builds a w by h ARGB picture pixel by pixel from a captureless callback and saves it as PNG
// under dir.
QString write_picture(QString const& dir, QString const& name, int w, int h, QRgb (*pixel)(int, int))
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, pixel(x, y));
    QString const path = dir + "/" + name;
    image.save(path, "PNG");
    return path;
}
} // namespace

// Each slot is a Qt test, and slots ending in _data supply the rows that the same-named slot
// fetches; mDir is removed only when the test object is destroyed, so pictures outlive the slot
// that wrote them.
class TestBrushOsmelPrerendEngine : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void shapeValues_data()
    {
        QTest::addColumn<float>("radius");
        QTest::addColumn<float>("hardness");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<float>("expected");
        // With radius 10 and hardness 1 the centre is full, the rim at distance 10 is empty and
        // distance 5 is exactly half; (8, 7) lies past the rim at about 10.6, and (-3, 4), also at
        // distance 5, checks that negative and swapped offsets read the same as (0, 5).
        QTest::newRow("centre plateau") << 10.0f << 1.0f << 0 << 0 << 1.0f;
        QTest::newRow("rim") << 10.0f << 1.0f << 10 << 0 << 0.0f;
        QTest::newRow("half way") << 10.0f << 1.0f << 0 << 5 << 0.5f;
        QTest::newRow("outside") << 10.0f << 1.0f << 8 << 7 << 0.0f;
        QTest::newRow("octant mirror") << 10.0f << 1.0f << -3 << 4 << 0.5f;
        // g = 0.5 * 0.125: a tiny radius never reaches its plateau.
        QTest::newRow("tiny centre") << 0.5f << 3.0f << 0 << 0 << 0.0625f * 0.0625f * (3.0f - 2.0f * 0.0625f);
        // The centre row above expects t²(3 − 2t) with t = 0.0625, about 0.0112, and the cell next
        // to the centre, straight or diagonal, gets nothing.
        QTest::newRow("tiny neighbour") << 0.5f << 3.0f << 1 << 0 << 0.0f;
        QTest::newRow("tiny diagonal") << 0.5f << 3.0f << -1 << 1 << 0.0f;
    }
    void shapeValues()
    {
        QFETCH(float, radius);
        QFETCH(float, hardness);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(float, expected);
        // Both engines must give the same value for every row, so the loop builds each in turn
        // behind the common base pointer.
        for (int simd = 0; simd < 2; ++simd) {
            std::unique_ptr<P> e;
            if (simd)
                e = std::make_unique<BrushOsmelPrerendEngineSimdMP>();
            else
                e = std::make_unique<BrushOsmelPrerendEngineCPP>();
            QVERIFY(e->Init());
            e->RenderShape(radius, hardness);
            QCOMPARE(at(e->GetShapePlane(), dx, dy), expected);
        }
    }

    void texturedDabStrength_data()
    {
        QTest::addColumn<float>("strength");
        QTest::newRow("0") << 0.0f;
        QTest::newRow("4") << 4.0f;
    }
    void texturedDabStrength()
    {
        QFETCH(float, strength);
        BrushOsmelPrerendEngineCPP e;
        QVERIFY(e.Init());
        // With a texture of all ones the textured dab reduces to strength times shape, so the
        // expected value follows from the shape plane alone.
        std::fill(e.GetTexturePlane(), e.GetTexturePlane() + P::kPlaneCells, 1.0f);
        e.RenderShape(10.0f, 1.0f);
        e.RenderTexturedDab(10.0f, strength, 7);
        // The loop covers radius 10 plus one cell on each side, so the empty ring just outside the
        // rim is checked too; with strength 4 the inner cells clamp to 1, and with strength 0
        // every cell is 0.
        for (int dy = -11; dy <= 11; ++dy)
            for (int dx = -11; dx <= 11; ++dx)
                QCOMPARE(at(e.GetDabPlane(), dx, dy), std::min(strength * at(e.GetShapePlane(), dx, dy), 1.0f));
        // The SIMD dab is not clamped.
        BrushOsmelPrerendEngineSimdMP s;
        QVERIFY(s.Init());
        std::fill(s.GetTexturePlane(), s.GetTexturePlane() + P::kPlaneCells, 1.0f);
        s.RenderShape(10.0f, 1.0f);
        s.RenderTexturedDab(10.0f, strength, 7);
        // At the centre the shape is 1, so the unclamped SIMD value equals the strength itself, 4
        // in the second row.
        QCOMPARE(at(s.GetAmountPlane(), 0, 0), strength);
    }

    // The SIMD set stamps with the amount plane, so its plain dab lands there: the portable
    // dab's values over the same square, whatever the plane held.
    void simdPlainDab_data()
    {
        QTest::addColumn<float>("radius");
        QTest::addColumn<float>("hardness");
        QTest::addColumn<float>("strength");
        QTest::addColumn<float>("held");
        // held is what the amount plane contains before the dab; values above 1, below 0 and NaN
        // show that each cell in the square is overwritten rather than blended.
        QTest::newRow("radius 6, strength 1") << 6.0f << 1.5f << 1.0f << 0.7f;
        QTest::newRow("radius 9.5, strength 0.3") << 9.5f << 2.0f << 0.3f << 5.0f;
        QTest::newRow("strength 3 clamped") << 4.0f << 1.0f << 3.0f << -1.0f;
        QTest::newRow("strength 0") << 7.0f << 1.5f << 0.0f << 0.5f;
        QTest::newRow("below one cell") << 0.5f << 3.0f << 1.0f << NAN;
    }
    void simdPlainDab()
    {
        QFETCH(float, radius);
        QFETCH(float, hardness);
        QFETCH(float, strength);
        QFETCH(float, held);
        BrushOsmelPrerendEngineCPP c;
        QVERIFY(c.Init());
        BrushOsmelPrerendEngineSimdMP s;
        QVERIFY(s.Init());
        std::fill(s.GetAmountPlane(), s.GetAmountPlane() + P::kPlaneCells, held);
        c.RenderShape(radius, hardness);
        s.RenderShape(radius, hardness);
        c.RenderPlainDab(radius, strength);
        s.RenderPlainDab(radius, strength);
        // n bounds the square the dab covers: radius 9.5 gives n = 10 and radius 0.5 gives n = 1,
        // so the loop spans 2n + 1 cells per side.
        int const n = int(radius + 1.0f);
        for (int dy = -n; dy <= n; ++dy)
            for (int dx = -n; dx <= n; ++dx) {
                float const v = at(s.GetAmountPlane(), dx, dy);
                QCOMPARE(v, at(c.GetDabPlane(), dx, dy));
                // Besides matching the portable dab, each cell is shape times strength clamped at
                // 1, so the strength-3 row reads 1 wherever the shape is at least one third.
                QCOMPARE(v, std::min(at(s.GetShapePlane(), dx, dy) * strength, 1.0f));
            }
        QCOMPARE(at(s.GetAmountPlane(), n + 1, 0), held); // no further than the square
    }

    // The airbrush takes the texture from a new place for every dab; watercolour keeps the
    // stroke's offsets.
    void textureOffsetsPerTool()
    {
        BrushOsmelPrerendEngineCPP e;
        QVERIFY(e.Init());
        float* t = e.GetTexturePlane();
        // The ramp repeats every 997 texels, so the texel a dab reads can be told apart from its
        // neighbours.
        for (int i = 0; i < P::kTextureSide * P::kTextureSide; ++i)
            t[i] = float(i % 997) / 997.0f;
        e.RenderShape(20.0f, 1.0f);
        e.mOffsetX = 7;
        e.mOffsetY = -3;
        auto dab = [&](int tool) {
            e.RenderTexturedDab(20.0f, 1.0f, tool);
            return std::vector<float>(e.GetDabPlane(), e.GetDabPlane() + P::kPlaneCells);
        };
        srand15(5);
        // Tool 7 gives identical dabs twice, and its centre reads the texel at row 256 + mOffsetY
        // and column 256 + mOffsetX, so offsets (7, -3) pick row 253, column 263.
        auto const w1 = dab(7);
        auto const w2 = dab(7);
        QVERIFY(w1 == w2);
        QCOMPARE(at(w1.data(), 0, 0), t[(256 - 3) * 512 + 256 + 7] * at(e.GetShapePlane(), 0, 0));
        auto const a1 = dab(13);
        auto const a2 = dab(13);
        // Tool 13 gives two different dabs in a row, yet mOffsetX and mOffsetY keep their values,
        // so its per-dab offsets do not overwrite the stroke's.
        QVERIFY(a1 != a2);
        QCOMPARE(e.mOffsetX, 7);
        QCOMPARE(e.mOffsetY, -3);
        // The first airbrush dab used the next two draws: column first, then row.
        srand15(5);
        // Reseeding with 5 replays the generator; since its first two draws match a1, the
        // watercolour dabs before it drew nothing.
        int const col = int(double(rand15()) * 0.0030517578 - 50.0);
        int const row = int(double(rand15()) * 0.0030517578 - 50.0);
        QCOMPARE(at(a1.data(), 0, 0), t[(256 + row) * 512 + 256 + col] * at(e.GetShapePlane(), 0, 0));
    }

    void loadTextureValues()
    {
        QVERIFY(mDir.isValid());
        // 512 x 512 so scaling keeps every pixel.
        QString const path = write_picture(mDir.path(), "t.png", 512, 512, [](int x, int y) {
            return qRgba(x % 256, y % 256, (x + y) % 256, 200);
        });
        BrushOsmelPrerendEngineCPP e;
        QVERIFY(e.Init());
        e.LoadTexture(path);
        // The samples include two corners and points on either side of the 256 wrap of the red and
        // green ramps.
        for (auto [x, y] : {std::pair{0, 0}, {100, 30}, {511, 511}, {255, 3}}) {
            int const r = x % 256, g = y % 256, b = (x + y) % 256;
            // Grey weights red, green and blue by 11, 16 and 5, which sum to 32, so the shift by 5
            // divides by their total; pixel (100, 30) gives (1100 + 480 + 650) >> 5 = 69.
            int const gray = (11 * r + 16 * g + 5 * b) >> 5;
            // The premultiplied pixel read back is what the texture is made of.
            QImage const back = QImage(path).convertToFormat(QImage::Format_ARGB32);
            QRgb const p = back.pixel(x, y);
            // The expected value uses the grey of the pixel as decoded from the file, not the one
            // computed from the formula above.
            int const gray2 = (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) >> 5;
            Q_UNUSED(gray);
            QCOMPARE(e.GetTexturePlane()[y * 512 + x], float(qAlpha(p) * gray2) * 0.000015378702f);
        }
    }

    // A picture with alpha that must be scaled: its colour counts once, not multiplied by alpha
    // again, everywhere in the texture.
    void loadTextureScaledWithAlpha_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour");
        // The rows cover upscaling from tiny pictures, downscaling from a picture larger than 512
        // in both directions, and an opaque control where alpha plays no part.
        QTest::newRow("8x8 half grey") << QSize(8, 8) << QColor(128, 128, 128, 128);
        QTest::newRow("3x5 faint colour") << QSize(3, 5) << QColor(240, 30, 90, 40);
        QTest::newRow("700x600 colour") << QSize(700, 600) << QColor(20, 200, 120, 210);
        QTest::newRow("8x8 opaque") << QSize(8, 8) << QColor(200, 100, 50, 255);
    }
    void loadTextureScaledWithAlpha()
    {
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(colour);
        QString const path = mDir.filePath("scaled.png");
        QVERIFY(picture.save(path, "PNG"));
        BrushOsmelPrerendEngineCPP e;
        QVERIFY(e.Init());
        e.LoadTexture(path);
        int const gray = (11 * colour.red() + 16 * colour.green() + 5 * colour.blue()) >> 5;
        // For the half-grey row, grey is (11 + 16 + 5) * 128 >> 5 = 128, so the expected texel is
        // 128 * 128 units.
        float const expected = float(colour.alpha() * gray) * 0.000015378702f;
        // One unit of grey or alpha either way for the scaling's rounding.
        float const tolerance = float(colour.alpha() + gray + 1) * 0.000015378702f;
        float const* t = e.GetTexturePlane();
        // Every texel is checked, because the fill is uniform and any spot where alpha was applied
        // twice would fall far outside the tolerance.
        for (int i = 0; i < 512 * 512; ++i)
            if (std::fabs(t[i] - expected) > tolerance)
                QFAIL(qPrintable(QString("texel %1: %2, not %3").arg(i).arg(t[i]).arg(expected)));
    }

    // A damaged or unreadable picture throws and leaves the texture as it was.
    void loadTextureDamaged_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("missing") << 0;
        QTest::newRow("truncated") << 1;
        QTest::newRow("bit flipped header") << 2;
        QTest::newRow("oversized dimensions") << 3;
        QTest::newRow("folder") << 4;
    }
    void loadTextureDamaged()
    {
        QFETCH(int, damage);
        QString const good = write_picture(mDir.path(), "good.png", 64, 64, [](int x, int y) {
            return qRgba(x * 4, y * 4, 9, 255);
        });
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        QString path = mDir.path() + "/bad.png";
        // Each case either names a path that cannot be read as a picture or rewrites the good
        // file's bytes: a third of the file, one bit of the PNG signature's second byte, or the
        // IHDR width and height, which start 16 bytes in, after the 8-byte signature and the
        // chunk's length and type.
        switch (damage) {
        case 0: path = mDir.path() + "/none.png"; break;
        case 1: bytes.truncate(bytes.size() / 3); break;
        case 2: bytes[1] = char(bytes[1] ^ 0x40); break;
        case 3: {
            // IHDR width and height of 100000: the header is believed, the picture refused.
            QByteArray const big = QByteArray::fromHex("000186a0000186a0");
            bytes.replace(16, 8, big);
            break;
        }
        case 4: path = mDir.path(); break;
        }
        // Only the byte-damaging cases write bad.png; the missing and folder cases point at a file
        // that does not exist or at the temporary folder itself.
        if (damage >= 1 && damage <= 3) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        BrushOsmelPrerendEngineCPP e;
        QVERIFY(e.Init());
        // The texture after Init is copied so that the check below can prove a failed load writes
        // no texel.
        std::vector<float> const before(e.GetTexturePlane(), e.GetTexturePlane() + 512 * 512);
        QVERIFY_EXCEPTION_THROWN(e.LoadTexture(path), std::runtime_error);
        QVERIFY(std::equal(before.begin(), before.end(), e.GetTexturePlane()));
    }

    void clearDabBuffers()
    {
        BrushOsmelPrerendEngineCPP c;
        QVERIFY(c.Init());
        // Every plane the portable engine has, the spare one included, starts at 0.5, so a cleared
        // plane is told apart from one never written.
        for (float* p : {c.GetAmountPlane(), c.GetWaterPlane(), c.GetDabPlane(), c.GetSparePlane()})
            std::fill(p, p + P::kPlaneCells, 0.5f);
        c.RenderShape(5.0f, 1.0f);
        c.ClearDabBuffers();
        for (float* p : {c.GetAmountPlane(), c.GetWaterPlane(), c.GetDabPlane()})
            QVERIFY(std::all_of(p, p + P::kPlaneCells, [](float v) { return v == 0.0f; }));
        // Spare and shape planes survive the clear: the centre of the radius-5, hardness-1 shape
        // stays 1.
        QCOMPARE(c.GetSparePlane()[1000], 0.5f);
        QCOMPARE(at(c.GetShapePlane(), 0, 0), 1.0f);

        BrushOsmelPrerendEngineSimdMP s;
        QVERIFY(s.Init());
        // The SIMD engine has no water or dab plane, so only its amount plane can be cleared.
        QVERIFY(!s.GetWaterPlane());
        QVERIFY(!s.GetDabPlane());
        std::fill(s.GetAmountPlane(), s.GetAmountPlane() + P::kPlaneCells, 0.5f);
        std::fill(s.GetSparePlane(), s.GetSparePlane() + P::kPlaneCells, 0.5f);
        s.ClearDabBuffers();
        QVERIFY(std::all_of(s.GetAmountPlane(), s.GetAmountPlane() + P::kPlaneCells, [](float v) { return v == 0.0f; }));
        QCOMPARE(s.GetSparePlane()[1000], 0.5f);
    }

    // Each picture is tiled with its own size: a mask smaller than the texture is not read
    // past its end.
    void simdInitOwnSizes()
    {
        QString const tex = write_picture(mDir.path(), "tex.png", 200, 120, [](int x, int y) {
            return qRgba((x * 7 + y) % 256, 0, 0, 255);
        });
        QString const mask = write_picture(mDir.path(), "mask.png", 40, 24, [](int x, int y) {
            return qRgba((x * 5 + y * 3) % 256, 0, 0, 255);
        });
        BrushOsmelPrerendEngineSimdMP e;
        QVERIFY(e.InitFrom(tex, mask));
        // At (511, 511) the texture tiles to (111, 31), giving red (777 + 31) mod 256 = 40, and
        // the mask tiles to (31, 7), giving red (155 + 21) mod 256 = 176; only red is non-zero,
        // and the expected values scale it directly.
        for (auto [x, y] : {std::pair{0, 0}, {130, 100}, {511, 511}, {300, 77}}) {
            QCOMPARE(e.GetTexturePlane()[y * 512 + x], float((x % 200 * 7 + y % 120) % 256) * 0.003921569f);
            QCOMPARE(e.GetShapePlane()[y * 512 + x], float((x % 40 * 5 + y % 24 * 3) % 256) * 0.003921569f);
        }
    }

    void simdInitMissingPictureIsFlat()
    {
        BrushOsmelPrerendEngineSimdMP e;
        // Missing files still let InitFrom succeed, and both planes come out filled with 1.
        QVERIFY(e.InitFrom(mDir.path() + "/no_texture.png", mDir.path() + "/no_mask.png"));
        QCOMPARE(e.GetTexturePlane()[12345], 1.0f);
        QCOMPARE(e.GetShapePlane()[54321], 1.0f);
        // The defaults are among the program's resources.
        BrushOsmelPrerendEngineSimdMP d;
        QVERIFY(d.Init());
        // At least one of the default shape's centre and corner cells differs from 1, so the shape
        // is not flat.
        QVERIFY(d.GetShapePlane()[256 * 512 + 256] != 1.0f || d.GetShapePlane()[0] != 1.0f);
    }
};

QTEST_MAIN(TestBrushOsmelPrerendEngine)
#include "test_brush_osmel_prerend_engine.moc"
