/*
 * Checks NamedMutex: it keeps its name; by default one thread can lock it again and others are
 * shut out until every lock is released, while a NonRecursive one refuses a second lock. Under the
 * thread sanitizer, two of them taken in opposite orders must be reported: this binary runs again
 * as a child, with an environment variable that lets takeTwoInBothOrders run, and the child's
 * output is searched. Also checks that ScopedGuard runs its callable on normal exit and while an
 * exception passes, and that critical_error keeps its text through std::runtime_error.
 */
#include "common/painter/base/critical_error.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/base/scoped_guard.h"
#include "support/thread_sanitizer.h"

#include <QFileInfo>
#include <QtTest>
#include <cstdio>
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
        // Any successful TryLock is undone at once, so the probe leaves the mutex as it found it.
        auto tryFromOther = [&] {
            std::thread t([&] {
                otherGot = m.TryLock();
                if (otherGot)
                    m.Unlock();
            });
            t.join();
        };
        // The owner still holds one of its two locks after this.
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

    // Two threads taking two of them in opposite orders can deadlock, even when a run happens not
    // to: the thread sanitizer must see them as mutexes to say so. The order is taken in a process
    // of its own (takeTwoInBothOrders), whose report is read here.
    void inversionIsReported()
    {
#if !defined(UNDER_THREAD_SANITIZER)
        QSKIP("only the thread sanitizer checks the order of locks");
#endif
        // On Linux, /proc/self/exe resolves to this test binary.
        QString const self = QFileInfo("/proc/self/exe").canonicalFilePath();
        // The child runs only takeTwoInBothOrders, and 2>&1 brings the sanitizer's stderr report
        // into the pipe.
        QByteArray const command =
            QString("HALVANE_TAKE_BOTH_ORDERS=1 '%1' takeTwoInBothOrders 2>&1").arg(self).toLocal8Bit();
        FILE* child = popen(command.constData(), "r");
        QVERIFY(child);
        QByteArray output;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
            output.append(buffer, int(n));
        pclose(child);
        QVERIFY2(output.contains("lock-order-inversion"), output.constData());
    }

    void takeTwoInBothOrders()
    {
        if (!qEnvironmentVariableIsSet("HALVANE_TAKE_BOTH_ORDERS"))
            QSKIP("run by inversionIsReported");
        NamedMutex manager("LayerManager_mutex");
        NamedMutex table("Parameters_mutex");
        manager.Lock();
        {
            // This thread takes manager, then table.
            QMutexLocker lock(table.GetMutex());
        }
        manager.Unlock();
        std::thread other([&] {
            // The opposite order, table then manager. The join before it keeps the run from
            // actually deadlocking.
            QMutexLocker lock(table.GetMutex());
            manager.Lock();
            manager.Unlock();
        });
        other.join();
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
