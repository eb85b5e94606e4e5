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
    // where the single draws would, in plain code and in AVX2 lanes (blocks of 32 and their
    // rests), writing nothing past the batch.
    void fillMatchesSingleDraws_data()
    {
        QTest::addColumn<bool>("avx2");
        QTest::newRow("rand15_fill") << false;
        QTest::newRow("rand15_fill_avx2") << true;
    }
    void fillMatchesSingleDraws()
    {
        QFETCH(bool, avx2);
        __builtin_cpu_init();
        if (avx2 && !__builtin_cpu_supports("avx2"))
            QSKIP("This processor has no AVX2.");
        void (*fill)(int*, int) = avx2 ? &rand15_fill_avx2 : &rand15_fill;
        for (int count : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 501}) {
            srand15(2027);
            std::vector<int> single;
            for (int i = 0; i < count + 1; ++i)
                single.push_back(rand15());
            srand15(2027);
            std::vector<int> batch(size_t(count) + 8, -1);
            fill(batch.data(), count);
            for (size_t i = size_t(count); i < batch.size(); ++i)
                QCOMPARE(batch[i], -1); // nothing written past the batch
            batch.resize(size_t(count) + 1);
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
