#include "common/painter/base/random.h"

#include <QtTest>
#include <thread>

class TestRandom : public QObject
{
    Q_OBJECT
private slots:
    void knownSequenceAfterSeed()
    {
        srand15(1);
        QList<int> got;
        for (int i = 0; i < 5; ++i)
            got << rand15();
        QCOMPARE(got, (QList<int>{41, 18467, 6334, 26500, 19169}));
    }

    void reseedRepeatsAndStaysInRange()
    {
        srand15(12345);
        std::vector<int> first;
        for (int i = 0; i < 1000; ++i) {
            int v = rand15();
            QVERIFY(v >= 0 && v <= RAND15_MAX);
            first.push_back(v);
        }
        srand15(12345);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(rand15(), first[i]);
    }

    void eachThreadHasItsOwnState()
    {
        srand15(777);
        int other = -1;
        std::thread t([&] { other = rand15(); }); // a new thread starts from seed 1
        t.join();
        QCOMPARE(other, 41);
    }
};

QTEST_APPLESS_MAIN(TestRandom)
#include "test_random.moc"
