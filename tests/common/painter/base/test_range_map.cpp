/*
 * Checks RangeMap's clamp rule and the two kinds of map, linear and non-linear. Each kind converts
 * an input range to a value range and back. The linear and non-linear cases are table-driven Qt
 * tests and compare floats exactly. Further tests check how Clone copies a map and how a map
 * prints, directly and through a base reference. The non-linear cases share one map built from a
 * signed square and its signed square root.
 */
#include "common/painter/base/range_map.h"

#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

namespace
{

// The tables expect NaN to land on the smaller end of a range and each infinity on the nearer end.
float const kNaN = std::numeric_limits<float>::quiet_NaN();
float const kInf = std::numeric_limits<float>::infinity();

// The curve pair of the wide-range light-field parameters: signed square and signed square root.
float SignedSquare(float x)
{
    // Multiplying by the magnitude keeps the sign: -3 gives -9, 1000 gives 1e6.
    return x * std::fabs(x);
}
float SignedSqrt(float y)
{
    // The root is taken in double and rounded to float once, so 16 gives exactly 4.
    double const r = std::sqrt(std::fabs(double(y)));
    // The y != 0 test makes -0.0f give +0 rather than -0; -9 gives -3.
    return float(std::signbit(y) && y != 0.0f ? -r : r);
}

// The input ends ±1e6 square exactly to the value ends ±1e12, so the end rows of the tables hit
// the bounds exactly.
RangeMapNonLinear WideSqrtMap()
{
    return RangeMapNonLinear(-1e6f, 1e6f, -1e12f, 1e12f, SignedSquare, SignedSqrt);
}

// Prints through operator<<, so a clone can be compared with its source and a map with an expected
// string.
std::string Text(RangeMap const& m)
{
    std::ostringstream os;
    os << m;
    return os.str();
}

// Exact float comparison, so a rounding step in the wrong precision shows.
bool Same(float a, float b)
{
    // NaN never compares equal to itself, hence the isnan branch; 0.0f and -0.0f count as the
    // same.
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

class TestRangeMap : public QObject
{
    Q_OBJECT
private slots:
    // Clamp does not need its ends in order: with ends 10 and -10, 20 goes to 10 and -20 to -10.
    // With ends 5 and -5, a NaN goes to -5, the smaller end.
    void clampRule_data()
    {
        QTest::addColumn<float>("r");
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("b");
        QTest::addColumn<float>("expected");
        QTest::newRow("inside") << 0.5f << 0.0f << 1.0f << 0.5f;
        QTest::newRow("below") << -2.0f << 0.0f << 1.0f << 0.0f;
        QTest::newRow("above") << 3.0f << 0.0f << 1.0f << 1.0f;
        QTest::newRow("ends reversed, above") << 20.0f << 10.0f << -10.0f << 10.0f;
        QTest::newRow("ends reversed, below") << -20.0f << 10.0f << -10.0f << -10.0f;
        QTest::newRow("nan goes to lower") << kNaN << 5.0f << -5.0f << -5.0f;
        QTest::newRow("single point") << 7.0f << 2.0f << 2.0f << 2.0f;
        QTest::newRow("+inf") << kInf << 0.0f << 1.0f << 1.0f;
        QTest::newRow("-inf") << -kInf << 0.0f << 1.0f << 0.0f;
    }
    void clampRule()
    {
        QFETCH(float, r);
        QFETCH(float, a);
        QFETCH(float, b);
        QFETCH(float, expected);
        QVERIFY(Same(RangeMap::Clamp(r, a, b), expected));
    }

    // Out-of-range inputs clamp before mapping. With inputs 0..1 and values 10..-10, 0.25 gives 10
    // + 0.25·(-20) = 5, 2 gives -10 and -1 gives 10. A NaN input gives the smaller value in both
    // tables. A point input range 5..5 gives the upper value only for inputs above it. A point
    // value range gives its one value for every input.
    void linearInToOut_data()
    {
        QTest::addColumn<float>("inMin");
        QTest::addColumn<float>("inMax");
        QTest::addColumn<float>("outMin");
        QTest::addColumn<float>("outMax");
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("expected");
        QTest::newRow("middle") << 0.0f << 100.0f << 0.0f << 1.0f << 50.0f << 0.5f;
        QTest::newRow("above range") << 0.0f << 100.0f << 0.0f << 1.0f << 150.0f << 1.0f;
        QTest::newRow("below range") << 0.0f << 100.0f << 0.0f << 1.0f << -5.0f << 0.0f;
        QTest::newRow("nan input") << 0.0f << 100.0f << 0.0f << 1.0f << kNaN << 0.0f;
        QTest::newRow("downward values") << 0.0f << 1.0f << 10.0f << -10.0f << 0.25f << 5.0f;
        QTest::newRow("downward, above") << 0.0f << 1.0f << 10.0f << -10.0f << 2.0f << -10.0f;
        QTest::newRow("downward, below") << 0.0f << 1.0f << 10.0f << -10.0f << -1.0f << 10.0f;
        QTest::newRow("downward, nan") << 0.0f << 1.0f << 10.0f << -10.0f << kNaN << -10.0f;
        QTest::newRow("point input, above") << 5.0f << 5.0f << 0.0f << 1.0f << 6.0f << 1.0f;
        QTest::newRow("point input, at") << 5.0f << 5.0f << 0.0f << 1.0f << 5.0f << 0.0f;
        QTest::newRow("point input, below") << 5.0f << 5.0f << 0.0f << 1.0f << 4.0f << 0.0f;
        QTest::newRow("point value, inside") << 0.0f << 1.0f << 3.0f << 3.0f << 0.5f << 3.0f;
        QTest::newRow("point value, outside") << 0.0f << 1.0f << 3.0f << 3.0f << 9.0f << 3.0f;
        QTest::newRow("point value and input") << 1.0f << 1.0f << 3.0f << 3.0f << 1.0f << 3.0f;
    }
    void linearInToOut()
    {
        QFETCH(float, inMin);
        QFETCH(float, inMax);
        QFETCH(float, outMin);
        QFETCH(float, outMax);
        QFETCH(float, input);
        QFETCH(float, expected);
        RangeMapLinear const m(inMin, inMax, outMin, outMax);
        float const got = m.InToOut(input);
        QVERIFY2(Same(got, expected), qPrintable(QString("got %1").arg(double(got), 0, 'g', 9)));
    }

    // Values clamp to the value range before mapping back. With inputs 1..100 and values 30..16,
    // 23 lies halfway and gives 50.5. With values 0..50, 6 gives 6/50·100 = 12. A point value
    // range gives the upper input only above its value, and the lower input at it.
    void linearOutToIn_data()
    {
        QTest::addColumn<float>("inMin");
        QTest::addColumn<float>("inMax");
        QTest::addColumn<float>("outMin");
        QTest::addColumn<float>("outMax");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("expected");
        QTest::newRow("quarter") << 0.0f << 100.0f << 0.0f << 1.0f << 0.25f << 25.0f;
        QTest::newRow("above range") << 0.0f << 100.0f << 0.0f << 1.0f << 2.0f << 100.0f;
        QTest::newRow("below range") << 0.0f << 100.0f << 0.0f << 1.0f << -1.0f << 0.0f;
        QTest::newRow("nan value") << 0.0f << 100.0f << 0.0f << 1.0f << kNaN << 0.0f;
        QTest::newRow("downward inputs") << 1.0f << 100.0f << 30.0f << 16.0f << 23.0f << 50.5f;
        QTest::newRow("downward inputs, beyond") << 100.0f << 1.0f << 0.0f << 1.0f << 5.0f << 1.0f;
        QTest::newRow("point value range") << 0.0f << 1.0f << 3.0f << 3.0f << 4.0f << 1.0f;
        QTest::newRow("point value range, at") << 0.0f << 1.0f << 3.0f << 3.0f << 3.0f << 0.0f;
        QTest::newRow("radius slider") << 0.0f << 100.0f << 0.0f << 50.0f << 6.0f << 12.0f;
    }
    void linearOutToIn()
    {
        QFETCH(float, inMin);
        QFETCH(float, inMax);
        QFETCH(float, outMin);
        QFETCH(float, outMax);
        QFETCH(float, value);
        QFETCH(float, expected);
        RangeMapLinear const m(inMin, inMax, outMin, outMax);
        float const got = m.OutToIn(value);
        QVERIFY2(Same(got, expected), qPrintable(QString("got %1").arg(double(got), 0, 'g', 9)));
    }

    // 5e6 clamps to 1e6 and gives 1e12, and NaN gives the lower end, -1e12.
    void nonLinearInToOut_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("expected");
        QTest::newRow("1000") << 1000.0f << 1e6f;
        QTest::newRow("-3") << -3.0f << -9.0f;
        QTest::newRow("0") << 0.0f << 0.0f;
        QTest::newRow("upper end") << 1e6f << 1e12f;
        QTest::newRow("beyond upper") << 5e6f << 1e12f;
        QTest::newRow("beyond lower") << -5e6f << -1e12f;
        QTest::newRow("nan") << kNaN << -1e12f;
    }
    void nonLinearInToOut()
    {
        QFETCH(float, input);
        QFETCH(float, expected);
        float const got = WideSqrtMap().InToOut(input);
        QVERIFY2(Same(got, expected), qPrintable(QString("got %1").arg(double(got), 0, 'g', 9)));
    }

    // 4e12 clamps to 1e12, whose root is 1e6.
    void nonLinearOutToIn_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("expected");
        QTest::newRow("16") << 16.0f << 4.0f;
        QTest::newRow("-9") << -9.0f << -3.0f;
        QTest::newRow("0") << 0.0f << 0.0f;
        QTest::newRow("beyond upper") << 4e12f << 1e6f;
        QTest::newRow("beyond lower") << -4e12f << -1e6f;
    }
    void nonLinearOutToIn()
    {
        QFETCH(float, value);
        QFETCH(float, expected);
        float const got = WideSqrtMap().OutToIn(value);
        QVERIFY2(Same(got, expected), qPrintable(QString("got %1").arg(double(got), 0, 'g', 9)));
    }

