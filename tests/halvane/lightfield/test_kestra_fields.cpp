/*
 * Tests `KestraFields`, the table of up to `kMaxFields` light fields with their shared and brush
 * parameters. Slots hold the fields, and `mOrder` lists slots by position; the first `mCount`
 * positions are the active fields. Members such as `mCount` and `mMass` follow their parameters
 * only when `UpdateTargetVars` runs. The tests check the parameter ranges and defaults, the
 * clamping of the count, reordering and removal that keep removed slots behind the active ones,
 * and resizing of values and keyframes. They also check copy, equality and assignment, the index
 * each callback reports, the centre, randomizing, enum texts and printing.
 */
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/animation/animation.h"
#include "halvane/lightfield/kestra_fields.h"

#include <QtTest>
#include <cmath>
#include <sstream>

namespace
{
using Ids = KestraFieldsParameterIds;
using BrushIds = KestraBrushParameterIds;

// Relies on the `FIELD_POS` parameter being a `ParameterCoord2f`.
ParameterCoord2f* pos_of(KestraField const& f)
{
    return static_cast<ParameterCoord2f*>(f.mpParameters->Get(Ids::FIELD_POS));
}

// Returns the slots in position order as a `QList`, so a failing `QCOMPARE` prints the whole
// order.
QList<int> order_of(KestraFields const& s)
{
    return QList<int>(s.mOrder.begin(), s.mOrder.end());
}

// Gives the field in slot i the position (i, 10 i), mass i + 1, depth 2 i and length 3 i.
void number_fields(KestraFields& s)
{
    // Every slot is numbered, active or not, so a slot can be recognised after it is moved,
    // removed or brought back.
    for (int i = 0; i < KestraFields::kMaxFields; ++i) {
        KestraField& f = s.mFields[size_t(i)];
        pos_of(f)->SetValue(Coord2d<float>(float(i), float(10 * i)));
        f.mpParameters->GetFloat(Ids::FIELD_MASS)->SetValue(float(i + 1));
        f.mpParameters->GetFloat(Ids::FIELD_DIST_Z)->SetValue(float(2 * i));
        f.mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->SetValue(float(3 * i));
    }
}
} // namespace

class TestKestraFields : public QObject
{
    Q_OBJECT
private slots:
    // Keyframes live in the `Animation` singleton, so they are cleared after each test function.
    void cleanup() { Animation::Instance()->mKeyframes.clear(); }

