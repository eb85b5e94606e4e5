/*
 * Checks blend_pixel, which blends a premultiplied source pixel onto a destination pixel in place
 * at a given opacity, in every ColorMixMode, along with the mode name conversions and the root
 * used by soft light. Each data function fills the same five columns through addColumns. Most test
 * slots then run check, which blends one row and compares the two pixels as text. The rows are a
 * table with one entry per mode, hand-worked edge cases, fully transparent inputs, out-of-range
 * modes, and quotients whose denominator can reach zero. Expected values are the rounded bytes
 * that the blend stores.
 */
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/color_mix_mode.h"

#include <QtTest>
#include <cmath>
#include <cstdint>
#include <cstring>

// Both declarations are needed so these types can be used as QTest columns and read back with
// QFETCH.
Q_DECLARE_METATYPE(ColorAucPremultiplied)
Q_DECLARE_METATYPE(ColorMixMode::Enum)

namespace
{

// Pixels are written in memory order: blue, green, red, alpha.
ColorAucPremultiplied px(int b, int g, int r, int a)
{
    // The constructor takes red first, so the arguments are reversed here: px(1, 2, 3, 4) has blue
    // 1 and red 3.
    return ColorAucPremultiplied(r, g, b, a);
}

QByteArray describe(ColorAucPremultiplied c)
{
    // Prints the channels in the same blue, green, red, alpha order as px, so a failing row reads
    // like the px(...) literal in its table.
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.b).arg(c.g).arg(c.r).arg(c.a).toLatin1();
}

void addColumns()
{
    // These column names must match the QFETCH names in check.
    QTest::addColumn<ColorMixMode::Enum>("mode");
    QTest::addColumn<ColorAucPremultiplied>("dst");
    QTest::addColumn<ColorAucPremultiplied>("src");
    QTest::addColumn<float>("opacity");
    QTest::addColumn<ColorAucPremultiplied>("expected");
}

void check()
{
    QFETCH(ColorMixMode::Enum, mode);
    QFETCH(ColorAucPremultiplied, dst);
    QFETCH(ColorAucPremultiplied, src);
    QFETCH(float, opacity);
    QFETCH(ColorAucPremultiplied, expected);
    // blend_pixel overwrites dst, so after this call dst holds the result.
    blend_pixel(&dst, src, opacity, mode);
    // Comparing text rather than pixels makes QCOMPARE show all four channels of both sides when
    // they differ.
    QCOMPARE(describe(dst), describe(expected));
}

} // namespace

