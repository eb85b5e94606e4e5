/*
 * Tests Palette through its public fields and methods with QtTest: the defaults of a new palette,
 * the ranges, names and signals of its seven parameters, delayed work, target-colour fading, the
 * nonlinear remapping of a 3200-entry colour table, and filling and drawing from a basic colour.
 * Parameter writes reach the palette's working variables (mGradientExpCoeff1, mGradientTargetColor
 * and the rest) only when UpdateTargetVars runs, so tests that need a changed curve or target call
 * it, usually through set_curve. The expected remap is computed independently: curve gives the
 * remapping polynomial in double precision, curve_inverse inverts it by bisection, and grey_ramp
 * supplies a table whose grey level at each entry tells where a colour came from.
 */
#include "common/painter/image/palette.h"
#include "common/painter/image/qcolor_conversions.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>
#include <thread>

// Registers the enum with Qt's meta-type system so data columns can hold it and QFETCH can read it
// back.
Q_DECLARE_METATYPE(PaletteGradientTargetColor::Enum)

namespace
{
using Table = std::vector<ColorAuc>;

// Qt's gradient fill interpolates through a table of 1024 colours in 8-bit steps, which puts a
// sampled ramp up to about 2.5 levels off the exact interpolation.
constexpr double kTolerance = 3.0;

// The remapping curve in double precision, for checks independent of the palette's own steps.
double curve(double u, double c1, double c2)
{
    // The curve meets both ends for any coefficients: p(0) = 0 and p(1) = 0.5 * 2 = 1. For the
    // defaults 0.75 and 4.1 it is 0.5 * (0.35u³ + 1.4u² + 0.25u), so p(0.5) is about 0.26 and the
    // early part of the range is compressed.
    return 0.5 * ((c2 - c1 - 3.0) * u * u * u + (2.0 * c1 - c2 + 4.0) * u * u + (1.0 - c1) * u);
}

// Where the (increasing) curve reaches x.
double curve_inverse(double x, double c1, double c2)
{
    // Bisection on [0, 1]: each of the 60 steps halves the bracket, leaving it far narrower than
    // double resolution of the answer. An x below 0 or above 1 converges to the nearer end.
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        double const mid = 0.5 * (lo + hi);
        (curve(mid, c1, c2) < x ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// A grey ramp: entry i has every colour channel at 255 * i / 3199.
Table grey_ramp()
{
    // Entry i holds round(255 * i / 3199), so 1600 gives 127.54, stored as 128; the first entry is
    // 0 and the last 255, so a grey level read after a remap names the source position it came
    // from.
    Table table(3200);
    for (int i = 0; i < 3200; ++i) {
        auto const v = static_cast<unsigned char>(std::lround(255.0 * i / 3199.0));
        table[size_t(i)] = ColorAuc(v, v, v, 255);
    }
    return table;
}

// Writes the coefficients through the parameters and then runs UpdateTargetVars, which copies them
// into the variables ApplyNonlinearity reads; without that call the old curve stays in force.
void set_curve(Palette& palette, float c1, float c2)
{
    palette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF1)->SetValue(c1);
    palette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF2)->SetValue(c2);
    palette.UpdateTargetVars();
}
} // namespace

// Each private slot is one test case; a slot with a _data twin runs once per row that twin adds.
class TestPalette : public QObject
{
    Q_OBJECT
private slots:
    void freshPaletteHoldsTheDefaults()
    {
        Palette palette;
        QCOMPARE(int(palette.mColors.size()), 3200);
        QCOMPARE(palette.mColorsCount, 3200);
        for (ColorAuc const& c : palette.mColors)
            QVERIFY(c == ColorAuc(255, 255, 255, 255));
        QVERIFY(palette.mBasicColor.load() == ColorAuc(0, 0, 0, 0));
        QCOMPARE(palette.mUseGradient, true);
        QCOMPARE(palette.mUseGradientTiming, true);
        QCOMPARE(palette.mGradientSpeed, 17.0f);
        QCOMPARE(palette.mGradientTimeScale, 2.0f);
        QCOMPARE(palette.mGradientTime, 0.0f);
        QCOMPARE(palette.mGradientExpCoeff1, 0.75f);
        QCOMPARE(palette.mGradientExpCoeff2, 4.1f);
        QCOMPARE(palette.mGradientNormMax, 0.34f);
        QCOMPARE(palette.mGradientTargetColor, PaletteGradientTargetColor::NONE);
        // The count of 7 matches the four float parameters and the two bool and one enum
        // parameters checked below.
        QCOMPARE(palette.mParameters.GetCount(), 7);
    }

