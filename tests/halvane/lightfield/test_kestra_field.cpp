/*
 * Checks a single light field through its parameter set, apart from any editor. The parameter
 * objects hold what sliders and setters write, while the plain members such as mMass change only
 * when UpdateTargetVars runs or a copy is made. Float parameters store the signed square of the
 * slider input and clamp both sides. Randomize is fed a fixed random sequence so that each drawn
 * value can be matched exactly.
 */
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/random.h"
#include "halvane/lightfield/kestra_field.h"

#include <QtTest>
#include <sstream>

namespace
{
using Ids = KestraFieldsParameterIds;

// The cast relies on FIELD_POS being a two-float coordinate parameter, which the default-field
// test asserts through GetType.
ParameterCoord2f* pos_of(KestraField const& f)
{
    return static_cast<ParameterCoord2f*>(f.mpParameters->Get(Ids::FIELD_POS));
}

// Returns the parameter object itself, so setting through it leaves the field's plain members
// untouched until UpdateTargetVars.
ParameterFloat* float_of(KestraField const& f, Ids::Enum id)
{
    return f.mpParameters->GetFloat(id);
}
} // namespace

class TestKestraField : public QObject
{
    Q_OBJECT
private slots:
    // A new field has exactly four parameters, each with its enum id and its qualified enum name,
    // and all of its members start at zero.
    void defaultFieldHasFourZeroParameters()
    {
        KestraField f;
        QCOMPARE(f.mPos, Coord2d<float>(0.0f, 0.0f));
        QCOMPARE(f.mMass, 0.0f);
        QCOMPARE(f.mDistZ, 0.0f);
        QCOMPARE(f.mDistLength, 0.0f);
        QVERIFY(!f.mEditorFlags[0] && !f.mEditorFlags[1]);
        QCOMPARE(f.mpParameters->GetCount(), 4);
        const std::pair<Ids::Enum, char const*> names[] = {
            {Ids::FIELD_POS, "KestraFieldsParameterIds::FIELD_POS"},
            {Ids::FIELD_MASS, "KestraFieldsParameterIds::FIELD_MASS"},
            {Ids::FIELD_DIST_Z, "KestraFieldsParameterIds::FIELD_DIST_Z"},
            {Ids::FIELD_DIST_LENGTH, "KestraFieldsParameterIds::FIELD_DIST_LENGTH"}};
        for (auto const& n : names) {
            Parameter* p = f.mpParameters->Get(n.first);
            QVERIFY(p);
            QCOMPARE(p->GetId(), int(n.first));
            QCOMPARE(QString::fromStdString(p->GetName()), QString(n.second));
        }
        QCOMPARE(f.mpParameters->Get(Ids::FIELD_POS)->GetType(), ParameterType::COORD2F);
    }

    // The sliders run on the signed square root of the stored value.
    void sliderCurve_data()
    {
        // Each row writes the slider side with SetValueIn, then reads the stored value and the
        // slider side back.
        QTest::addColumn<int>("id");
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("inputBack");
        // Input 1000 gives 1000 × 1000 = 1000000 stored, and the square root gives 1000 again.
        QTest::newRow("mass 1000") << int(Ids::FIELD_MASS) << 1000.0f << 1000000.0f << 1000.0f;
        QTest::newRow("mass 300") << int(Ids::FIELD_MASS) << 300.0f << 90000.0f << 300.0f;
        // The sign is kept apart from the square: -300 gives -90000, not 90000.
        QTest::newRow("mass -300") << int(Ids::FIELD_MASS) << -300.0f << -90000.0f << -300.0f;
        QTest::newRow("depth -2") << int(Ids::FIELD_DIST_Z) << -2.0f << -4.0f << -2.0f;
        // The input limit is 1000000, and its square 1e12 becomes 999999995904 as the nearest
        // float.
        QTest::newRow("mass top") << int(Ids::FIELD_MASS) << 1000000.0f << 999999995904.0f << 1000000.0f;
        // The input -2000000 is clamped to -1000000 first, so the stored value is -(1e6)² and the
        // read-back is -1000000.
        QTest::newRow("mass bottom") << int(Ids::FIELD_MASS) << -2000000.0f << -999999995904.0f
                                     << -1000000.0f;
        QTest::newRow("length 12") << int(Ids::FIELD_DIST_LENGTH) << 12.0f << 144.0f << 12.0f;
        // Length has no negative side: -5 is clamped to 0 both as input and as value.
        QTest::newRow("length below 0") << int(Ids::FIELD_DIST_LENGTH) << -5.0f << 0.0f << 0.0f;
    }
    void sliderCurve()
    {
        QFETCH(int, id);
        QFETCH(float, input);
        QFETCH(float, value);
        QFETCH(float, inputBack);
        KestraField f;
        ParameterFloat* p = float_of(f, Ids::Enum(id));
        p->SetValueIn(input);
        QCOMPARE(p->GetValue(), value);
        QCOMPARE(p->GetValueIn(), inputBack);
    }

