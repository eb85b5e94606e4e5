/*
 * Exercises Callbacks, a list of registered functions that Process calls with the arguments it is
 * given. The cases cover blocking the whole list and single records, and the thread rule:
 * any-thread listeners run in the processing thread, listeners bound to the current thread run
 * inline, and listeners bound to another thread are posted to it. They also cover arguments copied
 * for posted calls, the CALLBACKS_DIRECT variant, and changes made during a pass (remove, add,
 * clear, block, nested pass). Further cases destroy or replace the list mid-pass, throw from a
 * listener, Clear the list, copy it, and call Execute. WorkerThread Hold and Release stall the
 * worker, so posted calls can be checked before they run.
 */
#include "common/painter/base/callbacks.h"
#include "support/worker_thread.h"

#include <QSemaphore>
#include <QtTest>
#include <unordered_set>

namespace
{
} // namespace

class TestCallbacks : public QObject
{
    Q_OBJECT
private slots:
    void emptyOrBlockedListCallsNothing()
    {
        Callbacks<int> list;
        list.Process("", 1); // no registrations
        QVERIFY(!list.IsProcessing());
        int calls = 0;
        // With runNow false the function is registered but not called; the last argument is what
        // it would receive.
        auto weak = list.AddAndExecute(
            "", QThread::currentThread(), [&](int) { ++calls; }, false, 0);
        QCOMPARE(calls, 0); // runNow false
        list.SetBlocked(true);
        list.Process("", 1);
        // While the list is blocked, runNow true still registers the function but calls nothing;
        // after unblocking, one pass calls both, so calls reaches 2.
        list.AddAndExecute(
            "", QThread::currentThread(), [&](int) { ++calls; }, true, 0);
        QCOMPARE(calls, 0); // blocked: registered, but nothing called
        QCOMPARE(list.GetCount(), 2);
        list.SetBlocked(false);
        list.Process("", 1);
        QCOMPARE(calls, 2);
        QVERIFY(!weak.expired());
    }

    void threadRulesOfAThreadAwareList()
    {
        Callbacks<int> list;
        WorkerThread w;
        QThread* here = QThread::currentThread();
        QThread* ranAny = nullptr;
        QThread* ranHere = nullptr;
        std::atomic<QThread*> ranWorker{nullptr};
        std::atomic<int> workerValue{-1};
        list.Add(any_thread(), [&](int) { ranAny = QThread::currentThread(); });
        list.Add(here, [&](int) { ranHere = QThread::currentThread(); });
        list.Add(&w.thread, [&](int v) {
            workerValue = v; // before the thread that the check below waits for
            ranWorker = QThread::currentThread();
        });
        w.Hold();
        // Processed from this thread, the any-thread and here-bound listeners run inline, while
        // the worker-bound one is posted.
        list.Process("", 7);
        QCOMPARE(ranAny, here);
        QCOMPARE(ranHere, here);             // before Process returned
        QCOMPARE(ranWorker.load(), nullptr); // posted, not yet run
        w.Release();
        // QTRY_COMPARE keeps spinning the event loop until the worker has run; because workerValue
        // is stored before ranWorker, it already holds 7 here.
        QTRY_COMPARE(ranWorker.load(), &w.thread);
        QCOMPARE(int(workerValue), 7);

        // Processed from the worker, an any-thread listener runs in the worker.
        std::atomic<QThread*> anyFromWorker{nullptr};
        Callbacks<int> other;
        other.Add(any_thread(), [&](int) { anyFromWorker = QThread::currentThread(); });
        // Runs the pass inside the worker, so the any-thread listener runs there as well.
        exec_in_thread(
            &w.thread, [&] { other.Process("", 1); }, false, "");
        QTRY_COMPARE(anyFromWorker.load(), &w.thread);
    }