    // The tolerance is relative, 1e-6 of |v|, because roots such as that of 123456 are not exact
    // in float.
    void nonLinearRoundTrip()
    {
        RangeMapNonLinear const m = WideSqrtMap();
        for (float v : {1.0f, 90000.0f, -250000.0f, 123456.0f, 1e10f}) {
            float const back = m.InToOut(m.OutToIn(v));
            QVERIFY2(std::fabs(back - v) <= std::fabs(v) * 1e-6f, qPrintable(QString::number(double(v))));
        }
    }

    // OutToIn(1) on values 0..4 must give 0.5 without calling the forward function. InToOut(0.5)
    // must give 1 with exactly one call. The lambda captures calls by reference, so the count is
    // visible here.
    void nonLinearNeverCallsInverseOnTheWayIn()
    {
        int calls = 0;
        RangeMapNonLinear const m(
            0.0f, 1.0f, 0.0f, 4.0f,
            [&calls](float x) {
                ++calls;
                return x * x;
            },
            SignedSqrt);
        QCOMPARE(m.OutToIn(1.0f), 0.5f);
        QCOMPARE(calls, 0);
        QCOMPARE(m.InToOut(0.5f), 1.0f);
        QCOMPARE(calls, 1);
    }

    void nonLinearEmptyFunctionThrows()
    {
        // A default-constructed Func is an empty std::function; only the direction that uses it
        // throws, and OutToIn still works through the inverse.
        RangeMapNonLinear const m(0.0f, 1.0f, 0.0f, 1.0f, RangeMapNonLinear::Func(), SignedSqrt);
        QVERIFY_EXCEPTION_THROWN(m.InToOut(0.5f), std::bad_function_call);
        QCOMPARE(m.OutToIn(0.25f), 0.5f);
    }