    void valueSideReadsBackThroughTheCurve()
    {
        KestraField f;
        ParameterFloat* mass = float_of(f, Ids::FIELD_MASS);
        // Writing the value side directly is also read back through the curve: -4 gives a signed
        // root of -2.
        mass->SetValue(-4.0f);
        QCOMPARE(mass->GetValueIn(), -2.0f);
        mass->SetValue(2e12f); // clamped to the value range
        QCOMPARE(mass->GetValue(), 999999995904.0f);
        ParameterFloat* length = float_of(f, Ids::FIELD_DIST_LENGTH);
        // The floor of 0 also holds when the value is set directly, not only through the slider.
        length->SetValue(-7.0f);
        QCOMPARE(length->GetValue(), 0.0f);
    }

    void membersFollowOnlyOnUpdate()
    {
        KestraField f;
        float_of(f, Ids::FIELD_MASS)->SetValue(50.0f);
        pos_of(f)->SetValue(Coord2d<float>(3.0f, 4.0f));
        // The parameters have changed, but the members still hold their defaults.
        QCOMPARE(f.mMass, 0.0f);
        QCOMPARE(f.mPos, Coord2d<float>(0.0f, 0.0f));
        f.UpdateTargetVars();
        QCOMPARE(f.mMass, 50.0f);
        QCOMPARE(f.mPos, Coord2d<float>(3.0f, 4.0f));
    }

    void copyIsEqualAndIndependent()
    {
        KestraField source;
        pos_of(source)->SetValue(Coord2d<float>(12.0f, 34.0f));
        float_of(source, Ids::FIELD_MASS)->SetValue(5.0f);
        float_of(source, Ids::FIELD_DIST_Z)->SetValue(-6.0f);
        float_of(source, Ids::FIELD_DIST_LENGTH)->SetValue(7.0f);
        source.mEditorFlags[1] = true;

        // The copy gets its own parameter objects, as the pointer comparison below shows, and each
        // one targets the copy's members.
        KestraField copy(source);
        QVERIFY(copy == source);
        QCOMPARE(copy.mMass, 5.0f); // the assignment refreshes the members
        QCOMPARE(copy.mPos, Coord2d<float>(12.0f, 34.0f));
        QVERIFY(copy.mEditorFlags[1] && !copy.mEditorFlags[0]);
        QVERIFY(copy.mpParameters->Get(Ids::FIELD_MASS) != source.mpParameters->Get(Ids::FIELD_MASS));
        QCOMPARE(float_of(copy, Ids::FIELD_MASS)->GetTargetVar(), &copy.mMass);

        float_of(copy, Ids::FIELD_MASS)->SetValue(9.0f);
        // Changing the copy leaves the source's parameter at 5. The source's mMass stays 0 because
        // the source itself was never updated.
        copy.UpdateTargetVars();
        QCOMPARE(float_of(source, Ids::FIELD_MASS)->GetValue(), 5.0f);
        QCOMPARE(source.mMass, 0.0f);
        // Equality follows the parameter values, so mass 9 against mass 5 is unequal even though
        // the members were never compared.
        QVERIFY(!(copy == source));

        // Editor marks play no part in the comparison.
        KestraField other(source);
        other.mEditorFlags[0] = true;
        QVERIFY(other == source);
    }

    void setValuesFromTakesParametersOnly()
    {
        KestraField source;
        float_of(source, Ids::FIELD_MASS)->SetValue(11.0f);
        source.mEditorFlags[0] = true;
        KestraField target;
        // Only the parameter values move across. Neither the target's members nor its editor flags
        // change, yet the two fields compare equal.
        target.SetValuesFrom(source);
        QCOMPARE(float_of(target, Ids::FIELD_MASS)->GetValue(), 11.0f);
        QCOMPARE(target.mMass, 0.0f);
        QVERIFY(!target.mEditorFlags[0]);
        QVERIFY(target == source);
    }

    void singleParameterCompareAndCopy()
    {
        KestraField a;
        KestraField b;
        float_of(b, Ids::FIELD_DIST_Z)->SetValue(3.0f);
        // Both masses are still at their default, so the mass matches even while the depths
        // differ.
        QVERIFY(a.HasSameValueAs(b, Ids::FIELD_MASS));
        QVERIFY(!a.HasSameValueAs(b, Ids::FIELD_DIST_Z));
        // Copying just the one differing parameter is enough to make the whole fields equal.
        a.SetValueFrom(b, Ids::FIELD_DIST_Z);
        QVERIFY(a.HasSameValueAs(b, Ids::FIELD_DIST_Z));
        QVERIFY(a == b);
    }