    // Every number parameter: id, name, input range, value range, default and its slider position.
    void numberParameters_data()
    {
        QTest::addColumn<bool>("brush");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("inMin");
        QTest::addColumn<float>("inMax");
        QTest::addColumn<float>("outMin");
        QTest::addColumn<float>("outMax");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("input");
        auto row = [](bool brush, int id, char const* name, float inMin, float inMax, float outMin,
                      float outMax, float value, float input) {
            QTest::newRow(name) << brush << id << QString(name) << inMin << inMax << outMin << outMax << value
                                << input;
        };
        // Each row gives the input range, the value range, the default and the input that shows
        // the default. For example, `OPACITY` maps 0..100 onto 0..1, so 0.4 sits at 40.
        row(false, Ids::COUNT, "KestraFieldsParameterIds::COUNT", 0, 12, 0, 12, 4, 4);
        row(false, Ids::OPACITY, "KestraFieldsParameterIds::OPACITY", 0, 100, 0, 1, 0.4f, 40);
        row(false, Ids::TARGET_ITERATIONS, "KestraFieldsParameterIds::TARGET_ITERATIONS", 1, 999999, 1,
            999999, 5000, 5000);
        row(false, Ids::TINT_STRENGTH, "KestraFieldsParameterIds::TINT_STRENGTH", 0, 100, 0, 1, 0.2f, 20);
        row(false, Ids::GLOW_STRENGTH, "KestraFieldsParameterIds::GLOW_STRENGTH", 0, 100, 0, 1, 0.15f, 15);
        row(false, Ids::GLOW_RADIUS, "KestraFieldsParameterIds::GLOW_RADIUS", 0, 100, 1, 50, 6, 10);
        row(false, Ids::BLUR_RADIUS, "KestraFieldsParameterIds::BLUR_RADIUS", 0, 100, 1, 50, 6, 10);
        row(true, BrushIds::VARIATIONS_NUMBER, "KestraBrushParameterIds::VARIATIONS_NUMBER", 1, 50, 1, 50, 50,
            50);
        // Linear from 1..100 onto 0.1..10: the value 1 sits at input 10.
        row(true, BrushIds::VARIATIONS_SCALE, "KestraBrushParameterIds::VARIATIONS_SCALE", 1, 100, 0.1f, 10,
            1, 10);
        // Linear from 0..100 onto 0..0.2: 0.08 sits at input 40 and 0.04 at input 20.
        row(true, BrushIds::WAVE_LENGTH, "KestraBrushParameterIds::WAVE_LENGTH", 0, 100, 0, 0.2f, 0.08f, 40);
        row(true, BrushIds::WAVE_AMPLITUDE, "KestraBrushParameterIds::WAVE_AMPLITUDE", 0, 100, 0, 0.2f, 0.04f,
            20);
    }
    // Finds the parameter in the brush set or the field set by id, then checks its name, its range
    // map, a step of 1, its value and input, and that its target member already holds the default.
    void numberParameters()
    {
        QFETCH(bool, brush);
        QFETCH(int, id);
        QFETCH(float, value);
        KestraFields s;
        Parameter* p =
            brush ? s.mpBrushParameters->Get(BrushIds::Enum(id)) : s.mpParameters->Get(Ids::Enum(id));
        QVERIFY(p);
        QTEST(QString::fromStdString(p->GetName()), "name");
        RangeMap* map = nullptr;
        float got = 0;
        float input = 0;
        // Only int and float parameters set `map`; any other kind fails the `QVERIFY(map)` check
        // below.
        if (auto* i = dynamic_cast<ParameterInt*>(p)) {
            map = i->GetRangeMap();
            got = float(i->GetValue());
            input = float(i->GetValueIn());
            QCOMPARE(float(*i->GetTargetVar()), value); // the member holds the default at once
        } else if (auto* f = dynamic_cast<ParameterFloat*>(p)) {
            map = f->GetRangeMap();
            got = f->GetValue();
            input = f->GetValueIn();
            QCOMPARE(*f->GetTargetVar(), value);
        }
        QVERIFY(map);
        QTEST(map->mInMin, "inMin");
        QTEST(map->mInMax, "inMax");
        QTEST(map->mOutMin, "outMin");
        QTEST(map->mOutMax, "outMax");
        QCOMPARE(map->mStep, 1.0f);
        QCOMPARE(got, value);
        QTEST(input, "input");
    }

    void otherDefaults()
    {
        KestraFields s;
        // The shared set has 13 parameters, the same 13 that the callback replay reports with
        // index -1.
        QCOMPARE(s.mpParameters->GetCount(), 13);
        QCOMPARE(s.mpBrushParameters->GetCount(), 6);
        // The order starts as the identity, with the first 4 positions active.
        QCOMPARE(order_of(s), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        QCOMPARE(s.mCount, 4);
        QCOMPARE(s.mSeed, 0);
        for (Ids::Enum id : {Ids::TARGET_ITERATIONS_OVERRIDE, Ids::DO_TINT, Ids::DO_GLOW, Ids::DO_BLUR})
            QCOMPARE(s.mpParameters->GetBool(id)->GetValue(), false);
        QVERIFY(!s.mTargetIterationsOverride && !s.mDoTint && !s.mDoGlow && !s.mDoBlur);
        QCOMPARE(s.mpParameters->GetEnum(Ids::TINT_DIRECTION)->GetValue(),
                 int(ImageEffectsTintDirection::DOWN));
        QCOMPARE(s.mTintDirection, ImageEffectsTintDirection::DOWN);
        auto* tint = static_cast<ParameterColor*>(s.mpParameters->Get(Ids::TINT_COLOR));
        QVERIFY(tint->GetValue() == ColorAuc(95, 0, 255, 255));
        QVERIFY(s.mTintColor == ColorAuc(95, 0, 255, 255));
        QCOMPARE(QString::fromStdString(tint->GetName()), QString("KestraFieldsParameterIds::TINT_COLOR"));
        QCOMPARE(s.mpBrushParameters->GetEnum(BrushIds::VARIATIONS_TYPE)->GetValue(), 0);
        QCOMPARE(s.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->GetValue(), 0);
        QCOMPARE(QString::fromStdString(s.mpBrushParameters->Get(BrushIds::WAVE_TYPE)->GetName()),
                 QString("KestraBrushParameterIds::WAVE_TYPE"));
        // The enums accept exactly their values.
        QVERIFY(!s.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->SetValue(5));
        QVERIFY(s.mpParameters->GetEnum(Ids::TINT_DIRECTION)->SetValue(ImageEffectsTintDirection::RIGHT));
        QVERIFY(!s.mPaintParams.mValid);
        // The field members are zero at construction; only the parameters carry defaults.
        for (KestraField const& f : s.mFields) {
            QCOMPARE(f.mPos, Coord2d<float>(0.0f, 0.0f));
            QCOMPARE(f.mMass, 0.0f);
        }
    }

    // The count is clamped to 0..12 when the members are updated: 13 gives 12 and -1 gives 0.
    void countClamps_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("expected");
        QTest::newRow("13") << 13 << 12;
        QTest::newRow("-1") << -1 << 0;
        QTest::newRow("7") << 7 << 7;
    }
    void countClamps()
    {
        QFETCH(int, set);
        KestraFields s;
        s.mpParameters->GetInt(Ids::COUNT)->SetValue(set);
        s.UpdateTargetVars();
        QTEST(s.mCount, "expected");
    }

