/*
 * Exercises each parameter kind on its own: construction, the link to an owner's variable,
 * clamping and mapping of numeric values between the shown input range and the stored range, enum
 * range checks, copies between parameters, and clones. Data-driven tests receive a Maker per row
 * and call it inside the test, so every row gets a fresh Bound holding the variables, the
 * parameter and text access to the bound variable. A parameter's value reaches its variable only
 * when UpdateTargetVar runs, and ResetOnChange makes the variable's current value the reference
 * for the next notification; the tests check both orders of calls.
 */
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_string.h"

#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

namespace
{
// Marks an operation that returns nothing in the numeric table; same() treats two NaNs as equal so
// such rows still compare.
double const kNaN = std::numeric_limits<double>::quiet_NaN();

// Four values 0 to 3, used as a bounded enumeration whose two ends and both outsides the enum
// tests try.
struct Direction
{
    enum Enum
    {
        UP,
        DOWN,
        LEFT,
        RIGHT
    };
};
// A second enumeration type, there only so IsEnum can be shown to tell enum types apart.
struct Other
{
    enum Enum
    {
        A
    };
};

// One variable per parameter kind, each starting at a value the makers never pass, so a
// constructor that did not write its variable would show up as a mismatch between the parameter's
// text and the variable's text.
struct Vars
{
    int i = -1;
    float f = -1;
    bool b = false;
    std::string s = "unset";
    ColorA<unsigned char> c;
    Coord2d<int> ci;
    Coord2d<float> cf;
};

// A parameter with its own variables and text access to the variable it is bound to.
struct Bound
{
    // Declared before param so it is destroyed after it: the parameter holds a raw pointer into
    // these variables and must go first.
    std::shared_ptr<Vars> vars;
    std::shared_ptr<Parameter> param;
    // Reads the bound variable directly, bypassing the parameter, so tests can see whether
    // UpdateTargetVar has run yet.
    std::function<std::string()> var;
    // Writes the variable the way the owner would, without the parameter taking part; the test
    // fails if the text does not parse for the variable's type.
    std::function<void(std::string const&)> ownerSets;
};

// Takes ownership of p; the lambdas capture only the raw variable pointer, which stays valid
// because the same Bound keeps vars alive.
template <typename T> Bound bindVar(std::shared_ptr<Vars> vars, T* var, Parameter* p)
{
    return {vars, std::shared_ptr<Parameter>(p), [var] { return parameter_value_to_string(*var); },
            [var](std::string const& text) { QVERIFY(parameter_value_from_string(text, *var)); }};
}

using Maker = std::function<Bound()>;

// Returns a factory instead of a parameter: QTest copies the row data, and building the parameter
// only inside the test gives each row its own variables. The initial value is passed as given,
// unclamped, as the constructor rows require.
Maker intMaker(int min, int max, int value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->i, new ParameterInt(&v->i, 1, "Ids::INT", min, max, value));
    };
}
// Uses one range for both input and stored value, so the rows expect a stored 0.5 to read as input
// 1 after rounding half away from zero with step 1.
Maker floatMaker(float min, float max, float value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->f, new ParameterFloat(&v->f, 2, "Ids::FLOAT", min, max, value));
    };
}
// The first pair is the input range shown to the user, the second the stored range; with input
// 0..100 and stored 0..1, a stored 0.2 reads as input 20.
Maker floatMaker(float inMin, float inMax, float outMin, float outMax, float value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->f,
                       new ParameterFloat(&v->f, 2, "Ids::FLOAT", inMin, inMax, outMin, outMax, value));
    };
}
// Takes a function that builds the map rather than a map, because each parameter consumes its own
// unique_ptr and every call of the Maker needs a new one.
Maker floatMapMaker(std::function<std::unique_ptr<RangeMap>()> map, float value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->f, new ParameterFloat(&v->f, 2, "Ids::FLOAT", map(), value));
    };
}
Maker boolMaker(bool value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->b, new ParameterBool(&v->b, 3, "Ids::BOOL", value));
    };
}
Maker stringMaker(std::string value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->s, new ParameterString(&v->s, 5, "Ids::STRING", value));
    };
}
Maker colorMaker(ColorA<unsigned char> value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->c, new ParameterColor(&v->c, 6, "Ids::COLOR", value));
    };
}
Maker coord2iMaker(Coord2d<int> value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->ci, new ParameterCoord2i(&v->ci, 7, "Ids::COORD2I", value));
    };
}
Maker coord2fMaker(Coord2d<float> value)
{
    return [=] {
        auto v = std::make_shared<Vars>();
        return bindVar(v, &v->cf, new ParameterCoord2f(&v->cf, 8, "Ids::COORD2F", value));
    };
}

