/*
 * Exercises two work queues and a single-slot request. EventsBuffer is a typed FIFO whose Pop
 * fills a caller's event and reports whether one was there. DelayedEvents queues functions for
 * Process, or, when a job asks for it while a batch is running, runs the job at once. DelayedEvent
 * keeps only the latest function, and Process runs it once per Set. The threaded tests hand
 * control over with promises, so one batch is known to be running while another thread adds or
 * processes, and jobs that may run off the main thread record into the mutex-guarded Log.
 */
#include "common/painter/base/delayed_events.h"
#include "common/painter/base/events_buffer.h"
#include "support/thread_waits.h"

#include <QtTest>
#include <atomic>
#include <future>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace
{
// What the jobs ran, in order; jobs may run in any thread.
class Log
{
public:
    void Add(int value)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mValues.push_back(value);
    }
    // Returns a copy taken under the lock, so the caller can compare it while other threads are
    // still appending, or after they finish.
    std::vector<int> Get()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValues;
    }

private:
    std::mutex mMutex;
    std::vector<int> mValues;
};
} // namespace

class TestDelayedEvents : public QObject
{
    Q_OBJECT
private slots:
    // Pushes five events whose type alternates with i % 2, then drains them; both the functions'
    // effects and the popped types must come back in push order.
    void bufferReturnsEventsInPushOrder()
    {
        EventsBuffer buffer;
        QVERIFY(buffer.IsEmpty());
        std::vector<int> ran;
        for (int i = 0; i < 5; ++i)
            buffer.Push(EventsBuffer::Event(i % 2, [&ran, i] { ran.push_back(i); }));
        QVERIFY(!buffer.IsEmpty());
        QVERIFY(ran.empty()); // nothing runs inside the buffer

        // Pop overwrites this event and returns true while the buffer holds events, so the loop
        // ends on the first false.
        EventsBuffer::Event e;
        std::vector<int> types;
        while (buffer.Pop(e)) {
            types.push_back(e.mType);
            e.mFn();
        }
        QCOMPARE(ran, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(types, (std::vector<int>{0, 1, 0, 1, 0}));
        QVERIFY(buffer.IsEmpty());
    }

    void popOnEmptyLeavesTheTargetAlone()
    {
        EventsBuffer buffer;
        int marker = 0;
        EventsBuffer::Event e(1, [&] { marker = 42; });
        // A failed Pop must not reset its target: the type 1 and the function set at construction
        // are still there and callable afterwards.
        QVERIFY(!buffer.Pop(e));
        QCOMPARE(e.mType, 1);
        QVERIFY(bool(e.mFn));
        e.mFn();
        QCOMPARE(marker, 42);
    }

    void clearDropsEverythingUnrun()
    {
        EventsBuffer buffer;
        auto owned = std::make_shared<int>(0);
        buffer.Push(EventsBuffer::Event(0, [owned] { ++*owned; }));
        buffer.Push(EventsBuffer::Event(1, [owned] { ++*owned; }));
        // Three owners: the local pointer and the copy captured by each queued function.
        QCOMPARE(owned.use_count(), 3L);
        buffer.Clear();
        QVERIFY(buffer.IsEmpty());
        QCOMPARE(owned.use_count(), 1L); // the queued copies are destroyed
        EventsBuffer::Event e;
        QVERIFY(!buffer.Pop(e));
        QCOMPARE(*owned, 0);
    }

    void bufferFromTwoThreadsKeepsEachProducersOrder()
    {
        EventsBuffer buffer;
        int const perThread = 2000;
        int seen = -1; // written by the popped event itself
        // Each producer pushes perThread events of its own type; event i stores i into seen when
        // run.
        auto produce = [&](int type) {
            for (int i = 0; i < perThread; ++i)
                buffer.Push(EventsBuffer::Event(type, [&seen, i] { seen = i; }));
        };
        std::thread a(produce, 0);
        std::thread b(produce, 1);
        // next[t] counts the events of type t popped so far, which is also the i the next one of
        // that type must carry; interleaving between the two producers is free.
        int next[2] = {0, 0};
        bool inOrder = true;
        EventsBuffer::Event e;
        while (next[0] + next[1] < 2 * perThread) {
            // Spins while the producers are behind; the loop ends only after all 2 * perThread
            // events were popped.
            if (!buffer.Pop(e))
                continue;
            // The function runs here, in the popping thread, so seen is written and read by this
            // thread alone and needs no lock.
            e.mFn();
            inOrder = inOrder && seen == next[e.mType];
            ++next[e.mType];
        }
        a.join();
        b.join();
        QVERIFY(inOrder);
        QVERIFY(buffer.IsEmpty());
    }

    // Both rows must behave the same: allowing immediate work changes nothing while no Process is
    // running.
    void addOnIdleQueueWaitsForProcess_data()
    {
        QTest::addColumn<bool>("allowImmediate");
        QTest::newRow("queued") << false;
        QTest::newRow("immediate allowed but idle") << true;
    }

    void addOnIdleQueueWaitsForProcess()
    {
        QFETCH(bool, allowImmediate);
        DelayedEvents events("test");
        QCOMPARE(events.GetName(), std::string("test"));
        std::vector<int> ran;
        events.Add([&] { ran.push_back(1); }, allowImmediate);
        events.Add([&] { ran.push_back(2); }, allowImmediate);
        QVERIFY(ran.empty());
        // Process runs the queued jobs in the order they were added.
        events.Process();
        QCOMPARE(ran, (std::vector<int>{1, 2}));
        events.Process(); // each job runs once
        QCOMPARE(ran, (std::vector<int>{1, 2}));
    }

    // A job that adds work while its own batch runs: deferred work waits for a later Process, and
    // immediate work runs inline in the middle of the job.
    void workAddedDuringProcess()
    {
        DelayedEvents events("");
        std::vector<std::string> ran;
        events.Add(
            [&] {
                ran.push_back("f");
                events.Add([&] { ran.push_back("g"); }, false); // deferred to the next Process
                events.Add([&] { ran.push_back("h"); }, true);  // runs before Add returns
                ran.push_back("f-end");
            },
            false);
        events.Add([&] { ran.push_back("second"); }, false);
        events.Process();
        // g, queued mid-batch, is left for the next Process, after second, which was queued before
        // the batch began.
        QCOMPARE(ran, (std::vector<std::string>{"f", "h", "f-end", "second"}));
        events.Process();
        QCOMPARE(ran, (std::vector<std::string>{"f", "h", "f-end", "second", "g"}));
        // Processing is over: immediate work is queued again.
        events.Add([&] { ran.push_back("late"); }, true);
        // Still five entries: late waits in the queue, unrun.
        QCOMPARE(ran.size(), size_t(5));
    }

    void otherThreadAddsWhileProcessing()
    {
        DelayedEvents events("");
        std::vector<std::string> ran;
        std::thread::id immediateThread;
        events.Add(
            [&] {
                // The lock is free while work runs, so another thread can add without waiting.
                std::thread other([&] {
                    events.Add([&] { immediateThread = std::this_thread::get_id(); }, true);
                    events.Add([&] { ran.push_back("deferred"); }, false);
                });
                // Joining here keeps the first job running until both of the other thread's Adds
                // have returned, so both arrive while this batch is in progress.
                other.join();
                ran.push_back("first");
            },
            false);
        events.Process();
        QCOMPARE(ran, (std::vector<std::string>{"first"}));
        // immediateThread is written in the other thread before other.join() returns, so reading
        // it here is ordered by the join.
        QVERIFY(immediateThread != std::thread::id());
        QVERIFY(immediateThread != std::this_thread::get_id()); // ran in the adding thread
        // The deferred job from the other thread runs only in this next batch.
        events.Process();
        QCOMPARE(ran, (std::vector<std::string>{"first", "deferred"}));
    }

    void throwingWorkLeavesTheRestQueued()
    {
        DelayedEvents events("");
        std::vector<std::string> ran;
        events.Add([&] { ran.push_back("a"); }, false);
        events.Add(
            [&] {
                events.Add([&] { ran.push_back("pending"); }, false);
                throw std::runtime_error("boom");
            },
            false);
        events.Add([&] { ran.push_back("c"); }, false);
        // The exception leaves Process and reaches this caller: a ran before the throw, c did not.
        QVERIFY_EXCEPTION_THROWN(events.Process(), std::runtime_error);
        QCOMPARE(ran, (std::vector<std::string>{"a"}));

        // Processing is cleared: immediate work is queued, not run.
        events.Add([&] { ran.push_back("d"); }, true);
        QCOMPARE(ran.size(), size_t(1));

        // The thrower is gone; what stood behind it runs next, then the pending work, then d.
        events.Process();
        QCOMPARE(ran, (std::vector<std::string>{"a", "c", "pending", "d"}));
    }

    // Several render threads process the same queue: while one drains it, a second caller waits
    // for that batch and then runs what was queued before its call.
    void secondProcessWaitsForTheRunningOne()
    {
        DelayedEvents events("");
        Log ran;
        // Counts the runs of job 1 so that only its first run blocks on released; a repeat run
        // would show in the final check.
        std::atomic<int> firstRuns{0};
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        events.Add(
            [&] {
                ran.Add(1);
                if (firstRuns++ == 0) {
                    started.set_value();
                    released.wait();
                }
            },
            false);
        events.Add([&] { ran.Add(2); }, false);
        std::thread first([&] { events.Process(); });
        // Returns once job 1 is running in the first thread and held on released.
        started.get_future().wait();

        events.Add([&] { ran.Add(3); }, false); // pending: the batch is running
        std::promise<void> secondDone;
        std::future<void> secondReturned = secondDone.get_future();
        std::thread second([&] {
            events.Process();
            secondDone.set_value();
        });
        // However long it is given, it cannot return while the first batch holds.
        bool const secondWaited =
            secondReturned.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
        // The release comes only after the 50 ms check, so the second caller's wait can only be
        // due to the held batch.
        release.set_value();
        first.join();
        second.join();
        QVERIFY(secondWaited);
        // 1 and 2 ran in the first batch and 3 in the second caller's; firstRuns of 1 shows the
        // second caller did not repeat job 1.
        QCOMPARE(ran.Get(), (std::vector<int>{1, 2, 3}));
        QCOMPARE(firstRuns.load(), 1);
    }

    void processFromSeveralThreadsRunsEachJobOnceInOrder()
    {
        DelayedEvents events("");
        Log ran;
        int const jobs = 2000;
        std::atomic<bool> stop{false};
        std::vector<std::thread> renderers;
        // Four threads call Process in a loop while this thread adds the jobs, so batches start
        // and end while Adds arrive.
        for (int t = 0; t < 4; ++t)
            renderers.emplace_back([&] {
                while (!stop) {
                    events.Process();
                    std::this_thread::yield();
                }
            });
        for (int i = 0; i < jobs; ++i)
            events.Add([&ran, i] { ran.Add(i); }, false);
        // stop is atomic because every renderer reads it in its loop condition while this thread
        // sets it.
        stop = true;
        for (auto& t : renderers)
            t.join();
        events.Process(); // work a last batch left pending
        std::vector<int> expected(jobs);
        std::iota(expected.begin(), expected.end(), 0);
        // Each index appears exactly once and in ascending order: no job ran twice or was skipped,
        // and no two batches reordered them.
        QCOMPARE(ran.Get(), expected);
    }

    void delayedEventProcessedFromTwoThreadsRunsOnce()
    {
        DelayedEvent event("");
        std::atomic<int> runs{0};
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Only the first run blocks, which holds the first Process inside the function until
        // release.
        event.Set([&] {
            if (runs++ == 0) {
                started.set_value();
                released.wait();
            }
        });
        std::thread first([&] { event.Process(); });
        started.get_future().wait();
        // secondId is stored just before the second Process call, so a nonzero value means that
        // thread has reached the call.
        std::atomic<pid_t> secondId{0};
        std::atomic<bool> secondReturned{false};
        std::thread second([&] {
            secondId = current_thread_id();
            event.Process();
            secondReturned = true;
        });
        // The second caller either returns (a wrong second run has had its chance) or sleeps on
        // the lock of the run in progress.
        bool const reached =
            QTest::qWaitFor([&] { return secondReturned || (secondId != 0 && waits_on_a_lock(secondId)); }, 20000);
        release.set_value();
        first.join();
        second.join();
        QVERIFY(reached);
        // One run: the second Process, let through after the release, found nothing left to run.
        QCOMPARE(runs.load(), 1);
    }

    void destroyingTheQueueDropsWorkUnrun()
    {
        auto owned = std::make_shared<int>(0);
        {
            DelayedEvents events("");
            events.Add([owned] { ++*owned; }, false);
            DelayedEvent one("");
            one.Set([owned] { ++*owned; });
        }
        // Only the local pointer is left, so both destructors released their stored functions, and
        // *owned of 0 shows neither function ran.
        QCOMPARE(owned.use_count(), 1L);
        QCOMPARE(*owned, 0);
    }

    void delayedEventKeepsTheLatestRequest()
    {
        DelayedEvent event("update");
        std::vector<int> ran;
        event.Process(); // not armed: nothing happens
        // Each Set replaces the stored function, so only the one pushing 2 is armed.
        event.Set([&] { ran.push_back(1); });
        event.Set([&] { ran.push_back(2); });
        QVERIFY(ran.empty());
        event.Process();
        QCOMPARE(ran, (std::vector<int>{2}));
        event.Process(); // stays stored but does not run again until a new Set
        QCOMPARE(ran, (std::vector<int>{2}));
        event.Set([&] { ran.push_back(3); });
        event.Process();
        QCOMPARE(ran, (std::vector<int>{2, 3}));
    }

    void delayedEventSetWhileProcessingRunsAtOnce()
    {
        DelayedEvent event("");
        std::vector<std::string> ran;
        event.Set([&] {
            ran.push_back("stored");
            // A Set made while Process runs the stored function runs the new function inline
            // instead of storing it.
            event.Set([&] { ran.push_back("nested"); });
            ran.push_back("stored-end");
        });
        event.Process();
        QCOMPARE(ran, (std::vector<std::string>{"stored", "nested", "stored-end"}));
        event.Process(); // the nested request did not arm it
        QCOMPARE(ran.size(), size_t(3));
    }

    void delayedEventThrowStillDisarms()
    {
        DelayedEvent event("");
        int runs = 0;
        event.Set([&] {
            ++runs;
            throw std::runtime_error("boom");
        });
        // The exception still disarms the event: the next Process does not call the function
        // again.
        QVERIFY_EXCEPTION_THROWN(event.Process(), std::runtime_error);
        QCOMPARE(runs, 1);
        event.Process();
        QCOMPARE(runs, 1);
        // Processing was cleared too: a new request is stored, not run.
        event.Set([&] { runs += 10; });
        QCOMPARE(runs, 1);
        event.Process();
        QCOMPARE(runs, 11);
    }
};

// No application object is made; none of these tests needs a Qt event loop.
QTEST_APPLESS_MAIN(TestDelayedEvents)
#include "test_delayed_events.moc"