    void removeFieldsKeepsRemovedOnesBehind_data()
    {
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("order");
        // The removed slots move to just after the remaining active ones. Removing position 1 from
        // 0..11 with 4 active gives 0, 2, 3, then 1, then 4..11.
        QTest::newRow("position 1") << QList<int>{1} << 3 << QList<int>{0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("none") << QList<int>{} << 4 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("last") << QList<int>{3} << 3 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        // With every field removed, the expected order is built in the test, because the order of
        // the removed slots follows the set's iteration.
        QTest::newRow("all") << QList<int>{0, 1, 2, 3} << 0 << QList<int>{};
        // Positions outside the active range would put a slot in the order twice; they are ignored.
        QTest::newRow("inactive") << QList<int>{6} << 4 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    }
    void removeFieldsKeepsRemovedOnesBehind()
    {
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, order);
        KestraFields s;
        number_fields(s);
        s.UpdateTargetVars();
        const std::unordered_set<int> set(positions.begin(), positions.end());
        s.RemoveFields(set);
        QTEST(s.mCount, "count");
        QTEST(s.mpParameters->GetInt(Ids::COUNT)->GetValue(), "count");
        if (order.isEmpty()) {
            // The removed fields follow in the set's own iteration order.
            for (int p : set)
                order << p;
            for (int i = 4; i < 12; ++i)
                order << i;
        }
        QCOMPARE(order_of(s), order);
        // Whatever is removed, the order stays a permutation of all 12 slots.
        QList<int> sorted = order_of(s);
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }

    void removedFieldComesBackUnchanged()
    {
        KestraFields s;
        number_fields(s);
        s.UpdateTargetVars();
        // Slot 1 leaves the active range, and raising the count to 4 brings it back at position 3.
        // Its mass is still 2 and its position (1, 10), as `number_fields` set them.
        s.RemoveFields({1});
        s.mpParameters->GetInt(Ids::COUNT)->SetValue(4);
        s.UpdateTargetVars();
        KestraField const& back = s.mFields[size_t(s.mOrder[3])];
        QCOMPARE(s.mOrder[3], 1);
        QCOMPARE(back.mMass, 2.0f);
        QCOMPARE(back.mPos, Coord2d<float>(1.0f, 10.0f));
    }

