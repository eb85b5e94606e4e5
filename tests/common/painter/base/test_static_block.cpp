/*
 * Checks that static_block gives each team member a contiguous half-open block of the total, with
 * blocks following each other. When the total does not divide evenly, the first members get one
 * extra item: 7 over 3 gives 3, 2, 2. Surplus members get empty blocks at the end, and a total of
 * zero or less gives only empty blocks at 0.
 */
#include "common/painter/base/static_block.h"

#include <QtTest>

class TestStaticBlock : public QObject
{
    Q_OBJECT

private slots:
    void blocks_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("team");
        QTest::addColumn<QVector<int>>("begins"); // each member's block runs to the next begin
        QTest::newRow("7 over 3") << 7 << 3 << QVector<int>{0, 3, 5, 7};
        QTest::newRow("6 over 3") << 6 << 3 << QVector<int>{0, 2, 4, 6};
        // Members 0 and 1 get one item each, and members 2 and 3 get the empty block [2, 2).
        QTest::newRow("2 over 4") << 2 << 4 << QVector<int>{0, 1, 2, 2, 2};
        QTest::newRow("1 over 1") << 1 << 1 << QVector<int>{0, 1};
        QTest::newRow("0 over 3") << 0 << 3 << QVector<int>{0, 0, 0, 0};
        QTest::newRow("-5 over 2") << -5 << 2 << QVector<int>{0, 0, 0};
    }
    void blocks()
    {
        QFETCH(int, total);
        QFETCH(int, team);
        QFETCH(QVector<int>, begins);
        for (int member = 0; member < team; ++member) {
            const StaticBlock block = static_block(total, team, member);
            QCOMPARE(block.begin, int64_t(begins[member]));
            QCOMPARE(block.end, int64_t(begins[member + 1]));
        }
    }

    // Totals beyond int, as whole-image row counts of 64-bit boxes can be.
    void largeTotals()
    {
        // 3·2^32 + 1 over 3 gives member 0 the one extra item, 2^32 + 1 of them, which needs
        // 64-bit arithmetic throughout.
        const int64_t total = int64_t(3) << 32;
        QCOMPARE(static_block(total + 1, 3, 0).end, (int64_t(1) << 32) + 1);
        QCOMPARE(static_block(total + 1, 3, 2).begin, (int64_t(2) << 32) + 1);
        QCOMPARE(static_block(total + 1, 3, 2).end, total + 1);
    }
};

QTEST_APPLESS_MAIN(TestStaticBlock)
#include "test_static_block.moc"
