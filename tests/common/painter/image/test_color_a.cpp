/*
 * Checks ColorAuc's byte layout, its premultiplication into ColorAucPremultiplied, its meta-type
 * registration, and the rgb to hsv, hsl and hcy conversions with their inverses. Conversion rows
 * compare the forward values within an absolute tolerance and require the byte round trip to be
 * exact. They also require the float and byte forms of hsl and hcy to agree bit for bit. Separate
 * slots cover hue wrapping, the zero-saturation and zero-chroma cases, and per-channel clamping in
 * hcy.
 */
#include "common/painter/image/color_a.h"
#include "common/painter/image/color_conversions.h"

#include <QtTest>
#include <cstdint>
#include <cstring>

namespace
{

bool nearlyEqual(float a, float b)
{
    // The tolerance is absolute, not relative to the size of the values.
    return std::fabs(a - b) <= 1e-5f;
}

} // namespace

class TestColorA : public QObject
{
    Q_OBJECT
private slots:
    void bytesAreBlueGreenRedAlpha()
    {
        // The constructor takes red first, while memory holds blue first.
        const ColorAuc c(0x11, 0x22, 0x33, 0x44); // red, green, blue, alpha
        unsigned char bytes[4];
        std::memcpy(bytes, &c, 4);
        QCOMPARE(int(bytes[0]), 0x33);
        QCOMPARE(int(bytes[1]), 0x22);
        QCOMPARE(int(bytes[2]), 0x11);
        QCOMPARE(int(bytes[3]), 0x44);
        uint32_t word;
        std::memcpy(&word, &c, 4);
        QCOMPARE(word, 0x44112233u); // Qt's ARGB32 on a little-endian machine
    }