    void reorderingWithinTheActiveFields()
    {
        KestraFields s;
        // Swapping a position with itself succeeds while at least two fields are active.
        QVERIFY(s.SwapFields(0, 0));
        QCOMPARE(order_of(s).mid(0, 4), (QList<int>{0, 1, 2, 3}));
        QVERIFY(s.SwapFields(0, 3));
        QCOMPARE(order_of(s).mid(0, 4), (QList<int>{3, 1, 2, 0}));
        // Only active positions can be swapped, so 4 and -1 are refused when 4 are active.
        QVERIFY(!s.SwapFields(0, 4));
        QVERIFY(!s.SwapFields(-1, 0));
        // Moves position 1's slot to the last active position: {3, 1, 2, 0} becomes {3, 2, 0, 1}.
        s.MoveFieldToEnd(1);
        QCOMPARE(order_of(s).mid(0, 5), (QList<int>{3, 2, 0, 1, 4}));
        s.MoveFieldToEnd(3); // already last: nothing
        s.MoveFieldToEnd(7); // inactive: nothing
        QCOMPARE(order_of(s).mid(0, 5), (QList<int>{3, 2, 0, 1, 4}));
        // Removes position 0 (slot 3), which goes just after the 3 remaining active slots.
        s.RemoveField(0);
        QCOMPARE(s.mCount, 3);
        QCOMPARE(s.mpParameters->GetInt(Ids::COUNT)->GetValue(), 3);
        QCOMPARE(order_of(s).mid(0, 5), (QList<int>{2, 0, 1, 3, 4}));

        s.mpParameters->GetInt(Ids::COUNT)->SetValue(1);
        s.UpdateTargetVars();
        // With one active field, even a swap with itself is refused.
        QVERIFY(!s.SwapFields(0, 0));
    }

    void resizeScalingFieldsAndKeyframes()
    {
        KestraFields s;
        number_fields(s);
        Animation* animation = Animation::Instance();
        KestraField& f5 = s.mFields[5];
        Parameter* pos = f5.mpParameters->Get(Ids::FIELD_POS);
        Parameter* mass = f5.mpParameters->Get(Ids::FIELD_MASS);
        animation->Track(pos)[3] = std::make_shared<Keyframe>(3, std::vector<float>{40.0f, 80.0f});
        animation->Track(mass)[3] = std::make_shared<Keyframe>(3, std::vector<float>{8.0f});

        // Slot 5 starts at (5, 50) with mass 6, depth 10 and length 15. With t = 0.5 the position
        // halves to (2.5, 25), while mass, depth and length shrink by t² = 0.25 to 1.5, 2.5 and
        // 3.75. Keyframes scale the same way: (40, 80) becomes (20, 40) and 8 becomes 2.
        s.Resize(200, 200, 100, 400, true); // t = min(0.5, 2)
        QCOMPARE(s.mWidth, 100);
        QCOMPARE(s.mHeight, 400);
        QCOMPARE(pos_of(f5)->GetValue(), Coord2d<float>(2.5f, 25.0f));
        QCOMPARE(f5.mpParameters->GetFloat(Ids::FIELD_MASS)->GetValue(), 1.5f);
        QCOMPARE(f5.mpParameters->GetFloat(Ids::FIELD_DIST_Z)->GetValue(), 2.5f);
        QCOMPARE(f5.mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->GetValue(), 3.75f);
        QCOMPARE(f5.mMass, 0.0f); // members follow at the next update
        Keyframe const& kp = *animation->Track(pos)[3];
        QCOMPARE(kp.mValue, (std::vector<float>{20.0f, 40.0f}));
        QCOMPARE(kp.mIn, (std::vector<float>{20.0f, 40.0f}));
        QCOMPARE(animation->Track(mass)[3]->mValue, (std::vector<float>{2.0f}));
    }

    void resizeWithoutScalingMovesEveryField()
    {
        KestraFields s;
        number_fields(s);
        Animation* animation = Animation::Instance();
        Parameter* pos11 = s.mFields[11].mpParameters->Get(Ids::FIELD_POS);
        animation->Track(pos11)[7] = std::make_shared<Keyframe>(7, std::vector<float>{1.0f, 2.0f});
        // Without scaling, widening from 100 to 200 shifts every field and keyframe by half the
        // growth: x + 50. The height is unchanged, so y stays put, and mass is untouched.
        s.Resize(100, 100, 200, 100, false);
        for (int i = 0; i < KestraFields::kMaxFields; ++i) {
            QCOMPARE(pos_of(s.mFields[size_t(i)])->GetValue(),
                     Coord2d<float>(float(i) + 50.0f, float(10 * i)));
            QCOMPARE(s.mFields[size_t(i)].mpParameters->GetFloat(Ids::FIELD_MASS)->GetValue(), float(i + 1));
        }
        QCOMPARE(animation->Track(pos11)[7]->mValue, (std::vector<float>{51.0f, 2.0f}));
        QCOMPARE(animation->Track(pos11)[7]->mOut, (std::vector<float>{51.0f, 2.0f}));
    }