    // Clone must keep the dynamic type and the ends, but the copy's mStep is back at 1 rather than
    // 0.01.
    void copyKeepsKindAndEndsButResetsStep()
    {
        RangeMapLinear lin(0.0f, 100.0f, 0.0f, 1.0f);
        lin.mStep = 0.01f;
        std::unique_ptr<RangeMap> const linCopy = lin.Clone();
        QVERIFY(dynamic_cast<RangeMapLinear*>(linCopy.get()));
        QCOMPARE(linCopy->mStep, 1.0f);
        QCOMPARE(Text(*linCopy), Text(lin));
        QCOMPARE(linCopy->InToOut(50.0f), 0.5f);

        RangeMapNonLinear wide = WideSqrtMap();
        wide.mStep = 0.01f;
        std::unique_ptr<RangeMap> const wideCopy = wide.Clone();
        QVERIFY(dynamic_cast<RangeMapNonLinear*>(wideCopy.get()));
        QCOMPARE(wideCopy->mStep, 1.0f);
        QCOMPARE(wideCopy->InToOut(-3.0f), -9.0f);
        QCOMPARE(wideCopy->OutToIn(16.0f), 4.0f);

        // The copy owns its functions: it outlives the source.
        std::unique_ptr<RangeMap> survivor;
        {
            // temp is destroyed at the brace, so the call below works only if the clone holds its
            // own copies of the functions.
            RangeMapNonLinear temp = WideSqrtMap();
            survivor = temp.Clone();
        }
        QCOMPARE(survivor->InToOut(1000.0f), 1e6f);
    }

    // Ends print with ostream's default six significant digits, so 1234567 becomes 1.23457e+06 and
    // 1e12 becomes 1e+12. Both kinds of map must print the same text.
    void textForm_data()
    {
        QTest::addColumn<float>("inMin");
        QTest::addColumn<float>("inMax");
        QTest::addColumn<float>("outMin");
        QTest::addColumn<float>("outMax");
        QTest::addColumn<QString>("expected");
        QTest::newRow("percent") << 0.0f << 100.0f << 0.0f << 1.0f << "in[0..100]->out[0..1]";
        QTest::newRow("signed to byte") << -1.0f << 1.0f << 0.0f << 255.0f << "in[-1..1]->out[0..255]";
        QTest::newRow("six digits") << 0.1f << 2.5f << 1e12f << 1234567.0f
                                    << "in[0.1..2.5]->out[1e+12..1.23457e+06]";
    }
    void textForm()
    {
        QFETCH(float, inMin);
        QFETCH(float, inMax);
        QFETCH(float, outMin);
        QFETCH(float, outMax);
        QFETCH(QString, expected);
        RangeMapLinear const lin(inMin, inMax, outMin, outMax);
        RangeMapNonLinear const nonLin(inMin, inMax, outMin, outMax, SignedSquare, SignedSqrt);
        QCOMPARE(QString::fromStdString(Text(lin)), expected);
        QCOMPARE(QString::fromStdString(Text(nonLin)), expected);
        // Through a base reference, as a parameter prints its owned map.
        RangeMap const& base = nonLin;
        QCOMPARE(QString::fromStdString(Text(base)), expected);
    }
};

QTEST_APPLESS_MAIN(TestRangeMap)
#include "test_range_map.moc"