    void postedCallsOwnCopiesOfTheArguments()
    {
        Callbacks<std::unordered_set<int> const&> list;
        WorkerThread w;
        std::atomic<int> seenSize{-1};
        std::atomic<bool> seenHasOne{false};
        list.Add(&w.thread, [&](std::unordered_set<int> const& s) {
            seenHasOne = s.count(1) == 1;
            seenSize = int(s.size());
        });
        w.Hold();
        {
            std::unordered_set<int> selection{1, 2, 3};
            // The posted call must own a copy of the set, because this one is changed and
            // destroyed before the worker runs; the listener still sees the original three
            // elements, including 1.
            list.Process("", selection);
            selection.clear();
            selection.insert(9);
        } // and destroyed before the call runs
        w.Release();
        QTRY_COMPARE(int(seenSize), 3);
        QVERIFY(seenHasOne);
    }

    void directListCallsInTheProcessingThread()
    {
        // The direct variant ignores the registered thread and calls inline in whichever thread
        // runs Process.
        Callbacks_Impl<CALLBACKS_DIRECT, int> list;
        WorkerThread w;
        std::atomic<QThread*> ran{nullptr};
        list.Add(&w.thread, [&](int) { ran = QThread::currentThread(); }); // the thread is ignored
        list.Process("", 1);
        QCOMPARE(ran.load(), QThread::currentThread());
        std::atomic<bool> done{false};
        exec_in_thread(
            &w.thread,
            [&] {
                list.Process("", 2);
                done = true;
            },
            false, "");
        QTRY_VERIFY(done);
        QCOMPARE(ran.load(), &w.thread);
    }

    void blockedRegistrationIsSkipped()
    {
        Callbacks<> list;
        QString log;
        // Locking the weak reference gives direct access to the record's blocked flag; the first
        // pass logs only b, the second ab, giving "bab".
        auto a = list.Add(any_thread(), [&] { log += "a"; }).lock();
        list.Add(any_thread(), [&] { log += "b"; });
        QVERIFY(a);
        a->blocked = true;
        list.Process("");
        a->blocked = false;
        list.Process("");
        QCOMPARE(log, QString("bab"));
    }