class TestBlendModes : public QObject
{
    Q_OBJECT
private slots:
    void pixelRule_data()
    {
        addColumns();
        using M = ColorMixMode;

        // One pair in every mode: Q onto P at opacity 1 and 0.6, T onto R at opacity 1.
        const auto P = px(60, 120, 180, 200), Q = px(100, 50, 25, 150);
        const auto R = px(0, 40, 200, 255), T = px(10, 45, 60, 60);
        // qp is Q onto P at opacity 1, qp06 is the same at 0.6, and tr is T onto R at opacity 1.
        struct Row
        {
            M::Enum mode;
            ColorAucPremultiplied qp, qp06, tr;
        };
        const Row table[] = {
            {M::NORMAL, px(125, 99, 99, 232), px(99, 108, 131, 219), px(10, 76, 213, 255)},
            {M::ADDITIVE, px(160, 170, 205, 232), px(120, 150, 195, 219), px(10, 85, 255, 255)},
            {M::SUBTRACTIVE, px(3, 92, 166, 232), px(26, 103, 171, 219), px(0, 0, 140, 255)},
            {M::LINEAR_BURN, px(42, 52, 87, 232), px(49, 79, 124, 219), px(0, 25, 200, 255)},
            {M::DARKEN, px(82, 99, 99, 232), px(73, 108, 131, 219), px(0, 40, 200, 255)},
            {M::LIGHTEN, px(125, 131, 185, 232), px(99, 126, 183, 219), px(10, 76, 213, 255)},
            {M::MULTIPLY, px(70, 84, 97, 232), px(66, 98, 130, 219), px(0, 38, 200, 255)},
            {M::SCREEN, px(136, 146, 187, 232), px(106, 136, 184, 219), px(10, 78, 213, 255)},
            {M::COLOR_DODGE, px(152, 166, 197, 232), px(115, 148, 190, 219), px(0, 68, 213, 255)},
            {M::COLOR_BURN, px(46, 60, 127, 232), px(52, 84, 148, 219), px(0, 31, 200, 255)},
            {M::OVERLAY, px(93, 115, 178, 232), px(80, 117, 179, 219), px(0, 45, 213, 255)},
            {M::HARD_LIGHT, px(109, 107, 115, 232), px(89, 112, 141, 219), px(0, 65, 213, 255)},
            {M::SOFT_LIGHT, px(91, 121, 178, 232), px(79, 121, 179, 219), px(0, 47, 206, 255)},
            {M::VIVID_LIGHT, px(99, 107, 162, 232), px(84, 112, 169, 219), px(0, 49, 213, 255)},
            {M::LINEAR_LIGHT, px(121, 92, 107, 232), px(96, 103, 136, 219), px(0, 70, 255, 255)},
            {M::PIN_LIGHT, px(85, 131, 119, 232), px(75, 126, 143, 219), px(0, 61, 213, 255)},
            {M::HARD_MIX, px(46, 60, 197, 232), px(52, 84, 190, 219), px(0, 31, 213, 255)},
            {M::DIFFERENCE, px(89, 92, 166, 232), px(78, 103, 171, 219), px(10, 66, 166, 255)},
            {M::EXCLUSION, px(113, 123, 170, 232), px(92, 122, 174, 219), px(10, 71, 166, 255)},
            {M::HUE, px(138, 107, 103, 200), px(110, 112, 131, 200), px(0, 64, 200, 255)},
            {M::SATURATION, px(51, 115, 180, 200), px(54, 118, 180, 200), px(8, 47, 200, 255)},
            {M::COLOR, px(138, 101, 93, 200), px(110, 109, 124, 200), px(8, 66, 200, 255)},
            {M::LUMINOSITY, px(51, 99, 150, 200), px(54, 107, 161, 200), px(0, 43, 213, 255)},
        };
        // This checks only the number of rows; a duplicated mode alongside a missing one would
        // still compile.
        static_assert(sizeof(table) / sizeof(table[0]) == ColorMixMode::COUNT, "one row per mode");
        for (const Row& row : table) {
            // The string is kept in a named variable so that c_str() stays valid across the three
            // addRow calls.
            const std::string name = ColorMixMode::ToString(row.mode);
            QTest::addRow("%s Q onto P", name.c_str()) << row.mode << P << Q << 1.0f << row.qp;
            QTest::addRow("%s Q onto P 0.6", name.c_str()) << row.mode << P << Q << 0.6f << row.qp06;
            QTest::addRow("%s T onto R", name.c_str()) << row.mode << R << T << 1.0f << row.tr;
        }

        // Normal mode at opacity 1 gives s + d * (1 - as/255): red 50 + 10 * 127/255 = 54.98
        // rounds to 55, and alpha 128 + 100 * 127/255 = 177.8 rounds to 178.
        const auto D = px(10, 20, 30, 100), S = px(50, 60, 70, 128);
        QTest::newRow("normal") << M::NORMAL << D << S << 1.0f << px(55, 70, 85, 178);
        // The opacity scales the whole source first, to (25, 30, 35, 64); then 25 + 10 * 191/255 =
        // 32.49 rounds to 32, and alpha 64 + 100 * 191/255 = 138.9 rounds to 139.
        QTest::newRow("normal half opacity") << M::NORMAL << D << S << 0.5f << px(32, 45, 57, 139);
        QTest::newRow("normal opacity 0") << M::NORMAL << D << S << 0.0f << D;
        // An opacity of 2.5 gives the same bytes as opacity 1.
        QTest::newRow("normal opacity above 1") << M::NORMAL << D << S << 2.5f << px(55, 70, 85, 178);
        // 1 * 0.3 rounds to 0 in every channel, so the source adds nothing.
        QTest::newRow("source scaled to nothing") << M::NORMAL << D << px(1, 1, 1, 1) << 0.3f << D;
        // A destination channel above its alpha is not clamped first: 50 + 200 * 127/255 = 149.6
        // rounds to 150.
        QTest::newRow("normal channel above alpha kept")
            << M::NORMAL << px(200, 20, 30, 100) << S << 1.0f << px(150, 70, 85, 178);
        // The alpha is 200 + 200 * 55/255 = 243.1, and the colour sum, well above that, is held at
        // 243.
        QTest::newRow("additive saturates at alpha")
            << M::ADDITIVE << px(200, 200, 200, 200) << px(200, 200, 200, 200) << 1.0f
            << px(243, 243, 243, 243);
        // Negative differences stop at 0 in each channel.
        QTest::newRow("subtractive opaque") << M::SUBTRACTIVE << px(200, 100, 50, 255)
                                            << px(100, 100, 100, 255) << 1.0f << px(100, 0, 0, 255);
        const auto half = px(128, 128, 128, 128), black = px(0, 0, 0, 128);
        // Source 128 at alpha 128 is Cs = 1: 128 * 155/255 + 50 * 127/255 + 128 * 100/255 * 1 =
        // 152.9, which rounds to 153.
        QTest::newRow("dodge Cs 1") << M::COLOR_DODGE << px(50, 50, 50, 100) << half << 1.0f
                                    << px(153, 153, 153, 178);
        // With Cb = 0 the mode term is 0, so only the source's own part 128 * 155/255 = 77.8
        // remains, rounding to 78.
        QTest::newRow("dodge Cs 1 onto 0")
            << M::COLOR_DODGE << px(0, 0, 0, 100) << half << 1.0f << px(78, 78, 78, 178);
        // At Cb = 1 the mode term is 1: 100 * 127/255 + 128 * 100/255 = 100.
        QTest::newRow("burn Cs 0 onto Cb 1")
            << M::COLOR_BURN << px(100, 100, 100, 100) << black << 1.0f << px(100, 100, 100, 178);
        // With Cs = 0 and Cb below 1 the mode term is 0, leaving 50 * 127/255 = 24.9, which rounds
        // to 25.
        QTest::newRow("burn Cs 0") << M::COLOR_BURN << px(50, 50, 50, 100) << black << 1.0f
                                   << px(25, 25, 25, 178);
        // The burn half of vivid light is unbounded below at Cs = 0, so the whole channel clamps
        // to 0, not to the 25 that colour burn gives.
        QTest::newRow("vivid Cs 0") << M::VIVID_LIGHT << px(50, 50, 50, 100) << black << 1.0f
                                    << px(0, 0, 0, 178);
        QTest::newRow("vivid deep burn")
            << M::VIVID_LIGHT << px(99, 99, 99, 100) << px(1, 1, 1, 255) << 1.0f << px(0, 0, 0, 255);
        const auto red = px(0, 0, 255, 255), green = px(0, 255, 0, 255);
        // In HSV, pure red and pure green differ only in hue, so taking the source's hue gives
        // green and taking the source's luminosity gives red.
        QTest::newRow("hue green onto red") << M::HUE << red << green << 1.0f << green;
        QTest::newRow("luminosity green onto red") << M::LUMINOSITY << red << green << 1.0f << red;
        // The half-covered green keeps red at 255 * 127/255 = 127 from the destination and adds
        // 128 of green.
        QTest::newRow("hue half green onto red")
            << M::HUE << red << px(0, 128, 0, 128) << 1.0f << px(0, 128, 127, 255);
    }