    void resizeFromNoSizeKeepsTheFields()
    {
        KestraFields s;
        number_fields(s);
        // A zero old size leaves every value as it was.
        s.Resize(0, 0, 300, 200, true); // no usable ratio
        QCOMPARE(pos_of(s.mFields[4])->GetValue(), Coord2d<float>(4.0f, 40.0f));
        QCOMPARE(s.mFields[4].mpParameters->GetFloat(Ids::FIELD_MASS)->GetValue(), 5.0f);
    }

    void copyAndEquality()
    {
        KestraFields s;
        number_fields(s);
        s.mpParameters->GetFloat(Ids::OPACITY)->SetValue(0.7f);
        s.mpBrushParameters->GetFloat(BrushIds::WAVE_LENGTH)->SetValue(0.1f);
        s.SwapFields(0, 2);
        s.mSeed = 42;
        s.mWidth = 640;
        s.mPaintParams.mValid = true;
        int heard = 0;
        s.AddCallback(
            any_thread(), [&](int, Parameter*) { ++heard; }, false);

        // The copy takes the parameter values, the order and the seed, and its members are already
        // updated, so `mOpacity` reads 0.7. It does not take the paint parameters or the
        // listeners.
        KestraFields copy(s);
        QVERIFY(copy == s);
        QCOMPARE(copy.mOpacity, 0.7f);
        QCOMPARE(copy.mWaveLength, 0.1f);
        QCOMPARE(copy.mFields[3].mMass, 4.0f);
        QCOMPARE(copy.mOrder[0], 2);
        QVERIFY(!copy.mPaintParams.mValid); // paint parameters are not copied
        const int before = heard;
        copy.mpParameters->GetFloat(Ids::OPACITY)->SetValue(0.1f);
        QCOMPARE(heard, before); // nor are the listeners

        // Equality ignores the width and the height but not the seed.
        KestraFields sized(s);
        sized.mWidth = 1;
        sized.mHeight = 2;
        QVERIFY(sized == s);
        sized.mSeed = 7;
        QVERIFY(sized != s);

        // A different brush enum or a different order also makes the tables unequal; `FieldsEqual`
        // already sees the order.
        KestraFields brush(s);
        brush.mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->SetValue(KestraBrushWaveType::SQUARE);
        QVERIFY(brush != s);
        KestraFields order(s);
        order.SwapFields(0, 1);
        QVERIFY(!order.FieldsEqual(s));
        QVERIFY(order != s);
    }

    void assignmentAnnouncesChangedFieldsBySlot()
    {
        KestraFields target;
        KestraFields source;
        source.mFields[9].mpParameters->GetFloat(Ids::FIELD_MASS)->SetValue(3.0f);
        QList<int> indices;
        target.AddCallback(
            any_thread(), [&](int i, Parameter*) { indices << i; }, false);
        // Assignment announces only the fields whose values changed, by slot index: here only slot
        // 9, whose mass differs.
        target = source;
        QCOMPARE(indices, QList<int>{9});
        QCOMPARE(target.mFields[9].mMass, 3.0f);
    }

    void callbacksReportPositionsThenSlots()
    {
        KestraFields s;
        s.SwapFields(0, 3); // slot 3 is shown at position 0
        QList<QPair<int, int>> heard;
        // With `true`, every parameter is replayed at once. First come the 13 shared ones with
        // index -1, then 12 fields × 4 parameters with indices 0..11, making 61 in all.
        s.AddCallback(
            any_thread(), [&](int i, Parameter* p) { heard << qMakePair(i, p->GetId()); }, true);
        QCOMPARE(heard.size(), 13 + 12 * 4);
        for (int k = 0; k < 13; ++k)
            QCOMPARE(heard[k].first, -1);
        for (int k = 13; k < heard.size(); ++k)
            QCOMPARE(heard[k].first, (k - 13) / 4);

        heard.clear();
        // Later changes report the raw slot, 7 and 3, not the position. A change to a brush
        // parameter is not reported to this listener.
        s.mFields[7].mpParameters->GetFloat(Ids::FIELD_MASS)->SetValue(1.0f);
        s.mFields[3].mpParameters->GetFloat(Ids::FIELD_DIST_Z)->SetValue(1.0f);
        s.mpParameters->GetBool(Ids::DO_GLOW)->SetValue(true);
        s.mpBrushParameters->GetFloat(BrushIds::WAVE_AMPLITUDE)->SetValue(0.1f);
        QCOMPARE(heard, (QList<QPair<int, int>>{qMakePair(7, int(Ids::FIELD_MASS)),
                                                qMakePair(3, int(Ids::FIELD_DIST_Z)),
                                                qMakePair(-1, int(Ids::DO_GLOW))}));
    }