// Squares while keeping the sign, so a map using it stays monotonic over negative values;
// signedSqrt undoes it, e.g. signedSquare(-3) is -9 and signedSqrt(-9) is -3.
float signedSquare(float x)
{
    return x * std::fabs(x);
}
float signedSqrt(float y)
{
    // Takes the root in double before narrowing, so values near the map's ends such as 1e12 keep
    // full precision in the root.
    double const r = std::sqrt(std::fabs(double(y)));
    return float(y < 0 ? -r : r);
}

// The input position of a numeric parameter as text, "" for other types.
QString inputText(Parameter* p)
{
    // GetValueIn is the value as the input range shows it, after stepping; converting it with the
    // same text routine as the values lets the rows write it as plain text.
    if (auto* i = dynamic_cast<ParameterInt*>(p))
        return QString::fromStdString(parameter_value_to_string(i->GetValueIn()));
    if (auto* f = dynamic_cast<ParameterFloat*>(p))
        return QString::fromStdString(parameter_value_to_string(f->GetValueIn()));
    return QString();
}

// NaN never compares equal to itself, so rows expecting NaN need the explicit check.
bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

using EnumParam = ParameterEnumTarget<Direction::Enum>;
} // namespace

// Registers Maker with Qt's meta-type system, which QTest::addColumn needs to store a factory in
// the data table.
Q_DECLARE_METATYPE(Maker)

class TestParameterTypes : public QObject
{
    Q_OBJECT
private slots:
    // Each constructor writes the initial value, unclamped, into the variable and announces nothing.
    void constructors_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("input");