    void pixelRule() { check(); }

    void transparentDestination_data()
    {
        addColumns();
        const auto none = px(0, 0, 0, 0), S = px(50, 60, 70, 128);
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            const auto mode = static_cast<ColorMixMode::Enum>(m);
            // Separable modes take the scaled source; HSV modes never draw onto no coverage.
            const auto expected = m < ColorMixMode::HUE ? px(25, 30, 35, 64) : none;
            QTest::addRow("%s", ColorMixMode::ToString(mode).c_str())
                << mode << none << S << 0.5f << expected;
        }
    }

    void transparentDestination() { check(); }

    void transparentSourceChangesNothing_data()
    {
        addColumns();
        const auto D = px(10, 20, 30, 100);
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            const auto mode = static_cast<ColorMixMode::Enum>(m);
            // The colour bytes are non-zero while alpha is 0, so only the alpha may decide that
            // nothing changes.
            QTest::addRow("%s", ColorMixMode::ToString(mode).c_str())
                << mode << D << px(90, 80, 70, 0) << 1.0f << D;
        }
    }

    void transparentSourceChangesNothing() { check(); }

    void modeOutOfRangeBlendsAsNormal_data()
    {
        QTest::addColumn<int>("mode");
        // 23 is one past the last mode, since names_data lists 23 of them.
        QTest::newRow("23") << 23;
        QTest::newRow("-1") << -1;
        QTest::newRow("1000") << 1000;
    }

    void modeOutOfRangeBlendsAsNormal()
    {
        QFETCH(int, mode);
        auto dst = px(10, 20, 30, 100);
        blend_pixel(&dst, px(50, 60, 70, 128), 1.0f, static_cast<ColorMixMode::Enum>(mode));
        // This is the same result as the "normal" row in pixelRule_data.
        QCOMPARE(describe(dst), describe(px(55, 70, 85, 178)));
    }

    // Quotients whose denominator can be 0 take their limit; nothing here may divide by zero.
    void divisionsTakeTheirLimit_data()
    {
        addColumns();
        using M = ColorMixMode;
        const auto black = px(0, 0, 0, 128);
        // Burn with Cs = 0: -infinity below Cb = 1, B = 1 at Cb = 1 (as for every Cs > 0 there),
        // +infinity (clamped to the result alpha) for a channel above its alpha.
        QTest::newRow("vivid Cs 0, Cb 1")
            << M::VIVID_LIGHT << px(100, 100, 100, 100) << black << 1.0f << px(100, 100, 100, 178);
        // the neighbouring Cs > 0 gives B = 1 too; it differs only by its own s * (1 - ad)
        QTest::newRow("vivid Cs 1/255, Cb 1")
            << M::VIVID_LIGHT << px(100, 100, 100, 100) << px(1, 1, 1, 128) << 1.0f << px(101, 101, 101, 178);
        // The result alpha is 128 + 100 * 127/255 = 178: red 120 lies above its alpha and clamps
        // to 178, green 50 goes to -infinity and clamps to 0, and blue 100 sits at Cb = 1 and
        // stays 100.
        QTest::newRow("vivid Cs 0, mixed Cb")
            << M::VIVID_LIGHT << px(100, 50, 120, 100) << black << 1.0f << px(100, 0, 178, 178);
        // A stray colour byte on a source whose alpha the opacity took to 0: Cs is unbounded,
        // its weight is 0, so the destination only gains s * (1 - ad).
        const auto stray = px(5, 5, 5, 1);
        const auto D = px(10, 20, 30, 100);
        // The colour becomes 5 * 0.3 = 1.5, and 1.5 * 155/255 = 0.91 is added to each channel; the
        // alpha of 0.3 rounds away, so alpha stays 100.
        for (M::Enum mode : {M::COLOR_DODGE, M::COLOR_BURN, M::HARD_MIX})
            QTest::addRow("%s stray source", M::ToString(mode).c_str())
                << mode << D << stray << 0.3f << px(11, 21, 31, 100);
        // HSV modes unpremultiply both pixels: a pixel of alpha 0 has no colour.
        for (M::Enum mode : {M::HUE, M::SATURATION, M::COLOR, M::LUMINOSITY}) {
            // The destination's stray colour bytes are ignored, and the output is fully zero.
            QTest::addRow("%s onto alpha 0", M::ToString(mode).c_str())
                << mode << px(5, 0, 9, 0) << px(50, 60, 70, 128) << 1.0f << px(0, 0, 0, 0);
            QTest::addRow("%s source scaled to alpha 0", M::ToString(mode).c_str())
                << mode << D << px(1, 1, 1, 1) << 0.3f << D;
        }
    }

    void divisionsTakeTheirLimit() { check(); }

    void names_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        // The names are in enumeration order, so each name's index is its enum value.
        const char* names[] = {"NORMAL",     "ADDITIVE",   "SUBTRACTIVE", "LINEAR_BURN", "DARKEN",
                               "LIGHTEN",    "MULTIPLY",   "SCREEN",      "COLOR_DODGE", "COLOR_BURN",
                               "OVERLAY",    "HARD_LIGHT", "SOFT_LIGHT",  "VIVID_LIGHT", "LINEAR_LIGHT",
                               "PIN_LIGHT",  "HARD_MIX",   "DIFFERENCE",  "EXCLUSION",   "HUE",
                               "SATURATION", "COLOR",      "LUMINOSITY"};
        for (int i = 0; i < ColorMixMode::COUNT; ++i)
            QTest::newRow(names[i]) << i << QString(names[i]);
    }

    void names()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        const auto value = static_cast<ColorMixMode::Enum>(mode);
        QCOMPARE(QString::fromStdString(ColorMixMode::ToString(value)), name);
        // Checks that FromString reverses ToString for every mode.
        QCOMPARE(int(ColorMixMode::FromString(name.toStdString())), mode);
    }

    // The soft-light root stands in for std::sqrt so rows vectorise: it must give the same float
    // for 0 and positive normal floats, above all for every Cb the formula can take.
    void rootMatchesStdSqrt()
    {
        // memcmp compares bit patterns, so any one-ulp difference fails; QFAIL inside the lambda
        // returns only from the lambda.
        auto check = [](float x) {
            const float ours = blend_detail::SqrtNonNegative(x);
            const float expected = std::sqrt(x);
            if (std::memcmp(&ours, &expected, 4) != 0)
                QFAIL(qPrintable(QString("root of %1: %2 instead of %3")
                                     .arg(double(x), 0, 'g', 9)
                                     .arg(double(ours), 0, 'g', 9)
                                     .arg(double(expected), 0, 'g', 9)));
        };
        check(0.0f);
        for (int dA = 1; dA < 256; ++dA)
            for (int d = 0; d < 256; ++d) {
                // Covers every Cb = d / dA that byte pairs can produce, including values above 1
                // when d exceeds dA.
                check((float(d) * kInv255) * (255.0f / float(dA)));
                // Stops the outer loops after the first failure, which QFAIL inside the lambda
                // cannot do.
                if (QTest::currentTestFailed())
                    return;
            }
        // A spread over all positive normal floats, a few in every binade's range of mantissas.
        for (uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 251u) {
            float x;
            // The bit range runs from the smallest positive normal float up to just below
            // infinity; copying the bytes avoids a pointer cast between types.
            std::memcpy(&x, &bits, 4);
            check(x);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void namesOutsideTheEnumerationAreNormal()
    {
        QCOMPARE(ColorMixMode::ToString(static_cast<ColorMixMode::Enum>(23)), std::string("NORMAL"));
        QCOMPARE(ColorMixMode::ToString(static_cast<ColorMixMode::Enum>(-1)), std::string("NORMAL"));
        // Matching is exact: a case change, a trailing space or a prefix all fall back to NORMAL.
        for (const char* text : {"", "normal", "HUE ", "Multiply", "COLOR_"})
            QCOMPARE(int(ColorMixMode::FromString(text)), int(ColorMixMode::NORMAL));
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestBlendModes)
#include "test_blend_modes.moc"
