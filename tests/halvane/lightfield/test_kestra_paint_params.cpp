/*
 * Checks KestraPaintParams. Set keeps a gradient's name and time value, but when gradients are off
 * it swaps the colours and active flags for the ramp that SetDefaultFromColor builds from the
 * basic colour. Assign takes the same inputs but leaves mValid unset. Streaming writes three
 * lines, and ApplyToPalette passes the gradient and target colour to the painter without touching
 * the palette's use-gradient flag.
 */
#include "halvane/lightfield/kestra_paint_params.h"
#include "support/fake_painter.h"

#include <QtTest>
#include <sstream>

namespace
{
// Stop i gets red 10*i (stop 8 gets 80) and every stop is active, so any replacement ramp shows up
// as a difference in mColors or mActive.
Gradient named_gradient()
{
    Gradient g(QColor(200, 30, 30));
    g.mName = "Ember";
    g.mTimeValue = 7.0f;
    for (int i = 0; i < Gradient::kStops; ++i) {
        g.mColors[size_t(i)] = QColor(10 * i, 20, 30, 255);
        g.mActive[size_t(i)] = true;
    }
    return g;
}
} // namespace

class TestKestraPaintParams : public QObject
{
    Q_OBJECT
private slots:
    void setWithoutGradientTakesTheBasicColoursRamp()
    {
        KestraPaintParams p;
        const QColor basic(20, 120, 220);
        // With the use-gradient flag false, Set must replace the colours and active flags while
        // keeping the name and time value.
        p.Set(named_gradient(), basic, false, PaletteGradientTargetColor::WHITE);
        Gradient ramp = named_gradient();
        ramp.SetDefaultFromColor(basic);
        QVERIFY(p.mValid);
        QVERIFY(!p.mUseGradient);
        QCOMPARE(p.mTargetColor, PaletteGradientTargetColor::WHITE);
        QCOMPARE(p.mGradient.mName, QString("Ember"));
        QCOMPARE(p.mGradient.mTimeValue, 7.0f);
        QVERIFY(p.mGradient.mColors == ramp.mColors);
        QVERIFY(p.mGradient.mActive == ramp.mActive);

        // With the flag true, the gradient's own colours are kept.
        p.Set(named_gradient(), basic, true, PaletteGradientTargetColor::BLACK);
        QVERIFY(p.mGradient.mColors == named_gradient().mColors);
    }

    void assignLeavesTheValidMark()
    {
        KestraPaintParams p;
        p.Assign(named_gradient(), QColor(1, 2, 3), true, PaletteGradientTargetColor::BLACK);
        QVERIFY(!p.mValid);
        QVERIFY(p.mUseGradient);
        QVERIFY(p.mGradient.mColors == named_gradient().mColors);
        QCOMPARE(p.mTargetColor, PaletteGradientTargetColor::BLACK);

        KestraPaintParams copy;
        // Marking p valid by hand checks that copy assignment carries mValid along with the other
        // fields.
        p.mValid = true;
        copy = p;
        QVERIFY(copy.mValid && copy.mUseGradient);
        QVERIFY(copy.mGradient.mColors == p.mGradient.mColors);
    }

    void printsThreeLines_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("tail");
        QTest::newRow("none") << 0 << "  target color: NONE";
        QTest::newRow("black") << 1 << "  target color: BLACK";
        QTest::newRow("white") << 2 << "  target color: WHITE";
        // 3 is no enumerator, yet the one more value the enumeration can hold (its range is 0..3).
        QTest::newRow("3") << 3 << "  target color: NONE";
    }
    void printsThreeLines()
    {
        QFETCH(int, target);
        KestraPaintParams p;
        p.mGradient = named_gradient();
        // Switching stop 1 off makes the printed gradient line read "1:OFF" between two ON stops.
        p.mGradient.mActive[1] = false;
        // For row "3", an out-of-range value is printed as NONE, like 0.
        p.mTargetColor = PaletteGradientTargetColor::Enum(target);
        std::ostringstream os;
        os << p;
        const QStringList lines = QString::fromStdString(os.str()).split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString("  use gradient: 0"));
        QVERIFY(lines[1].startsWith("  gradient: 0:ON:(0, 20, 30, 255) 1:OFF:(10, 20, 30, 255) 2:ON:"));
        QVERIFY(lines[1].endsWith("8:ON:(80, 20, 30, 255) "));
        QTEST(lines[2], "tail");
    }

    void applyHandsGradientAndTargetToThePainter()
    {
        Palette palette;
        FakePainter painter;
        painter.mpPalette = &palette;
        KestraPaintParams p;
        p.Set(named_gradient(), QColor(), true, PaletteGradientTargetColor::WHITE);
        // Clearing the flag after Set shows that ApplyToPalette does not write mUseGradient back
        // to the palette (checked at the end).
        p.mUseGradient = false;
        const bool useBefore = palette.mUseGradient;
        p.ApplyToPalette(&painter);
        QCOMPARE(painter.Calls("SetGuiGradient"), 1);
        QVERIFY(painter.mGuiGradient.mColors == named_gradient().mColors);
        QCOMPARE(palette.mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)->GetValue(),
                 int(PaletteGradientTargetColor::WHITE));
        QCOMPARE(palette.mUseGradient, useBefore); // not handed back
    }
};

QTEST_MAIN(TestKestraPaintParams)
#include "test_kestra_paint_params.moc"
