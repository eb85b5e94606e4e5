/*
 * Checks DpiManager: the multiplier read from and written to Settings, integer and style-sheet
 * scaling, change notification through the DpiChanged signal and registered callbacks, and
 * delivery of those callbacks to a target thread. The effective dpi is 96 times the multiplier,
 * truncated to int. initTestCase points Settings at a private temporary folder. Values that one
 * test stores under general/dpi_multiplier therefore stay in that folder for the rest of the run,
 * not in the user's settings.
 */
#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "support/private_settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestDpiManager : public QObject
{
    Q_OBJECT
private slots:
    // use_private_settings must succeed before any slot creates a Settings object; mFolder lives
    // as long as the test object, so the folder outlasts every slot.
    void initTestCase() { QVERIFY(use_private_settings(mFolder.path())); }

    void multiplierFromTheSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("dpi");
        // 96*1.3 is 124.8, truncated to 124; an unreadable, zero or negative stored value falls
        // back to a multiplier of 1, i.e. dpi 96.
        QTest::newRow("default") << QString() << 96;
        QTest::newRow("1.5") << "1.5" << 144;
        QTest::newRow("1.3 truncates") << "1.3" << 124;
        QTest::newRow("unreadable") << "large" << 96;
        QTest::newRow("zero") << "0" << 96;
        QTest::newRow("negative") << "-2" << 96;
    }
    void multiplierFromTheSettings()
    {
        QFETCH(QString, stored);
        QFETCH(int, dpi);
        {
            // Scoped so the Settings object is closed before DpiManager reads the key.
            Settings settings;
            if (stored.isNull())
                settings.remove("general/dpi_multiplier");
            else
                settings.setValue("general/dpi_multiplier", stored);
        }
        QCOMPARE(DpiManager().GetEffectiveDpi(), dpi);
    }

    void multiplierIsStored()
    {
        {
            // Scoped so the manager is gone before the check; a fresh Settings and a fresh
            // DpiManager then read 2.0, and 96*2 = 192.
            DpiManager dpi;
            dpi.SetDpiMultiplier(2.0f);
        }
        QCOMPARE(Settings().value("general/dpi_multiplier").toFloat(), 2.0f);
        QCOMPARE(DpiManager().GetEffectiveDpi(), 192);
    }

    void scale_data()
    {
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("scaled");
        // Rows fix Scale(value, base) as value * effective dpi / base with halves rounded away
        // from zero, a nonzero result never reaching 0, base 0 giving 0 and overflow saturating:
        // 1*144/96 = 1.5 gives 2, 3*48/96 = 1.5 gives 2, 1*24/96 = 0.25 still gives 1, 3*96/32 =
        // 9.
        QTest::newRow("1.5 x 10") << 1.5f << 10 << 96 << 15;
        QTest::newRow("1.5 x 1 rounds up") << 1.5f << 1 << 96 << 2;
        QTest::newRow("1.5 x -1 rounds away") << 1.5f << -1 << 96 << -2;
        QTest::newRow("0.5 x 1") << 0.5f << 1 << 96 << 1;
        QTest::newRow("0.5 x 3") << 0.5f << 3 << 96 << 2;
        QTest::newRow("0.25 x 1 never 0") << 0.25f << 1 << 96 << 1;
        QTest::newRow("0.25 x -1 never 0") << 0.25f << -1 << 96 << -1;
        QTest::newRow("zero stays") << 1.5f << 0 << 96 << 0;
        QTest::newRow("other base") << 1.0f << 3 << 32 << 9;
        QTest::newRow("no base") << 1.0f << 3 << 0 << 0;
        QTest::newRow("huge saturates") << 16.0f << 2000000000 << 96 << 2147483647;
    }
    void scale()
    {
        QFETCH(float, multiplier);
        QFETCH(int, value);
        QFETCH(int, base);
        QFETCH(int, scaled);
        DpiManager dpi;
        dpi.SetDpiMultiplier(multiplier);
        QCOMPARE(dpi.Scale(value, base), scaled);
    }

    void styleSheetLengths_data()
    {
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("scaled");
        QTest::newRow("96 unchanged") << 1.0f << "a { border: 1px; font: 12px; margin: -3px; }"
                                      << "a { border: 1px; font: 12px; margin: -3px; }";
        // At 1.5, -3px becomes -4.5, rounded away from zero to -5, while 0px stays 0.
        QTest::newRow("144") << 1.5f << "border: 1px; margin: -3px; x: 0px;"
                             << "border: 2px; margin: -5px; x: 0px;";
        // A blank between the number and px is accepted and dropped from the result.
        QTest::newRow("spaced") << 1.5f << "font: 12 px;"
                                << "font: 18px;";
        QTest::newRow("48 never 0") << 0.5f << "1px -1px 3px"
                                    << "1px -1px 2px";
        // Only the digit run directly before px is matched, so in 1.5px the 5 becomes 10 and 1. is
        // kept, giving 1.10px.
        QTest::newRow("decimal") << 2.0f << "width: 1.5px;"
                                 << "width: 1.10px;";
        QTest::newRow("in comment") << 2.0f << "/* 4px */"
                                    << "/* 8px */";
        // A shorter replacement must not make the search skip the next length.
        QTest::newRow("shrinks then next") << 0.25f << "12 px 8px"
                                           << "3px 2px";
        QTest::newRow("grows then next") << 2.0f << "9px;1px"
                                         << "18px;2px";
        // A number too large for int is left as written, and the search still goes on to scale the
        // 2px after it.
        QTest::newRow("beyond int") << 2.0f << "99999999999px 2px"
                                    << "99999999999px 4px";
        QTest::newRow("no unit") << 2.0f << "12 pt 3"
                                 << "12 pt 3";
    }
    void styleSheetLengths()
    {
        QFETCH(float, multiplier);
        QFETCH(QString, sheet);
        QFETCH(QString, scaled);
        DpiManager dpi;
        dpi.SetDpiMultiplier(multiplier);
        QCOMPARE(dpi.ScaleStyleSheet(sheet), scaled);
    }

    void equalValuesNotifyNobody_data()
    {
        QTest::addColumn<bool>("viaMultiplier");
        QTest::newRow("dpi") << false;
        QTest::newRow("multiplier") << true;
    }
    void equalValuesNotifyNobody()
    {
        QFETCH(bool, viaMultiplier);
        DpiManager dpi;
        dpi.SetDpiMultiplier(1.0f);
        QSignalSpy signal(&dpi, &DpiManager::DpiChanged);
        QList<QPair<int, int>> calls;
        auto connection = dpi.AddCallback(
            any_thread(),
            [&](int p, int n) {
                calls.append({p, n});
            },
            false);
        // Either path sets the same target: SetDpi with 96*1.5 = 144, or SetDpiMultiplier with
        // 1.5.
        auto set = [&](float v) { viaMultiplier ? dpi.SetDpiMultiplier(v) : dpi.SetDpi(96.0f * v); };
        set(1.5f);
        QCOMPARE(signal.count(), 1);
        QCOMPARE(signal.at(0).at(0).toInt(), 144);
        // The callback receives the old and new effective dpi; its flag is false here, so nothing
        // is recorded until the first change.
        QCOMPARE(calls, (QList<QPair<int, int>>{{96, 144}}));
        set(1.5f);
        // Setting the same value again must neither emit the signal nor call back.
        QCOMPARE(signal.count(), 1);
        QCOMPARE(calls.size(), 1);
    }

    void nonPositiveDpiIsIgnored()
    {
        DpiManager dpi;
        QSignalSpy signal(&dpi, &DpiManager::DpiChanged);
        dpi.SetDpi(0.0f);
        dpi.SetDpi(-96.0f);
        // Both non-positive values are dropped, so the effective dpi stays at 96 times the current
        // multiplier and no signal is sent.
        QCOMPARE(dpi.GetEffectiveDpi(), int(96 * dpi.GetDpiMultiplier()));
        QCOMPARE(signal.count(), 0);
    }

    void callNowRunsInItsThread()
    {
        DpiManager dpi;
        dpi.SetDpiMultiplier(1.5f);
        QThread worker;
        worker.start();
        QThread* ranIn = nullptr;
        QPair<int, int> args;
        QSemaphore done;
        // The target is the worker thread and the flag is true, so the callback runs on the worker
        // straight away with (96, 144), without any change being made.
        auto connection = dpi.AddCallback(
            &worker,
            [&](int p, int n) {
                ranIn = QThread::currentThread();
                args = {p, n};
                done.release();
            },
            true);
        // Waits up to 5000 ms for the worker, so a callback that never runs fails the test instead
        // of hanging it.
        QVERIFY(done.tryAcquire(1, 5000));
        QCOMPARE(ranIn, &worker);
        QCOMPARE(args, qMakePair(96, 144));
        worker.quit();
        worker.wait();
    }

    // The mend: a removed callback and one whose owner is gone never run.
    void removedOrOrphanedCallbacksNeverRun_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("posted");
        QTest::newRow("removed") << true << false;
        QTest::newRow("owner gone") << false << false;
        QTest::newRow("owner gone before the posted call") << false << true;
    }
    void removedOrOrphanedCallbacksNeverRun()
    {
        QFETCH(bool, remove);
        QFETCH(bool, posted);
        DpiManager dpi;
        dpi.SetDpiMultiplier(1.0f);
        int calls = 0;
        int others = 0;
        auto owner = std::make_unique<QObject>();
        QThread worker;
        if (posted)
            worker.start();
        // A posted call finds its owner gone: the owner dies while the call waits in the queue.
        QThread* target = posted ? QThread::currentThread() : any_thread();
        auto connection = dpi.AddCallback(
            target, [&](int, int) { ++calls; }, false, owner.get());
        // The bystander has no owner and is never removed, so others reaching 1 shows the change
        // did notify callbacks.
        auto bystander = dpi.AddCallback(
            any_thread(), [&](int, int) { ++others; }, false);
        QCOMPARE(dpi.GetCallbackCount(), 2);
        if (remove) {
            // Disconnect must report success for a live connection.
            QVERIFY(connection->Disconnect());
        } else if (!posted) {
            owner.reset();
        }
        if (posted) {
            // Processed in another thread, so the call is posted to this one; the owner goes first.
            QSemaphore processed;
            std::unique_ptr<QObject> inWorker(new QObject);
            inWorker->moveToThread(&worker);
            QMetaObject::invokeMethod(inWorker.get(), [&] {
                dpi.SetDpiMultiplier(2.0f);
                processed.release();
            });
            QVERIFY(processed.tryAcquire(1, 5000));
            // The owner is destroyed only after the worker has made the change, so the queued call
            // is still pending; processing events then delivers it, and it must not run.
            owner.reset();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            worker.quit();
            worker.wait();
        } else {
            dpi.SetDpiMultiplier(2.0f);
        }
        QCOMPARE(calls, 0);
        QCOMPARE(others, 1);
        // Outside the posted case, both the removed and the orphaned callback must have left the
        // list by now, leaving only the bystander.
        if (!posted)
            QCOMPARE(dpi.GetCallbackCount(), 1);
    }

private:
    QTemporaryDir mFolder;
};

QTEST_MAIN(TestDpiManager)
#include "test_dpi_manager.moc"