    // Each row gives the parameter id, its expected registered name, the two ends of its range in
    // declared order, and its default. The norm-max range is declared from 1 down to 0, so there
    // first is larger than second.
    void floatParametersKeepTheirRanges_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("first");
        QTest::addColumn<float>("second");
        QTest::addColumn<float>("value");
        QTest::newRow("speed") << int(PaletteParameterIds::GRADIENT_SPEED)
                               << "PaletteParameterIds::GRADIENT_SPEED" << 2.0f << 50.0f << 17.0f;
        QTest::newRow("coeff1") << int(PaletteParameterIds::GRADIENT_EXP_COEFF1)
                                << "PaletteParameterIds::GRADIENT_EXP_COEFF1" << -8.0f << 8.0f << 0.75f;
        QTest::newRow("coeff2") << int(PaletteParameterIds::GRADIENT_EXP_COEFF2)
                                << "PaletteParameterIds::GRADIENT_EXP_COEFF2" << -7.0f << 9.0f << 4.1f;
        QTest::newRow("norm max, downwards")
            << int(PaletteParameterIds::GRADIENT_NORM_MAX) << "PaletteParameterIds::GRADIENT_NORM_MAX" << 1.0f
            << 0.0f << 0.34f;
    }
    // The range map is expected to map the range onto itself, and writes far outside it clamp to
    // the larger or smaller end whichever way the range is declared: for norm max, 1000 gives 1
    // and -1000 gives 0; for speed, 50 and 2.
    void floatParametersKeepTheirRanges()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(float, first);
        QFETCH(float, second);
        QFETCH(float, value);
        Palette palette;
        ParameterFloat* p = palette.mParameters.GetFloat(PaletteParameterIds::Enum(id));
        QCOMPARE(QString::fromStdString(p->GetName()), name);
        QCOMPARE(p->GetId(), id);
        QCOMPARE(p->GetValue(), value);
        RangeMap const* map = p->GetRangeMap();
        QCOMPARE(map->mInMin, first);
        QCOMPARE(map->mInMax, second);
        QCOMPARE(map->mOutMin, first);
        QCOMPARE(map->mOutMax, second);
        p->SetValue(1000.0f);
        QCOMPARE(p->GetValue(), std::max(first, second));
        p->SetValue(-1000.0f);
        QCOMPARE(p->GetValue(), std::min(first, second));
    }

    void otherParameters()
    {
        Palette palette;
        ParameterBool* useGradient = palette.mParameters.GetBool(PaletteParameterIds::USE_GRADIENT);
        QCOMPARE(useGradient->GetName(), std::string("PaletteParameterIds::USE_GRADIENT"));
        QCOMPARE(useGradient->GetValue(), true);
        ParameterBool* timing = palette.mParameters.GetBool(PaletteParameterIds::USE_GRADIENT_TIMING);
        QCOMPARE(timing->GetName(), std::string("PaletteParameterIds::USE_GRADIENT_TIMING"));
        QCOMPARE(timing->GetValue(), true);
        ParameterEnum* target = palette.mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR);
        QCOMPARE(target->GetName(), std::string("PaletteParameterIds::GRADIENT_TARGET_COLOR"));
        QCOMPARE(target->GetValue(), int(PaletteGradientTargetColor::NONE));
        // SetValue reports success as a bool: 3 is refused, while a named target is accepted.
        QVERIFY(!target->SetValue(3));
        QVERIFY(target->SetValue(PaletteGradientTargetColor::WHITE));
        QCOMPARE(palette.mGradientTargetColor, PaletteGradientTargetColor::NONE); // until the next pass
        palette.UpdateTargetVars();
        QCOMPARE(palette.mGradientTargetColor, PaletteGradientTargetColor::WHITE);
    }

    // The spy records the Parameter* argument of each ParameterChanged; the test expects one entry
    // per real change, in the order the writes happened, with the repeated write of 20 adding
    // none.
    void everyChangeEmitsOnce()
    {
        Palette palette;
        QSignalSpy spy(&palette, &Palette::ParameterChanged);
        ParameterFloat* speed = palette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_SPEED);
        speed->SetValue(20.0f);
        speed->SetValue(20.0f); // no change, no signal
        palette.mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->SetValue(false);
        palette.mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)
            ->SetValue(PaletteGradientTargetColor::BLACK);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(0).at(0).value<Parameter*>(), static_cast<Parameter*>(speed));
        QCOMPARE(spy.at(1).at(0).value<Parameter*>(),
                 palette.mParameters.Get(PaletteParameterIds::USE_GRADIENT));
        QCOMPARE(spy.at(2).at(0).value<Parameter*>(),
                 palette.mParameters.Get(PaletteParameterIds::GRADIENT_TARGET_COLOR));
    }

    // The write happens on a plain std::thread, yet the handler, connected directly, is expected
    // to run in the test's own thread, so the palette has to pass the emission over to its thread
    // rather than emit in the writer's. QTRY_COMPARE spins the event loop until the one call
    // arrives; the extra processEvents then checks that no second emission was queued.
    void changeFromAnotherThreadEmitsInThePalettesThread()
    {
        Palette palette;
        QThread* emittedIn = nullptr;
        int emitted = 0;
        connect(
            &palette, &Palette::ParameterChanged, &palette,
            [&](Parameter*) {
                emittedIn = QThread::currentThread();
                ++emitted;
            },
            Qt::DirectConnection);
        std::thread other(
            [&] { palette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_NORM_MAX)->SetValue(0.5f); });
        other.join();
        QTRY_COMPARE(emitted, 1);
        QCOMPARE(emittedIn, QThread::currentThread());
        QCoreApplication::processEvents();
        QCOMPARE(emitted, 1);
    }

    // Delayed events run at the next UpdateTargetVars, not when added. Work added from inside a
    // running event with false waits for the pass after, while work added with true joins the
    // current pass, so the first pass logs "first" and "at once" and only the second logs "next
    // pass".
    void delayedWorkRunsAtTheNextPass()
    {
        Palette palette;
        QStringList log;
        palette.AddDelayedEvent(
            [&] {
                log << "first";
                palette.AddDelayedEvent([&] { log << "next pass"; }, false);
                palette.AddDelayedEvent([&] { log << "at once"; }, true);
            },
            false);
        QVERIFY(log.isEmpty());
        palette.UpdateTargetVars();
        QCOMPARE(log, QStringList({"first", "at once"}));
        palette.UpdateTargetVars();
        QCOMPARE(log, QStringList({"first", "at once", "next pass"}));
    }

    // The source colour has lightness about 0.47 and alpha 100. The rows expect NONE and negative
    // amounts to leave it untouched, and any other fade, NaN counting as 0, to make it opaque.
    // BLACK caps lightness at 1 - amount, so 0.75 caps it at 0.25 while 0.25 caps it at 0.75 and
    // leaves 0.47; amounts above 1 clamp to black. WHITE raises lightness to at least the amount,
    // so 0.75 lifts it and 0.25 does not.
    void applyTargetColor_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<float>("amount");
        QTest::addColumn<PaletteGradientTargetColor::Enum>("target");
        QTest::addColumn<double>("lightness");
        QTest::addColumn<int>("alpha");
        QColor const translucent(200, 80, 40, 100); // lightness 120 / 255
        double const l = translucent.lightnessF();
        QTest::newRow("none") << translucent << 0.9f << PaletteGradientTargetColor::NONE << l << 100;
        QTest::newRow("negative amount")
            << translucent << -0.1f << PaletteGradientTargetColor::BLACK << l << 100;
        QTest::newRow("black, 0: opaque, same lightness")
            << translucent << 0.0f << PaletteGradientTargetColor::BLACK << l << 255;
        QTest::newRow("black, 1") << translucent << 1.0f << PaletteGradientTargetColor::BLACK << 0.0 << 255;
        QTest::newRow("white, 1") << translucent << 1.0f << PaletteGradientTargetColor::WHITE << 1.0 << 255;
        QTest::newRow("black, over 1")
            << translucent << 3.0f << PaletteGradientTargetColor::BLACK << 0.0 << 255;
        QTest::newRow("black caps the light")
            << translucent << 0.75f << PaletteGradientTargetColor::BLACK << 0.25 << 255;
        QTest::newRow("black leaves the dark")
            << translucent << 0.25f << PaletteGradientTargetColor::BLACK << l << 255;
        QTest::newRow("white lifts the dark")
            << translucent << 0.75f << PaletteGradientTargetColor::WHITE << 0.75 << 255;
        QTest::newRow("white leaves the light")
            << translucent << 0.25f << PaletteGradientTargetColor::WHITE << l << 255;
        QTest::newRow("not a number is 0") << translucent << std::numeric_limits<float>::quiet_NaN()
                                           << PaletteGradientTargetColor::WHITE << l << 255;
    }
    void applyTargetColor()
    {
        QFETCH(QColor, color);
        QFETCH(float, amount);
        QFETCH(PaletteGradientTargetColor::Enum, target);
        QFETCH(double, lightness);
        QFETCH(int, alpha);
        QColor const result = Palette::ApplyTargetColor(color, amount, target);
        // Lightness is compared within 1e-4, and the actual value is printed on failure.
        QVERIFY2(std::abs(result.lightnessF() - lightness) < 1e-4,
                 qPrintable(QString::number(result.lightnessF())));
        QCOMPARE(result.alpha(), alpha);
        if (lightness > 0.0 && lightness < 1.0) // the hue survives where there is any colour
            QCOMPARE(result.hslHue(), color.hslHue());
    }

    // With coefficients -1 and 2 the curve is p(u) = u: the table comes back as a linear
    // interpolation between every tenth entry, whatever the others held.
    void identityCurveInterpolatesEveryTenthEntry()
    {
        Palette palette;
        set_curve(palette, -1.0f, 2.0f);
        Table const ramp = grey_ramp();
        Table table = ramp;
        // Entries off the tenth grid get translucent red; any of them reaching the output would
        // break the grey and opaque checks below, so passing shows that only every tenth entry is
        // sampled.
        for (int i = 0; i < 3200; ++i) {
            if (i % 10 != 0)
                table[size_t(i)] = ColorAuc(255, 0, 0, 30); // never sampled
        }
        palette.ApplyNonlinearity(table);
        for (int j = 0; j < 3200; ++j) {
            // The pixel centre, on the stops' scale; past the last stop (3190) the row pads.
            double const x = std::min((j + 0.5) / 3200.0 * 3199.0, 3190.0);
            // The ramp is linear, so interpolating between stops gives the exact line through
            // them: entry 1600 has x = 1600.5 / 3200 * 3199 = 1600.0 and expects 127.5, and
            // entries past the last stop expect 255 * 3190 / 3199, about 254.3.
            double const expected = 255.0 * x / 3199.0;
            ColorAuc const c = table[size_t(j)];
            QVERIFY2(std::abs(c.g - expected) <= kTolerance && c.r == c.g && c.b == c.g && c.a == 255,
                     qPrintable(QString("entry %1: %2 %3 %4 %5").arg(j).arg(c.r).arg(c.g).arg(c.b).arg(c.a)));
        }
    }

    // Each position takes the colour the old table had where the curve reaches it.
    void defaultCurveStretchesTheLatePart()
    {
        Palette palette;
        Table table = grey_ramp();
        palette.ApplyNonlinearity(table);
        for (int j : {0, 400, 800, 1600, 2400, 3000, 3199}) {
            // A pixel centre x in [0, 1] maps back to the source position u with p(u) = x, and the
            // ramp there is 255u. Centres beyond p(3190 / 3199) fall past the last stop and pad,
            // so x is capped there. For entry 1600, x is about 0.5 and u about 0.71, so the
            // expected grey is about 180.
            double const x = std::min((j + 0.5) / 3200.0, curve(3190.0 / 3199.0, 0.75, 4.1));
            double const expected = 255.0 * curve_inverse(x, 0.75, 4.1);
            QVERIFY2(std::abs(table[size_t(j)].g - expected) <= kTolerance,
                     qPrintable(
                         QString("entry %1: %2, expected %3").arg(j).arg(table[size_t(j)].g).arg(expected)));
        }
        // The early part is pushed towards position 0: the middle of the row is already light.
        QVERIFY(table[1600].g > 160);
    }

    // The parameters are changed but not applied, so the first remap still uses the default
    // coefficients; after UpdateTargetVars the identity curve puts the middle entry at about
    // 127.5.
    void curveFollowsTheVariablesNotTheParameters()
    {
        Palette palette;
        Table const ramp = grey_ramp();
        palette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF1)->SetValue(-1.0f);
        palette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF2)->SetValue(2.0f);
        Table before = ramp;
        palette.ApplyNonlinearity(before);
        QVERIFY(before[1600].g > 160); // still the default curve
        palette.UpdateTargetVars();
        Table after = ramp;
        palette.ApplyNonlinearity(after);
        QVERIFY(std::abs(after[1600].g - 127) <= kTolerance);
    }

    void targetColorFadesBeforeTheRemap_data()
    {
        QTest::addColumn<PaletteGradientTargetColor::Enum>("target");
        QTest::newRow("none") << PaletteGradientTargetColor::NONE;
        QTest::newRow("black") << PaletteGradientTargetColor::BLACK;
        QTest::newRow("white") << PaletteGradientTargetColor::WHITE;
    }
    // Every entry starts as grey 128 at alpha 200. The expected values treat each stop as faded,
    // before the identity remap, by an amount equal to its position on the stop scale: with BLACK,
    // entry 2400 (x about 0.75) is capped to about 64 while entry 800 (x about 0.25) keeps 128;
    // with WHITE the late entries are lifted instead, entry 2400 to about 191. NONE leaves alpha
    // at 200, and any fade makes it 255.
    void targetColorFadesBeforeTheRemap()
    {
        QFETCH(PaletteGradientTargetColor::Enum, target);
        Palette palette;
        palette.mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)->SetValue(target);
        set_curve(palette, -1.0f, 2.0f);
        // Translucent mid grey: any fade makes it opaque.
        Table table(3200, ColorAuc(128, 128, 128, 200));
        palette.ApplyNonlinearity(table);
        for (int j : {0, 800, 1600, 2400, 3199}) {
            ColorAuc const c = table[size_t(j)];
            // The same capped pixel centre as in the identity test, divided back into [0, 1] so it
            // doubles as the fade amount.
            double const x = std::min((j + 0.5) / 3200.0 * 3199.0, 3190.0) / 3199.0;
            double expected = 128.0;
            int alpha = 255;
            if (target == PaletteGradientTargetColor::NONE)
                alpha = 200;
            else if (target == PaletteGradientTargetColor::BLACK)
                expected = 255.0 * std::min(128.0 / 255.0, 1.0 - x);
            else
                expected = 255.0 * std::max(128.0 / 255.0, x);
            // Alpha is allowed one level of rounding from the gradient fill's 8-bit steps.
            QVERIFY2(std::abs(c.g - expected) <= kTolerance && c.r == c.g && c.b == c.g &&
                         std::abs(c.a - alpha) <= 1,
                     qPrintable(QString("entry %1: %2 %3 %4 %5").arg(j).arg(c.r).arg(c.g).arg(c.b).arg(c.a)));
        }
        // The last entry is faded fully but never sampled: the end takes stop 3190's colour.
        if (target == PaletteGradientTargetColor::BLACK)
            QVERIFY(table[3199].g <= kTolerance);
        if (target == PaletteGradientTargetColor::WHITE)
            QVERIFY(table[3199].g >= 255 - kTolerance);
    }

    // A table whose size is not 3200 is expected to come back unchanged in both size and content.
    void tableOfAnotherSizeIsLeftAlone()
    {
        Palette palette;
        Table table(100, ColorAuc(1, 2, 3, 4));
        palette.ApplyNonlinearity(table);
        QCOMPARE(int(table.size()), 100);
        QVERIFY(table[99] == ColorAuc(1, 2, 3, 4));
    }

    // Filling from opaque red is expected to start the table at hue 0 with lightness near 0.1 and
    // end at opaque white. DrawCurve paints into a 140-pixel square with a 20-pixel margin, so
    // p(0) = 0 and p(1) = 1 land at (20, 120) and (120, 20).
    void basicColorRampAndCurve()
    {
        Palette palette;
        palette.mBasicColor = ColorAuc(255, 0, 0, 255);
        palette.FillFromBasicColor();
        QColor const first = to_qcolor(palette.mColors.front());
        QCOMPARE(first.hslHue(), 0);
        QVERIFY(std::abs(first.lightnessF() - 0.1) < 0.01);
        QVERIFY(palette.mColors.back() == ColorAuc(255, 255, 255, 255));

        QImage image(140, 140, QImage::Format_ARGB32);
        // A black background makes any painted pixel show a grey level above 0.
        image.fill(Qt::black);
        {
            // The painter lives in its own scope so its destructor ends painting before the pixels
            // are read.
            QPainter painter(&image);
            palette.DrawCurve(&painter);
        }
        // The curve runs from (20, 120) to (120, 20).
        QVERIFY(qGray(image.pixel(20, 120)) > 0 || qGray(image.pixel(20, 119)) > 0);
        QVERIFY(qGray(image.pixel(119, 20)) > 0 || qGray(image.pixel(119, 21)) > 0);
        // The lower-right corner would need p(1) = 0, off any curve that ends at 1, so it stays
        // black.
        QCOMPARE(qGray(image.pixel(120, 120)), 0);
    }
};

// QTEST_MAIN supplies main and runs every slot; the moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestPalette)
#include "test_palette.moc"