    void premultiply_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("pr");
        QTest::addColumn<int>("pg");
        QTest::addColumn<int>("pb");
        // red 200 -> 100 and 255 -> 128 at alpha 128; blue 1 rounds down
        QTest::newRow("half alpha") << 200 << 255 << 1 << 128 << 100 << 128 << 1;
        // 150 * 200/255 = 117.6 rounds to 118.
        QTest::newRow("rounds to nearest") << 150 << 0 << 0 << 200 << 118 << 0 << 0;
        // 1/255 rounds to 0, while 255/255 and 128/255 = 0.502 both round to 1.
        QTest::newRow("alpha 1") << 1 << 255 << 128 << 1 << 0 << 1 << 1;
        QTest::newRow("alpha 0") << 255 << 77 << 3 << 0 << 0 << 0 << 0;
        QTest::newRow("opaque unchanged") << 17 << 200 << 255 << 255 << 17 << 200 << 255;
    }

    void premultiply()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, a);
        QFETCH(int, pr);
        QFETCH(int, pg);
        QFETCH(int, pb);
        const ColorAuc straight(r, g, b, a);

        // Starting from 9s ensures the assignment must overwrite every field, alpha included.
        ColorAucPremultiplied assigned(9, 9, 9, 9);
        assigned = straight;
        QCOMPARE(int(assigned.r), pr);
        QCOMPARE(int(assigned.g), pg);
        QCOMPARE(int(assigned.b), pb);
        QCOMPARE(int(assigned.a), a);
        // Premultiplied channels never exceed alpha for any straight input in these rows.
        QVERIFY(assigned.r <= assigned.a && assigned.g <= assigned.a && assigned.b <= assigned.a);

        const ColorAucPremultiplied constructed(straight);
        // Construction and assignment must premultiply the same way.
        QVERIFY(constructed == assigned);
    }

    void travelsInQueuedSignalsAsColorAuc()
    {
        // Queued connections find a type by its name, so the id looked up by name must be the same
        // as the template's id.
        register_color_meta_type();
        const int id = QMetaType::type("ColorAuc");
        QVERIFY(id != QMetaType::UnknownType);
        QCOMPARE(id, qMetaTypeId<ColorAuc>());
        const QVariant v = QVariant::fromValue(ColorAuc(1, 2, 3, 4));
        QVERIFY(v.value<ColorAuc>() == ColorAuc(1, 2, 3, 4));
    }

    // rgb_to_X of the bytes gives the three values; X_to_rgb<unsigned char> of what it gave
    // returns the bytes.
    void conversions_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("z");

        QTest::newRow("hsv red") << "hsv" << 255 << 0 << 0 << 0.0f << 1.0f << 1.0f;
        QTest::newRow("hsv green") << "hsv" << 0 << 255 << 0 << 120.0f << 1.0f << 1.0f;
        QTest::newRow("hsv blue") << "hsv" << 0 << 0 << 255 << 240.0f << 1.0f << 1.0f;
        QTest::newRow("hsv magenta") << "hsv" << 255 << 0 << 255 << 300.0f << 1.0f << 1.0f;
        // Max 200, min 50: saturation 150/200 = 0.75 and hue 60 * (100 - 50) / 150 = 20 degrees.
        QTest::newRow("hsv orange") << "hsv" << 200 << 100 << 50 << 20.0f << 0.75f << 200.0f / 255.0f;
        QTest::newRow("hsv grey") << "hsv" << 128 << 128 << 128 << 0.0f << 0.0f << 128.0f / 255.0f;
        QTest::newRow("hsv black") << "hsv" << 0 << 0 << 0 << 0.0f << 0.0f << 0.0f;

        QTest::newRow("hsl red") << "hsl" << 255 << 0 << 0 << 0.0f << 1.0f << 0.5f;
        QTest::newRow("hsl green") << "hsl" << 0 << 255 << 0 << 120.0f << 1.0f << 0.5f;
        QTest::newRow("hsl blue") << "hsl" << 0 << 0 << 255 << 240.0f << 1.0f << 0.5f;
        // Lightness (200 + 50) / 2 / 255; saturation 150 / (200 + 50) = 0.6, since lightness is
        // below one half.
        QTest::newRow("hsl orange") << "hsl" << 200 << 100 << 50 << 20.0f << 0.6f << 125.0f / 255.0f;
        // Lightness is above one half, so saturation is 55 / (510 - 255 - 200) = 1.
        QTest::newRow("hsl light") << "hsl" << 255 << 200 << 200 << 0.0f << 1.0f << 227.5f / 255.0f;
        QTest::newRow("hsl grey") << "hsl" << 128 << 128 << 128 << 0.0f << 0.0f << 128.0f / 255.0f;

        // hcy gives hue in turns rather than degrees, and luma is weighted by 0.298839, 0.586811
        // and 0.11434999.
        QTest::newRow("hcy green") << "hcy" << 0 << 255 << 0 << 1.0f / 3.0f << 1.0f << 0.586811f;
        QTest::newRow("hcy red") << "hcy" << 255 << 0 << 0 << 0.0f << 1.0f << 0.298839f;
        QTest::newRow("hcy blue") << "hcy" << 0 << 0 << 255 << 2.0f / 3.0f << 1.0f << 0.11434999f;
        // The hue is 20 degrees, or 1/18 of a turn; the chroma is (200 - 50) / 255.
        QTest::newRow("hcy orange") << "hcy" << 200 << 100 << 50 << 1.0f / 18.0f << 150.0f / 255.0f
                                    << (0.298839f * 200 + 0.586811f * 100 + 0.11434999f * 50) / 255.0f;
        QTest::newRow("hcy grey") << "hcy" << 128 << 128 << 128 << 0.0f << 0.0f << 128.0f / 255.0f;
    }

    void conversions()
    {
        QFETCH(QString, model);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, z);

        // The sentinel values make any output left unwritten fail the comparison.
        float cx = -1, cy = -1, cz = -1;
        unsigned char br = 7, bg = 7, bb = 7;
        if (model == "hsv") {
            rgb_to_hsv<unsigned char>(r, g, b, &cx, &cy, &cz);
            hsv_to_rgb<unsigned char>(cx, cy, cz, &br, &bg, &bb);
        } else if (model == "hsl") {
            rgb_to_hsl<unsigned char>(r, g, b, &cx, &cy, &cz);
            hsl_to_rgb<unsigned char>(cx, cy, cz, &br, &bg, &bb);
            float fx, fy, fz; // the float form takes channels in 0..1
            // The multiplier is about 1/255; == demands the same floats as the byte form.
            rgb_to_hsl<float>(r * 0.003921569f, g * 0.003921569f, b * 0.003921569f, &fx, &fy, &fz);
            QVERIFY(fx == cx && fy == cy && fz == cz);
        } else {
            rgb_to_hcy<unsigned char>(r, g, b, &cx, &cy, &cz);
            hcy_to_rgb<unsigned char>(cx, cy, cz, &br, &bg, &bb);
            float fx, fy, fz; // the float form takes channels in 0..255 too
            rgb_to_hcy<float>(r, g, b, &fx, &fy, &fz);
            QVERIFY(fx == cx && fy == cy && fz == cz);
        }
        QVERIFY2(
            nearlyEqual(cx, x) && nearlyEqual(cy, y) && nearlyEqual(cz, z),
            qPrintable(QString("got %1 %2 %3").arg(cx, 0, 'g', 9).arg(cy, 0, 'g', 9).arg(cz, 0, 'g', 9)));
        // Bytes must round-trip exactly, not just within the tolerance.
        QCOMPARE(int(br), r);
        QCOMPARE(int(bg), g);
        QCOMPARE(int(bb), b);
    }

    void hsvHueOutsideOneTurnWraps_data()
    {
        QTest::addColumn<float>("hue");
        QTest::addColumn<float>("sameAs");
        QTest::newRow("360") << 360.0f << 0.0f;
        QTest::newRow("420") << 420.0f << 60.0f;
        // 1000 - 2 * 360 = 280.
        QTest::newRow("1000") << 1000.0f << 280.0f;
        QTest::newRow("-60") << -60.0f << 300.0f;
        QTest::newRow("-90") << -90.0f << 270.0f;
        // 359.99997 is the largest float below 360, and it must give the same bytes as hue 0.
        QTest::newRow("last float below 360") << 359.99997f << 0.0f;
    }

    void hsvHueOutsideOneTurnWraps()
    {
        QFETCH(float, hue);
        QFETCH(float, sameAs);
        unsigned char r = 7, g = 7, b = 7, er, eg, eb;
        hsv_to_rgb<unsigned char>(hue, 0.8f, 0.9f, &r, &g, &b);
        hsv_to_rgb<unsigned char>(sameAs, 0.8f, 0.9f, &er, &eg, &eb);
        QCOMPARE(int(r), int(er));
        QCOMPARE(int(g), int(eg));
        QCOMPARE(int(b), int(eb));

        float fr = -1, fg = -1, fb = -1, efr, efg, efb;
        // The float form is only compared within the tolerance, so hue values near the wrap point
        // may differ slightly.
        hsv_to_rgb<float>(hue, 1.0f, 1.0f, &fr, &fg, &fb);
        hsv_to_rgb<float>(sameAs, 1.0f, 1.0f, &efr, &efg, &efb);
        QVERIFY(nearlyEqual(fr, efr) && nearlyEqual(fg, efg) && nearlyEqual(fb, efb));
    }

    void hsvToRgbFloatIsUnscaled()
    {
        float r, g, b;
        // Hue 60 is yellow; the float form returns channels in 0..1, so value 0.5 gives 0.5 rather
        // than 127.5.
        hsv_to_rgb<float>(60.0f, 1.0f, 0.5f, &r, &g, &b);
        QVERIFY(nearlyEqual(r, 0.5f) && nearlyEqual(g, 0.5f) && nearlyEqual(b, 0.0f));
    }

    void hslWithoutSaturationIsLightness()
    {
        float r, g, b;
        hsl_to_rgb<float>(123.0f, 0.0f, 0.3f, &r, &g, &b);
        QCOMPARE(r, 0.3f);
        QCOMPARE(g, 0.3f);
        QCOMPARE(b, 0.3f);
    }

    void hcyWithoutChromaIsLuma()
    {
        float r, g, b;
        hcy_to_rgb<float>(0.3f, 0.0f, 0.4f, &r, &g, &b);
        QCOMPARE(r, 0.4f);
        QCOMPARE(g, 0.4f);
        QCOMPARE(b, 0.4f);
        unsigned char br, bg, bb;
        hcy_to_rgb<unsigned char>(0.3f, 0.0f, 0.4f, &br, &bg, &bb);
        QCOMPARE(int(br), 102); // 0.4 * 255 + 0.5 truncated
        QCOMPARE(int(bg), 102);
        QCOMPARE(int(bb), 102);
    }

    void hcyClampsChannelByChannel()
    {
        // Red at full chroma cannot reach luma 0.9: red overshoots and is clamped alone.
        float r, g, b;
        // Red at full chroma has luma 0.298839, so 0.601161 is added to each channel: red 1.6
        // clamps to 1, while green and blue stay at 0.601161.
        hcy_to_rgb<float>(0.0f, 1.0f, 0.9f, &r, &g, &b);
        QCOMPARE(r, 1.0f);
        QVERIFY(nearlyEqual(g, 0.9f - 0.298839f) && nearlyEqual(b, 0.9f - 0.298839f));
        unsigned char br, bg, bb;
        hcy_to_rgb<unsigned char>(0.0f, 1.0f, 0.9f, &br, &bg, &bb);
        QCOMPARE(int(br), 255);
        // 0.601161 * 255 + 0.5 = 153.8, truncated to 153.
        QCOMPARE(int(bg), 153);
        QCOMPARE(int(bb), 153);
        // and below 0 at the other end
        hcy_to_rgb<unsigned char>(0.5f, 1.0f, 0.05f, &br, &bg, &bb);
        QCOMPARE(int(br), 0);
    }
};

// No application object is created; none of these slots needs one.
QTEST_APPLESS_MAIN(TestColorA)
#include "test_color_a.moc"