    void fieldsCenter()
    {
        KestraFields s;
        number_fields(s);
        s.SwapFields(0, 3);
        // The mean over active slots 3, 1, 2 and 0 is x = (3 + 1 + 2 + 0) / 4 = 1.5 and y = 15.
        QCOMPARE(s.GetFieldsCenter(), Coord2d<float>(1.5f, 15.0f)); // slots 3, 1, 2, 0
        s.mpParameters->GetInt(Ids::COUNT)->SetValue(0);
        s.UpdateTargetVars();
        const Coord2d<float> none = s.GetFieldsCenter();
        // With no active field, the centre is NaN in both coordinates.
        QVERIFY(std::isnan(none.x) && std::isnan(none.y));
    }

    void randomizeKeepsTheMeanMassNonNegative()
    {
        // Randomizing is run 20 times because its results vary. The count and the order are kept,
        // and the checks hold for the running mean mass, for x within 1.52 × 320 of 640, and for a
        // positive mass in slot 1.
        for (int run = 0; run < 20; ++run) {
            KestraFields s;
            s.SwapFields(1, 2);
            s.Randomize(1280, 720);
            QCOMPARE(s.mWidth, 1280);
            QCOMPARE(s.mHeight, 720);
            QCOMPARE(s.mCount, 4);
            QCOMPARE(s.mOrder[1], 2);
            s.UpdateTargetVars();
            float sum = 0;
            for (int i = 0; i < KestraFields::kMaxFields; ++i) {
                sum += s.mFields[size_t(i)].mMass;
                QVERIFY(sum / float(i + 1) >= 0.0f);
                QVERIFY(std::fabs(s.mFields[size_t(i)].mPos.x - 640.0f) <= 320.0f * 1.52f);
            }
            QVERIFY(s.mFields[1].mMass > 0.0f);
        }
    }

    void enumerationTexts_data()
    {
        QTest::addColumn<bool>("wave");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("wave 0") << true << 0 << "NONE";
        QTest::newRow("wave 1") << true << 1 << "CIRCLE1";
        QTest::newRow("wave 2") << true << 2 << "SQUARE";
        QTest::newRow("wave 3") << true << 3 << "VERTICAL";
        QTest::newRow("wave 4") << true << 4 << "HORIZONTAL";
        // Values outside the enum fall back to the first name: wave 7 gives `NONE` and tint 9
        // gives `UP`.
        QTest::newRow("wave 7") << true << 7 << "NONE";
        QTest::newRow("tint 0") << false << 0 << "UP";
        QTest::newRow("tint 1") << false << 1 << "DOWN";
        QTest::newRow("tint 2") << false << 2 << "LEFT";
        QTest::newRow("tint 3") << false << 3 << "RIGHT";
        QTest::newRow("tint 9") << false << 9 << "UP";
    }
    void enumerationTexts()
    {
        QFETCH(bool, wave);
        QFETCH(int, value);
        const std::string text =
            wave ? KestraBrushWaveType::ToString(value) : ImageEffectsTintDirection::ToString(value);
        QTEST(QString::fromStdString(text), "text");
    }

    void printsActiveFields()
    {
        KestraFields s;
        number_fields(s);
        s.UpdateTargetVars();
        // Only the 2 active fields are printed, by position. After the swap, position 0 shows slot
        // 1: x 1, y 10, m 2, z 2, l 3.
        s.mpParameters->GetInt(Ids::COUNT)->SetValue(2);
        s.UpdateTargetVars();
        s.SwapFields(0, 1);
        std::ostringstream os;
        os << s;
        QCOMPARE(QString::fromStdString(os.str()),
                 QString("field#0: [x:1 y:10 m:2 z:2 l:3]\nfield#1: [x:0 y:0 m:1 z:0 l:0]\n"));
    }
};

// `QTEST_APPLESS_MAIN` creates no application object; none of these tests uses an event queue.
QTEST_APPLESS_MAIN(TestKestraFields)
#include "test_kestra_fields.moc"
