/*
 * Checks truncates_to_int, which tells whether a double truncated toward zero fits in int, and
 * truncate_to_int, which truncates and clamps values beyond int's range to INT_MIN or INT_MAX,
 * with NaN giving 0.
 */
#include "common/painter/base/float_to_int.h"

#include <QtTest>
#include <climits>
#include <limits>

class TestFloatToInt : public QObject
{
    Q_OBJECT

private slots:
    // The ends of int and the floats and doubles next to them; beyond them the result saturates.
    void truncatesTowardZeroAndSaturates_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<int>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("1.9") << 1.9 << true << 1;
        QTest::newRow("-1.9") << -1.9 << true << -1;
        QTest::newRow("-0.5") << -0.5 << true << 0;
        // 2147483647.75 truncates to INT_MAX and so fits, while 2^31 itself does not; on the
        // negative side, -2147483648.75 still truncates to INT_MIN.
        QTest::newRow("just below 2^31") << 2147483647.75 << true << INT_MAX;
        QTest::newRow("2^31") << 2147483648.0 << false << INT_MAX;
        QTest::newRow("largest float below 2^31") << double(2147483520.0f) << true << 2147483520;
        QTest::newRow("-2^31") << -2147483648.0 << true << INT_MIN;
        QTest::newRow("just above -2^31 - 1") << -2147483648.75 << true << INT_MIN;
        QTest::newRow("-2^31 - 1") << -2147483649.0 << false << INT_MIN;
        QTest::newRow("float below -2^31") << double(-2147483904.0f) << false << INT_MIN;
        QTest::newRow("1e30") << 1e30 << false << INT_MAX;
        QTest::newRow("infinity") << inf << false << INT_MAX;
        QTest::newRow("-infinity") << -inf << false << INT_MIN;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false << 0;
    }
    void truncatesTowardZeroAndSaturates()
    {
        QFETCH(double, x);
        QFETCH(bool, fits);
        QFETCH(int, expected);
        // fits is false exactly on the rows whose expected value is a clamped end of int, or NaN's
        // 0.
        QCOMPARE(truncates_to_int(x), fits);
        QCOMPARE(truncate_to_int(x), expected);
    }
};

QTEST_APPLESS_MAIN(TestFloatToInt)
#include "test_float_to_int.moc"
