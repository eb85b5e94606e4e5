#include "common/painter/base/random.h"

#include <QtTest>
#include <thread>
#include <vector>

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

    // Batches of every length give the values of single draws, in order, and leave the state
    // where the single draws would.
    void fillMatchesSingleDraws()
    {
        for (int count : {0, 1, 7, 15, 16, 17, 64, 100, 501}) {
            srand15(2027);
            std::vector<int> single;
            for (int i = 0; i < count + 1; ++i)
                single.push_back(rand15());
            srand15(2027);
            std::vector<int> batch(size_t(count) + 1, -1);
            rand15_fill(batch.data(), count);
            batch[size_t(count)] = rand15();
            QCOMPARE(batch, single);
        }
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
