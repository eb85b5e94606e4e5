#include "common/painter/base/critical_error.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/base/scoped_guard.h"

#include <QtTest>
#include <thread>

class TestNamedMutex : public QObject
{
    Q_OBJECT
private slots:
    void recursiveRelocksInItsOwnThread()
    {
        NamedMutex m("Callbacks_mutex");
        QCOMPARE(m.GetName(), QString("Callbacks_mutex"));
        m.Lock();
        QVERIFY(m.TryLock()); // same thread enters again
        bool otherGot = true;
        auto tryFromOther = [&] {
            std::thread t([&] {
                otherGot = m.TryLock();
                if (otherGot)
                    m.Unlock();
            });
            t.join();
        };
        m.Unlock();
        tryFromOther();
        QVERIFY(!otherGot); // still held once
        m.Unlock();
        tryFromOther();
        QVERIFY(otherGot);
    }

    void nonRecursiveRefusesSecondLock()
    {
        NamedMutex m("Painter_pause_mutex", QMutex::NonRecursive);
        m.Lock();
        QVERIFY(!m.TryLock());
        m.Unlock();
    }

    void guardRunsOnNormalExitAndOnThrow()
    {
        int runs = 0;
        {
            ScopedGuard g([&] { ++runs; });
        }
        QCOMPARE(runs, 1);
        try {
            ScopedGuard g([&] { ++runs; });
            throw std::runtime_error("boom");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()), QString("boom")); // the exception passes on unchanged
        }
        QCOMPARE(runs, 2);
    }

    void criticalErrorCarriesItsText()
    {
        critical_error e("Could not allocate enough memory for a new canvas.");
        QCOMPARE(QString(e.what()), QString("Could not allocate enough memory for a new canvas."));
        std::runtime_error const& base = e;
        QCOMPARE(QString(base.what()), QString(e.what()));
    }
};

QTEST_APPLESS_MAIN(TestNamedMutex)
#include "test_named_mutex.moc"