    void changesDuringAPass_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        // Three listeners a, b, c; b acts during the first pass; then a second pass follows.
        QTest::newRow("b removes itself") << "remove self"
                                          << "abc|ac";
        // c is removed before its turn, so it is skipped in both passes.
        QTest::newRow("b removes c") << "remove c"
                                     << "ab|ab";
        // A listener added mid-pass is not called until the next pass.
        QTest::newRow("b adds d") << "add"
                                  << "abc|abcd";
        QTest::newRow("b clears the list") << "clear"
                                           << "ab|";
        // Blocking the list stops the rest of the current pass and the whole second pass.
        QTest::newRow("b blocks the list") << "block"
                                           << "ab|";
        // The nested pass runs every listener, including b, which returns early because acted is
        // set; then the outer pass resumes at c.
        QTest::newRow("b runs a nested pass") << "nested"
                                              << "abNc|abc";
    }
    void changesDuringAPass()
    {
        QFETCH(QString, action);
        QFETCH(QString, expected);
        Callbacks<> list;
        QString log;
        bool acted = false;
        std::weak_ptr<Callbacks<>::Callback> b, c;
        list.Add(any_thread(), [&] { log += "a"; });
        // The acted flag makes b act only on its first call, so later calls just log.
        b = list.Add(any_thread(), [&] {
            log += "b";
            if (acted)
                return;
            acted = true;
            if (action == "remove self")
                QVERIFY(list.Remove(b));
            else if (action == "remove c")
                QVERIFY(list.Remove(c));
            else if (action == "add")
                list.Add(any_thread(), [&] { log += "d"; });
            else if (action == "clear")
                list.Clear();
            else if (action == "block")
                list.SetBlocked(true);
            else if (action == "nested") {
                log += "[";
                list.Process("");
                log += "]";
            }
        });
        c = list.Add(any_thread(), [&] { log += "c"; });
        list.Process("");
        log += "|";
        list.Process("");
        if (action == "nested")
            QCOMPARE(log, QString("ab[abc]c|abc"));
        else
            QCOMPARE(log, expected);
        // The processing state is reset after the pass, the nested case included.
        QVERIFY(!list.IsProcessing());
    }

    // The owner of a list may destroy it, or replace it by a copy, from inside its own pass.
    void listDestroyedDuringItsPass_data()
    {
        QTest::addColumn<bool>("replaceByCopy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("destroyed") << false << "ab";
        QTest::newRow("replaced by a copy") << true << "abc|abc";
    }
    void listDestroyedDuringItsPass()
    {
        QFETCH(bool, replaceByCopy);
        QFETCH(QString, expected);
        auto list = std::make_unique<Callbacks<int>>();
        QString log;
        bool acted = false;
        list->Add(any_thread(), [&](int) { log += "a"; });
        list->Add(any_thread(), [&](int) {
            log += "b";
            if (acted)
                return;
            acted = true;
            // The copy shares the records, so they outlive the list the pass started on.
            list = replaceByCopy ? std::make_unique<Callbacks<int>>(*list) : nullptr;
        });
        list->Add(any_thread(), [&](int) { log += "c"; });
        // The lifetime pointer expires when the original list object is destroyed, which both rows
        // check.
        std::weak_ptr<void const> lifetime = list->GetLifetime();
        list->Process("", 1);
        QVERIFY(lifetime.expired());
        if (list) {
            log += "|";
            list->Process("", 2);
            QVERIFY(!list->IsProcessing());
        }
        QCOMPARE(log, expected);
    }

    void throwEndsThePassAndTheListStaysUsable()
    {
        Callbacks<int> list;
        QString log;
        list.Add(any_thread(), [&](int) { log += "a"; });
        list.Add(any_thread(), [&](int v) {
            log += "b";
            if (v == 1)
                throw std::runtime_error("listener failed");
        });
        list.Add(any_thread(), [&](int) { log += "c"; });
        // The exception leaves Process and skips c, yet the list is no longer processing, and a
        // second pass gives abc, so the log is "ababc".
        QVERIFY_EXCEPTION_THROWN(list.Process("", 1), std::runtime_error);
        QVERIFY(!list.IsProcessing());
        list.Process("", 2);
        QCOMPARE(log, QString("ababc"));
    }

    void emptyFunctionThrowsBadFunctionCall()
    {
        Callbacks<> list;
        // An empty std::function is registered; calling it during the pass throws
        // bad_function_call, and the processing state is still reset.
        list.Add(any_thread(), std::function<void()>());
        QVERIFY_EXCEPTION_THROWN(list.Process(""), std::bad_function_call);
        QVERIFY(!list.IsProcessing());
    }

    void clearExpiresHandedOutReferences()
    {
        Callbacks<> list;
        int calls = 0;
        auto weak = list.Add(any_thread(), [&] { ++calls; });
        // Clear drops the list's records, so with no other owner the weak reference expires and
        // nothing is called.
        list.Clear();
        list.Process("");
        QCOMPARE(calls, 0);
        QVERIFY(weak.expired());
    }

    void copiesShareRegistrations()
    {
        Callbacks<> list;
        int calls = 0;
        auto weak = list.Add(any_thread(), [&] { ++calls; });
        Callbacks<> copy(list);
        copy.Process("");
        QCOMPARE(calls, 1);
        auto record = weak.lock();
        QVERIFY(record);
        // Because the record is shared, its blocked flag silences it in both lists.
        record->blocked = true; // blocking through the record blocks it in both lists
        list.Process("");
        copy.Process("");
        QCOMPARE(calls, 1);
        record->blocked = false;
        record.reset();
        // Removal affects only the copy; the original list still calls the record, so calls
        // reaches 2.
        QVERIFY(copy.Remove(weak)); // removal is per list
        copy.Process("");
        QCOMPARE(calls, 1);
        list.Process("");
        QCOMPARE(calls, 2);
    }

    void executeFollowsTheSameThreadRule()
    {
        Callbacks<int> list;
        WorkerThread w;
        std::atomic<int> got{0};
        // Execute runs one function without registering it, under the same thread rule: any_thread
        // runs inline, giving 5 at once, while the worker-bound call waits until Release.
        list.Execute(
            "", any_thread(), [&](int v) { got = v; }, 5);
        QCOMPARE(int(got), 5);
        w.Hold();
        list.Execute(
            "", &w.thread, [&](int v) { got = v; }, 6);
        QCOMPARE(int(got), 5);
        w.Release();
        QTRY_COMPARE(int(got), 6);
    }
};

QTEST_GUILESS_MAIN(TestCallbacks)
#include "test_callbacks.moc"