        QTest::newRow("int") << intMaker(0, 10, 4) << int(ParameterType::INT) << "4"
                             << "4";
        // The initial 20 stays 20 in the parameter and its variable, while the input reading is
        // clamped to the top end 10.
        QTest::newRow("int above its range") << intMaker(0, 10, 20) << int(ParameterType::INT) << "20"
                                             << "10";
        // Reversed ends still accept 3, which lies between them.
        QTest::newRow("int ends reversed") << intMaker(10, 0, 3) << int(ParameterType::INT) << "3"
                                           << "3";
        // 0.5 on a 0..1 input range rounds half away from zero to input 1; -3 in the next row
        // clamps to input 0.
        QTest::newRow("float") << floatMaker(0, 1, 0.5f) << int(ParameterType::FLOAT) << "0.5"
                               << "1";
        QTest::newRow("float below its range") << floatMaker(0, 1, -3) << int(ParameterType::FLOAT) << "-3"
                                               << "0";
        // Stored 0.2 on 0..1 reads as 20 on the input range 0..100.
        QTest::newRow("float shown 0..100")
            << floatMaker(0, 100, 0, 1, 0.2f) << int(ParameterType::FLOAT) << "0.2"
            << "20";
        // Stored 1 on 0.1..10 maps to 1 + (1 - 0.1) / 9.9 * 99 = 10 on the input range 1..100.
        QTest::newRow("float shown 1..100")
            << floatMaker(1, 100, 0.1f, 10, 1) << int(ParameterType::FLOAT) << "1"
            << "10";
        // Stored 2 lies beyond 0..1, so the input reading clamps to the top end 100.
        QTest::newRow("float beyond shown range")
            << floatMaker(0, 100, 0, 1, 2) << int(ParameterType::FLOAT) << "2"
            << "100";
        // Step 0.25 on the input side rounds 0.3 to the nearest multiple, 0.25.
        QTest::newRow("float, map with its step")
            << floatMapMaker(
                   [] {
                       auto m = std::make_unique<RangeMapLinear>(0.0f, 1.0f, 0.0f, 1.0f);
                       m->mStep = 0.25f;
                       return m;
                   },
                   0.3f)
            << int(ParameterType::FLOAT) << "0.3"
            << "0.25";
        // The curved map reads stored 16 as signedSqrt(16) = 4 on the input side.
        QTest::newRow("float, curved map")
            << floatMapMaker(
                   [] {
                       return std::make_unique<RangeMapNonLinear>(-1e6f, 1e6f, -1e12f, 1e12f, signedSquare,
                                                                  signedSqrt);
                   },
                   16)
            << int(ParameterType::FLOAT) << "16"
            << "4";
        // Non-numeric kinds have no input reading, so inputText yields an empty string for them.
        QTest::newRow("bool") << boolMaker(true) << int(ParameterType::BOOL) << "1"
                              << "";
        QTest::newRow("string") << stringMaker("a b") << int(ParameterType::STRING) << "a b"
                                << "";
        QTest::newRow("string empty") << stringMaker("") << int(ParameterType::STRING) << ""
                                      << "";
        QTest::newRow("color") << colorMaker({1, 2, 3, 4}) << int(ParameterType::COLOR) << "(  1,  2,  3,  4)"
                               << "";
        QTest::newRow("coord2i") << coord2iMaker({-1, 2}) << int(ParameterType::COORD2I) << "[-1, 2]"
                                 << "";
        QTest::newRow("coord2f") << coord2fMaker({0.5f, 2}) << int(ParameterType::COORD2F) << "[0.5, 2]"
                                 << "";
    }
    // Reads the state right after construction: the stored text and the variable's text both equal
    // the initial value, nothing is pending, and no callbacks are registered.
    void constructors()
    {
        QFETCH(Maker, make);
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(QString, input);
        Bound b = make();
        QCOMPARE(int(b.param->GetType()), type);
        QCOMPARE(QString::fromStdString(b.param->ValueToString()), value);
        QCOMPARE(QString::fromStdString(b.var()), value);
        QVERIFY(!b.param->Changed());
        QCOMPARE(inputText(b.param.get()), input);
        QCOMPARE(b.param->GetCallbacks().GetCount(), 0);
    }

    // The constructor stores 20 past the 0..10 range; SetValue(20) then clamps to 10, which
    // differs from the stored 20, so one callback fires even though the argument equals the old
    // value. The variable keeps 20 until UpdateTargetVar copies the clamped value.
    void unclampedInitialValueIsClampedOnFirstSet()
    {
        int v = 0;
        ParameterInt p(&v, 1, "Ids::N", 0, 10, 20);
        int calls = 0;
        p.GetTypedCallbacks().Add(any_thread(), [&](ParameterInt*) { ++calls; });
        p.SetValue(20);
        QCOMPARE(p.GetValue(), 10);
        QCOMPARE(calls, 1);
        QCOMPARE(v, 20);
        QVERIFY(p.UpdateTargetVar());
        QCOMPARE(v, 10);
    }

    // Value changes reach the owner's variable only through UpdateTargetVar.
    void targetVariable_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QString>("newValue");
        QTest::addColumn<QString>("ownerValue");
        // Each owner value differs from newValue, so after ResetOnChange takes the owner's value
        // as reference, setting newValue again is a real change.
        QTest::newRow("int") << intMaker(0, 10, 2) << "7"
                             << "5";
        QTest::newRow("float") << floatMaker(0, 1, 0.2f) << "0.3"
                               << "0.75";
        QTest::newRow("bool") << boolMaker(false) << "1"
                              << "0";
        QTest::newRow("string") << stringMaker("a") << "b c"
                                << "d";
        // The new color differs from the initial one only in alpha, so the change check must
        // compare all four channels.
        QTest::newRow("color alpha only") << colorMaker({1, 2, 3, 4}) << "(1,2,3,5)"
                                          << "(9,9,9,9)";
        QTest::newRow("coord2i") << coord2iMaker({1, 2}) << "1 3"
                                 << "4 4";
        QTest::newRow("coord2f") << coord2fMaker({1, 2}) << "1.5 2"
                                 << "4 4";
    }
    // Runs one change through the whole cycle: ValueFromString notifies once and leaves a change
    // pending, UpdateTargetVar copies it into the variable and returns true only the first time,
    // and after the owner's own write ResetOnChange makes that value the reference, so repeating
    // it announces nothing.
    void targetVariable()
    {
        QFETCH(Maker, make);
        QFETCH(QString, newValue);
        QFETCH(QString, ownerValue);
        Bound b = make();
        Parameter& p = *b.param;
        int calls = 0;
        p.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++calls; });
        std::string const initial = p.ValueToString();

        QVERIFY(p.ValueFromString(newValue.toStdString()));
        QCOMPARE(calls, 1);
        std::string const changed = p.ValueToString();
        QCOMPARE(b.var(), initial); // not yet
        QVERIFY(p.Changed());
        QVERIFY(p.UpdateTargetVar());
        QCOMPARE(b.var(), changed);
        QVERIFY(!p.Changed());
        QVERIFY(!p.UpdateTargetVar());

        // The owner changes its variable; after ResetOnChange the next notification compares with it.
        b.ownerSets(ownerValue.toStdString());
        // The owner's write alone makes the parameter and its variable disagree.
        QVERIFY(p.Changed());
        p.ResetOnChange();
        QVERIFY(p.ValueFromString(ownerValue.toStdString())); // taken as announced already
        QCOMPARE(calls, 1);
        QVERIFY(p.ValueFromString(newValue.toStdString()));
        QCOMPARE(calls, 2);
    }

    // A NaN initial value is written to the variable; the test then expects a later owner write
    // not to count as a change and UpdateTargetVar to leave the variable alone. For a coordinate
    // only the NaN component is treated so: changing y, which held 1, is a change.
    void notANumberIsNoChange()
    {
        float v = 0;
        ParameterFloat p(&v, 1, "Ids::F", 0, 1, std::numeric_limits<float>::quiet_NaN());
        QVERIFY(std::isnan(v));
        v = 0.2f;
        QVERIFY(!p.Changed());
        QVERIFY(!p.UpdateTargetVar());
        QCOMPARE(v, 0.2f);

        Coord2d<float> c;
        ParameterCoord2f q(&c, 2, "Ids::C", {std::numeric_limits<float>::quiet_NaN(), 1});
        c.x = 5;
        QVERIFY(!q.Changed());
        c.y = 2;
        QVERIFY(q.Changed());
    }

    // One operation on a numeric parameter: the stored value afterwards and what it returned.
    void numericOperations_data()
    {
        QTest::addColumn<bool>("isInt");
        QTest::addColumn<QVector<float>>("map"); // inMin, inMax, outMin, outMax, step
        QTest::addColumn<double>("initial");
        QTest::addColumn<QString>("op");
        QTest::addColumn<double>("arg");
        QTest::addColumn<double>("value");
        // What a getter returned, or kNaN for set and setIn, which return nothing here.
        QTest::addColumn<double>("result");
        using V = QVector<float>;
        V const pct{0, 100, 0, 1, 1};
        // With input 0..100 and stored 0..1, setIn 50 stores 0.5 and setIn 150 clamps to input
        // 100, stored 1.
        QTest::newRow("float setIn") << false << pct << 0.0 << "setIn" << 50.0 << 0.5 << kNaN;
        QTest::newRow("float setIn beyond") << false << pct << 0.0 << "setIn" << 150.0 << 1.0 << kNaN;
        QTest::newRow("float set above") << false << pct << 0.0 << "set" << 1.5 << 1.0 << kNaN;
        QTest::newRow("float set below") << false << pct << 0.5 << "set" << -2.0 << 0.0 << kNaN;
        // NaN is stored as the lower end: 0 here, and -1 in the next row, where the stored range
        // runs from 1 down to -1.
        QTest::newRow("float set nan") << false << pct << 0.5 << "set" << kNaN << 0.0 << kNaN;
        QTest::newRow("float set nan, downward range")
            << false << V{0, 1, 1, -1, 1} << 0.5 << "set" << kNaN << -1.0 << kNaN;
        // On a downward range the clamp still uses the higher of the two ends, 1.
        QTest::newRow("float set above, downward range")
            << false << V{0, 1, 1, -1, 1} << 0.5 << "set" << 3.0 << 1.0 << kNaN;
        // 0.257 reads as input 25.7, which getIn rounds with step 1 to 26 and getInRaw returns
        // unrounded.
        QTest::newRow("float getIn") << false << pct << 0.257 << "getIn" << 0.0 << 0.257 << 26.0;
        QTest::newRow("float getInRaw")
            << false << pct << 0.257 << "getInRaw" << 0.0 << 0.257 << double(25.7f);
        // 57 rounds to the nearest multiple of 5, 55.
        QTest::newRow("float getIn step 5")
            << false << V{0, 100, 0, 1, 5} << 0.57 << "getIn" << 0.0 << 0.57 << 55.0;
        // -2.5 rounds away from zero to -3, not up to -2.
        QTest::newRow("float getIn half away from zero")
            << false << V{-10, 10, -10, 10, 1} << -2.5 << "getIn" << 0.0 << -2.5 << -3.0;
        // 25.7 is 2570 steps of 0.01; the expected value is formed the same way, the count times
        // the step in float, rather than written as 25.7.
        QTest::newRow("float getIn step 0.01")
            << false << V{0, 100, 0, 1, 0.01f} << 0.257 << "getIn" << 0.0 << 0.257 << double(2570.0f * 0.01f);
        QTest::newRow("int set above") << true << V{0, 10, 0, 10, 1} << 5.0 << "set" << 12.0 << 10.0 << kNaN;
        QTest::newRow("int set below") << true << V{0, 10, 0, 10, 1} << 5.0 << "set" << -3.0 << 0.0 << kNaN;
        // The end 9.5 is truncated to 9 for an int, and in the next row -9.5 to -9, both toward
        // zero.
        QTest::newRow("int set truncates end")
            << true << V{0, 10, 0, 9.5f, 1} << 5.0 << "set" << 12.0 << 9.0 << kNaN;
        QTest::newRow("int set truncates toward zero")
            << true << V{0, 10, -9.5f, 0, 1} << -5.0 << "set" << -12.0 << -9.0 << kNaN;
        // Integers above 2^24 have no float of their own: the clamp must not pass through one.
        V const wide{0, 1, -2147483648.0f, 2147483648.0f, 1};
        // 2^24 + 1 = 16777217 rounds to 16777216 as a float, so getting it back exactly shows the
        // clamp stays in integers.
        QTest::newRow("int set 2^24 + 1") << true << wide << 0.0 << "set" << 16777217.0 << 16777217.0 << kNaN;
        QTest::newRow("int set -(2^24 + 1)")
            << true << wide << 0.0 << "set" << -16777217.0 << -16777217.0 << kNaN;
        // 2147483647 is the largest int and lies just below the float end 2147483648, so it must
        // come back unchanged.
        QTest::newRow("int set largest")
            << true << wide << 0.0 << "set" << 2147483647.0 << 2147483647.0 << kNaN;
        // 100000001 is above the end 100000000 and must clamp to it.
        QTest::newRow("int set above a large end")
            << true << V{0, 1, 0, 100000000, 1} << 0.0 << "set" << 100000001.0 << 100000000.0 << kNaN;
        QTest::newRow("int setIn") << true << V{0, 10, 0, 10, 1} << 0.0 << "setIn" << 7.0 << 7.0 << kNaN;
        // Input 0..100 over stored 0..10: 25 maps to 2.5 and rounds half away from zero to 3, 24
        // maps to 2.4 and gives 2, and -25 on the mirrored range gives -3.
        QTest::newRow("int setIn half up")
            << true << V{0, 100, 0, 10, 1} << 0.0 << "setIn" << 25.0 << 3.0 << kNaN;
        QTest::newRow("int setIn below half")
            << true << V{0, 100, 0, 10, 1} << 0.0 << "setIn" << 24.0 << 2.0 << kNaN;
        QTest::newRow("int setIn half down")
            << true << V{-100, 0, -10, 0, 1} << 0.0 << "setIn" << -25.0 << -3.0 << kNaN;
        // Stored 3 on 0..10 reads as 30 on 0..100; in the next rows stored 37 on 0..100 reads as
        // 3.7, which getIn rounds to 4 and getInRaw truncates to 3.
        QTest::newRow("int getIn") << true << V{0, 100, 0, 10, 1} << 3.0 << "getIn" << 0.0 << 3.0 << 30.0;
        QTest::newRow("int getIn rounds")
            << true << V{0, 10, 0, 100, 1} << 37.0 << "getIn" << 0.0 << 37.0 << 4.0;
        QTest::newRow("int getInRaw truncates")
            << true << V{0, 10, 0, 100, 1} << 37.0 << "getInRaw" << 0.0 << 37.0 << 3.0;
        // 42 lies halfway between the steps 40 and 44 and rounds away from zero to 44.
        QTest::newRow("int getIn step 4")
            << true << V{0, 100, 0, 100, 4} << 42.0 << "getIn" << 0.0 << 42.0 << 44.0;
    }
    // Builds both a float and an int parameter from the row and runs the operation only on the
    // kind isInt selects.
    void numericOperations()
    {
        QFETCH(bool, isInt);
        QFETCH(QVector<float>, map);
        QFETCH(double, initial);
        QFETCH(QString, op);
        QFETCH(double, arg);
        QFETCH(double, value);
        QFETCH(double, result);
        int iv = 0;
        float fv = 0;
        auto linear = std::make_unique<RangeMapLinear>(map[0], map[1], map[2], map[3]);
        linear->mStep = map[4];
        ParameterFloat f(&fv, 1, "Ids::F", std::move(linear), float(initial));
        // The int parameter is built on 0..1 and given the row's map afterwards; this relies on
        // the constructor storing the initial value unclamped, so an initial such as 37 survives
        // until the map is widened.
        ParameterInt i(&iv, 2, "Ids::I", 0, 1, int(initial));
        RangeMap* m = i.GetRangeMap();
        m->mInMin = map[0];
        m->mInMax = map[1];
        m->mOutMin = map[2];
        m->mOutMax = map[3];
        m->mStep = map[4];
        double got = kNaN;
        if (op == "set")
            isInt ? i.SetValue(int(arg)) : f.SetValue(float(arg));
        else if (op == "setIn")
            isInt ? i.SetValueIn(int(arg)) : f.SetValueIn(float(arg));
        else if (op == "getIn")
            got = isInt ? i.GetValueIn() : f.GetValueIn();
        else if (op == "getInRaw")
            got = isInt ? i.GetValueInRaw() : f.GetValueInRaw();
        double const stored = isInt ? double(i.GetValue()) : double(f.GetValue());
        // The expected float value is narrowed to float first, so 0.257 compares with the float
        // the parameter actually holds.
        QVERIFY2(same(stored, isInt ? value : double(float(value))),
                 qPrintable(QString::number(stored, 'g', 9)));
        QVERIFY2(same(got, result), qPrintable(QString::number(got, 'g', 9)));
    }

    void valuesFromAnotherNumericParameter()
    {
        float a = 0, b = 0;
        ParameterFloat mine(&a, 1, "Ids::F", 0, 1, 0.25f);
        ParameterFloat wide(&b, 1, "Ids::F", 0, 2, 1.5f);
        wide.GetRangeMap()->mStep = 0.5f;
        int calls = 0;
        mine.GetTypedCallbacks().Add(any_thread(), [&](ParameterFloat*) { ++calls; });

        // CopyValueFrom keeps this range: the value is clamped into it.
        mine.CopyValueFrom(&wide);
        QCOMPARE(mine.GetValue(), 1.0f);
        QCOMPARE(mine.GetRangeMap()->mOutMax, 1.0f);

        // SetValueFrom takes the other range and step first.
        mine.SetValueFrom(&wide);
        QCOMPARE(mine.GetRangeMap()->mOutMax, 2.0f);
        QCOMPARE(mine.GetRangeMap()->mInMax, 2.0f);
        QCOMPARE(mine.GetRangeMap()->mStep, 0.5f);
        QCOMPARE(mine.GetValue(), 1.5f);
        // Two announcements: 0.25 to 1 from the first copy, then 1 to 1.5 from the second.
        QCOMPARE(calls, 2);

        // Equal ends: the step is not taken.
        wide.GetRangeMap()->mStep = 0.1f;
        mine.SetValueFrom(&wide);
        // The ends already match wide's, so the new step 0.1 is ignored and 0.5 stays.
        QCOMPARE(mine.GetRangeMap()->mStep, 0.5f);
        QCOMPARE(calls, 2); // same value, nothing announced

        // The map keeps its own kind and curves.
        ParameterFloat curved(
            &a, 1, "Ids::F",
            std::make_unique<RangeMapNonLinear>(-1e3f, 1e3f, -1e6f, 1e6f, signedSquare, signedSqrt), 4);
        ParameterFloat straight(&b, 1, "Ids::F", -10, 10, -100, 100, 9);
        curved.SetValueFrom(&straight);
        // The curved map takes the straight one's ends, input -10..10 and stored -100..100, but
        // keeps signedSquare and signedSqrt.
        QVERIFY(dynamic_cast<RangeMapNonLinear*>(curved.GetRangeMap()));
        QCOMPARE(curved.GetValue(), 9.0f);
        QCOMPARE(curved.GetValueIn(), 3.0f); // sqrt(9) mapped from -10..10 onto itself

        // Another class is not taken.
        int iv = 0;
        ParameterInt other(&iv, 1, "Ids::I", 0, 100, 50);
        mine.SetValueFrom(&other);
        mine.CopyValueFrom(&other);
        // An int source is ignored by both copies, so the value stays 1.5.
        QCOMPARE(mine.GetValue(), 1.5f);
    }

    // Input 0..100, stored 0..1; the scaled calls read and write the input position on another
    // scale, so 50000 of 0..100000 is input 50, stored 0.5, and input 25 reads as 25000.
    void scaledInput()
    {
        float v = 0;
        ParameterFloat p(&v, 1, "Ids::F", 0, 100, 0, 1, 0);
        p.SetValueInScaled(50000, 0, 100000);
        QCOMPARE(p.GetValue(), 0.5f);
        p.SetValueIn(25);
        QCOMPARE(p.GetValueInScaled(0, 100000), 25000.0f);
        p.SetValueInScaled(250000, 0, 100000); // clamped to the input range
        QCOMPARE(p.GetValue(), 1.0f);
        // Input 100 on a scale from 100000 down to 0 reads as 0.
        QCOMPARE(p.GetValueInScaled(100000, 0), 0.0f); // scale runs downwards
        p.GetRangeMap()->mStep = 10;
        p.SetValue(0.26f);
        // With step 10, stored 0.26 is input 26, stepped to 30, which reads as 300 on 0..1000.
        QCOMPARE(p.GetValueInScaled(0, 1000), 300.0f); // from the stepped position
    }

    // Step 0.01 gives input 25.7 on the source, but the clone reads 26, so the clone rounds with
    // step 1 while keeping the stored range.
    void cloneOfAFloatHasStepOne()
    {
        float v = 0;
        ParameterFloat p(&v, 1, "Ids::F", 0, 100, 0, 1, 0.257f);
        p.GetRangeMap()->mStep = 0.01f;
        QVERIFY(std::fabs(p.GetValueIn() - 25.7f) < 1e-4f);
        std::unique_ptr<ParameterFloat> c(static_cast<ParameterFloat*>(p.Clone()));
        QCOMPARE(c->GetValueIn(), 26.0f);
        QCOMPARE(c->GetRangeMap()->mOutMax, 1.0f);
    }

    void enumBoundToAVariable()
    {
        Direction::Enum var = Direction::UP;
        // After the name come the initial value, then the lowest and highest allowed values; the
        // constructor writes DOWN into var at once.
        EnumParam p(&var, 40, "Ids::DIRECTION", Direction::DOWN, Direction::UP, Direction::RIGHT);
        QCOMPARE(var, Direction::DOWN);
        QCOMPARE(p.GetType(), ParameterType::ENUM);
        QVERIFY(!p.Changed());

        QVERIFY(p.SetValue(Direction::RIGHT));
        QCOMPARE(var, Direction::DOWN);
        QVERIFY(p.Changed());
        QVERIFY(p.UpdateTargetVar());
        QCOMPARE(var, Direction::RIGHT);
        QVERIFY(!p.UpdateTargetVar());

        var = Direction::LEFT; // the owner's own change
        p.ResetOnChange();
        // After the owner writes LEFT (2), ResetOnChange takes it as the last announced value.
        QCOMPARE(p.GetValueOnChange(), 2);

        QVERIFY(p.IsEnum(typeid(Direction::Enum)));
        QVERIFY(!p.IsEnum(typeid(Other::Enum)));
        QVERIFY(!p.IsEnum(typeid(int)));

        // The output lists the id, name, kind, the value twice, then the target's address and
        // content and the reference value; the owner's LEFT shows as 2 while the parameter holds
        // RIGHT (3).
        std::ostringstream os;
        os << p;
        std::ostringstream address;
        address << static_cast<void const*>(&var);
        QCOMPARE(QString::fromStdString(os.str()),
                 QString("id:40 name:Ids::DIRECTION type:ENUM val:3 val:3 mpTargetVar:%1 *mpTargetVar:2 "
                         "mValueOnChange:2")
                     .arg(QString::fromStdString(address.str())));

        // An enum parameter with no variable prints no target fields.
        ParameterEnum bare(41, "Ids::BARE", 1, 0, 3);
        std::ostringstream bareText;
        bareText << bare;
        QCOMPARE(bareText.str(), std::string("id:41 name:Ids::BARE type:ENUM val:1 val:1 mValueOnChange:1"));
    }

    // With callbacks blocked, SetValue(LEFT) leaves UP as the last announced value; the clone
    // copies the value, that reference, the target variable and the registrations, but not the
    // blocked flag.
    void enumCloneSharesVariableAndListeners()
    {
        Direction::Enum var = Direction::UP;
        EnumParam p(&var, 40, "Ids::DIRECTION", Direction::UP, Direction::UP, Direction::RIGHT);
        QList<Parameter*> untyped;
        QList<ParameterEnum*> typed;
        p.GetCallbacks().Add(any_thread(), [&](Parameter* q) { untyped << q; });
        p.GetTypedCallbacks().Add(any_thread(), [&](ParameterEnum* q) { typed << q; });
        p.SetCallbacksBlocked(true);
        p.SetValue(Direction::LEFT); // pending: the clone carries the last announced value along

        std::unique_ptr<Parameter> c(p.Clone());
        auto* clone = dynamic_cast<EnumParam*>(c.get());
        QVERIFY(clone);
        QCOMPARE(clone->GetValue(), int(Direction::LEFT));
        QCOMPARE(clone->GetValueOnChange(), int(Direction::UP));
        QCOMPARE(clone->GetTargetVar(), &var);
        QCOMPARE(clone->GetCallbacks().GetCount(), 1);
        QVERIFY(!clone->GetCallbacks().IsBlocked()); // the flags start cleared

        clone->NotifyChanged(); // the pending LEFT, announced to the source's listeners
        // Both lists receive the clone, not the source, as the changed parameter.
        QCOMPARE(untyped, QList<Parameter*>{clone});
        QCOMPARE(typed, QList<ParameterEnum*>{clone});
        QVERIFY(clone->UpdateTargetVar());
        QCOMPARE(var, Direction::LEFT);

        // Clearing the clone's registrations leaves the source's intact, so the clone's next
        // change reaches nobody.
        clone->ClearCallbacks();
        clone->SetValue(Direction::RIGHT);
        QCOMPARE(untyped.size(), 1);
        // The source keeps its registrations.
        QCOMPARE(p.GetCallbacks().GetCount(), 1);
        QCOMPARE(p.GetTypedCallbacks().GetCount(), 1);
        // Unblocking and the change to RIGHT together add exactly one entry, naming the source.
        p.SetCallbacksBlocked(false);
        p.SetValue(Direction::RIGHT);
        QCOMPARE(untyped, (QList<Parameter*>{clone, &p}));
    }

    // Values outside the enumeration are refused on every way in; the parameter keeps its value.
    void enumRefusesValuesOutsideItsEnumeration_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("accepted");
        // For every way in, the two ends 3 and 0 of UP..RIGHT are accepted, while 4, -1 and the
        // int maximum are refused.
        for (QString way : {"set", "text", "setFrom", "copyFrom"}) {
            QTest::newRow(qPrintable(way + " last")) << way << 3 << true;
            QTest::newRow(qPrintable(way + " first")) << way << 0 << true;
            QTest::newRow(qPrintable(way + " past the last")) << way << 4 << false;
            QTest::newRow(qPrintable(way + " negative")) << way << -1 << false;
            QTest::newRow(qPrintable(way + " int max")) << way << std::numeric_limits<int>::max() << false;
        }
    }
    // calls is expected to be 1 only for accepted values other than the initial DOWN, since
    // setting DOWN again is no change.
    void enumRefusesValuesOutsideItsEnumeration()
    {
        QFETCH(QString, way);
        QFETCH(int, value);
        QFETCH(bool, accepted);
        Direction::Enum var = Direction::UP;
        EnumParam p(&var, 40, "Ids::DIRECTION", Direction::DOWN, Direction::UP, Direction::RIGHT);
        int calls = 0;
        p.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++calls; });

        // A wider enum parameter of the same kind as the source of the generic copies.
        enum Wide : int
        {
            W0,
            WMAX = std::numeric_limits<int>::max()
        };
        // Wide's range spans every int, so source.SetValue(value) accepts each row's value and
        // hands it to SetValueFrom and CopyValueFrom unchanged; p must still refuse it, so neither
        // copy may take the source's range.
        Wide wide = W0;
        ParameterEnumTarget<Wide> source(&wide, 40, "Ids::DIRECTION", W0,
                                         Wide(std::numeric_limits<int>::min()), WMAX);
        source.SetValue(value);

        bool ok = true;
        if (way == "set")
            ok = p.SetValue(value);
        else if (way == "text")
            ok = p.ValueFromString(std::to_string(value));
        else if (way == "setFrom")
            p.SetValueFrom(&source);
        else
            p.CopyValueFrom(&source);
        // The two copies return nothing, so for them only the resulting value and the
        // notifications are checked.
        if (way != "setFrom" && way != "copyFrom")
            QCOMPARE(ok, accepted);
        QCOMPARE(p.GetValue(), accepted ? value : int(Direction::DOWN));
        QCOMPARE(calls, accepted && value != Direction::DOWN ? 1 : 0);
        p.UpdateTargetVar();
        // Whatever the way in, UpdateTargetVar must leave a valid Direction in the variable.
        QVERIFY(var >= Direction::UP && var <= Direction::RIGHT);
    }

    // With lowest and highest both 0, only 0 passes, whether given as a number or as text.
    void enumWithOneValue()
    {
        // The shape of a stand-in parameter whose enumeration only knows 0.
        enum Local
        {
            ONLY
        };
        Local var = ONLY;
        ParameterEnumTarget<Local> p(&var, 3, "UNKNOWN_SAFETY_ENUM::3", ONLY, ONLY, ONLY);
        QVERIFY(!p.SetValue(1));
        QVERIFY(!p.ValueFromString("1"));
        QVERIFY(p.ValueFromString("0"));
        QCOMPARE(p.GetValue(), 0);
    }
};

QTEST_GUILESS_MAIN(TestParameterTypes)
#include "test_parameter_types.moc"