    void printsMembers()
    {
        KestraField f;
        pos_of(f)->SetValue(Coord2d<float>(12.0f, 34.0f));
        float_of(f, Ids::FIELD_MASS)->SetValue(5.0f);
        float_of(f, Ids::FIELD_DIST_Z)->SetValue(6.0f);
        float_of(f, Ids::FIELD_DIST_LENGTH)->SetValue(7.0f);
        // Without this call the members would still be zero. Whole floats print with no decimals,
        // so 12 appears as "12".
        f.UpdateTargetVars();
        std::ostringstream os;
        os << f;
        QCOMPARE(QString::fromStdString(os.str()), QString("[x:12 y:34 m:5 z:6 l:7]"));
    }

    // Seed 1 gives the draws 41, 18467, 6334, 26500, 19169: position from the first two, then mass,
    // depth and length, one draw each.
    void randomizeWithKnownDraws_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("mass");
        QTest::addColumn<float>("depth");
        QTest::addColumn<float>("length");
        QTest::newRow("mode 0") << 200 << 100 << 0 << 1.0f << 0 << 141.0f << -110.0f << -30670.0f << 809.0f
                                << 292.0f;
        QTest::newRow("mode 3, slot 1")
            << 200 << 100 << 3 << 1.0f << 1 << 141.0f << -110.0f << 9746.0f << 809.0f << 292.0f;
        QTest::newRow("mode 5, slot 1, odd size")
            << 201 << 101 << 5 << 1.0f << 1 << 141.0f << -110.0f << 20137.0f << 8278.0f << 6265.0f;
        QTest::newRow("mode 7") << 200 << 100 << 7 << 1.0f << 2 << 141.0f << -110.0f << -61340.0f << 8278.0f
                                << 6265.0f;
        QTest::newRow("mode 8") << 200 << 100 << 8 << 1.0f << 0 << 141.0f << -110.0f << -30670.0f << 3470.0f
                                << 2925.0f;
        QTest::newRow("mode 9, scale 2")
            << 640 << 480 << 9 << 2.0f << 1 << 401.0f << -79.0f << 38982.0f << 13879.0f << 11700.0f;
        QTest::newRow("mode 2, scale 0.5")
            << 640 << 480 << 2 << 0.5f << 0 << 340.0f << 160.0f << -7668.0f << 202.0f << 73.0f;
    }
    void randomizeWithKnownDraws()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, mode);
        QFETCH(float, scale);
        QFETCH(int, index);
        KestraField f;
        int announced = 0;
        // Counts every change announcement from the parameter set, so the test can check that
        // Randomize reports through the parameters as well as the members.
        f.mpParameters->AddCallback(
            any_thread(), [&](Parameter*) { ++announced; }, false);
        // Reseeding makes each row start from the same draws, so the row's numbers depend only on
        // size, mode, scale and slot.
        srand15(1);
        const float returned = f.Randomize(width, height, mode, scale, index);
        QCOMPARE(rand15(), 15724); // exactly five draws were taken
        QTEST(f.mPos.x, "x");
        QTEST(f.mPos.y, "y");
        QTEST(f.mMass, "mass");
        QTEST(f.mDistZ, "depth");
        QTEST(f.mDistLength, "length");
        // Randomize returns the new mass it has drawn.
        QCOMPARE(returned, f.mMass);
        // The parameters carry the same values and announced them.
        QCOMPARE(pos_of(f)->GetValue(), f.mPos);
        QCOMPARE(float_of(f, Ids::FIELD_MASS)->GetValue(), f.mMass);
        QCOMPARE(float_of(f, Ids::FIELD_DIST_Z)->GetValue(), f.mDistZ);
        QCOMPARE(float_of(f, Ids::FIELD_DIST_LENGTH)->GetValue(), f.mDistLength);
        // One announcement for each of the four parameters, so no parameter is skipped or reported
        // twice.
        QCOMPARE(announced, 4);
    }

    void randomizeStaysNearTheCentre()
    {
        srand15(99);
        for (int i = 0; i < 2000; ++i) {
            KestraField f;
            const int index = i % 3;
            // Cycles through modes 0 to 4 and slots 0 to 2 across 2000 fields on one continuing
            // sequence. On a 1000 × 800 canvas the position must stay within 320 and 160 of the
            // centre (500, 400).
            f.Randomize(1000, 800, i % 5, 1.0f, index);
            QVERIFY(std::fabs(f.mPos.x - 500.0f) <= 320.0f);
            QVERIFY(std::fabs(f.mPos.y - 400.0f) <= 160.0f);
            if (index == 1)
                QVERIFY(f.mMass >= 100.0f);
            QVERIFY(f.mDistLength >= 0.0f);
        }
    }
};

// The Q_OBJECT slots run as test functions without an application object, since nothing here draws
// or uses events.
QTEST_APPLESS_MAIN(TestKestraField)
#include "test_kestra_field.moc"
