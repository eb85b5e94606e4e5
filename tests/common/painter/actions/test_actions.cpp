#include "common/painter/actions/actions.h"
#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/base/scoped_guards.h"
#include "support/message_box_recorder.h"
#include "support/recording_action.h"
#include "support/worker_thread.h"

#include <QtTest>
#include <memory>

namespace
{

// Every test declares its log before its stack: the actions write into the log when they go.
using Log = RecordingAction::Log;

std::unique_ptr<RecordingAction> step(Log& log, int i, int* target = nullptr)
{
    return std::make_unique<RecordingAction>(std::to_string(i), &log, target, i, i + 1);
}

// A stack of n unmergeable actions with the one at index current as current.
void fill(Actions& actions, Log& log, int n, int current)
{
    for (int i = 0; i < n; ++i)
        QVERIFY(actions.AddAction(step(log, i)));
    for (int i = n - 1; i > current; --i)
        QVERIFY(actions.Undo());
}

std::string name_of(Action* a)
{
    return a ? static_cast<RecordingAction*>(a)->mName : std::string("null");
}

// A stack that counts what its listeners hear, with edits of one value that merge.
struct EditStack
{
    EditStack() { actions.AddCallback(any_thread(), [this](Action*) { ++heard; }); }
    bool Edit(int from, int to)
    {
        return actions.AddAction(std::make_unique<RecordingAction>("e", &log, &value, from, to, true));
    }

    Log log;
    Actions actions;
    int heard = 0;
    int value = 0;
};

} // namespace

class TestActions : public QObject
{
    Q_OBJECT
private slots:
    void addingToAnEmptyStackStoresAppliesAndTells()
    {
        Log log;
        Actions actions;
        std::vector<Action*> heard;
        actions.AddCallback(any_thread(), [&](Action* a) { heard.push_back(a); });
        QVERIFY(!actions.CanUndo());
        QVERIFY(actions.AddAction(step(log, 0)));
        QCOMPARE(actions.GetCurrentIndex(), 0);
        QCOMPARE(log.applied, 1);
        QCOMPARE(heard.size(), size_t(1));
        QCOMPARE(heard[0], actions.GetCurrentAction());
        QVERIFY(actions.CanUndo());
        QVERIFY(!actions.CanRedo());
        QVERIFY(!actions.AddAction(nullptr));
    }

    void undoAndRedoMoveTheCurrentAction()
    {
        Log log;
        Actions actions;
        int value = 0;
        QVERIFY(actions.AddAction(std::make_unique<RecordingAction>("a", &log, &value, 0, 1)));
        QVERIFY(actions.AddAction(std::make_unique<RecordingAction>("b", &log, &value, 1, 2)));
        QCOMPARE(name_of(actions.Undo()), std::string("b"));
        QCOMPARE(value, 1);
        QCOMPARE(name_of(actions.GetActionToUndo()), std::string("a"));
        QCOMPARE(name_of(actions.GetActionToRedo()), std::string("b"));
        QCOMPARE(name_of(actions.Undo()), std::string("a"));
        QCOMPARE(value, 0);
        QCOMPARE(actions.Undo(), nullptr); // nothing left
        QCOMPARE(actions.GetCurrentIndex(), -1);
        QCOMPARE(name_of(actions.Redo()), std::string("a"));
        QCOMPARE(name_of(actions.Redo()), std::string("b"));
        QCOMPARE(actions.Redo(), nullptr); // at the top
        QCOMPARE(value, 2);
        QCOMPARE(actions.GetCurrentIndex(), 1);
        QCOMPARE(name_of(actions.GetPreviousAction()), std::string("a"));
        QCOMPARE(log.applied, 2 + 4); // two adds, two undos, two redos
    }

    void theHundredAndFirstActionDropsTheOldest()
    {
        Log log;
        Actions actions;
        fill(actions, log, Actions::MAX_ACTIONS, Actions::MAX_ACTIONS - 1);
        QCOMPARE(log.deleted, 0);
        QVERIFY(actions.AddAction(step(log, 100)));
        QCOMPARE(actions.GetCount(), 100);
        QCOMPARE(actions.GetCurrentIndex(), 99);
        QCOMPARE(log.deleted, 1);
        QCOMPARE(log.entries.back(), std::string("delete 0"));
        QCOMPARE(name_of(actions.GetCurrentAction()), std::string("100"));
        // Undo all the way down reaches "1", the oldest kept.
        Action* last = nullptr;
        while (Action* a = actions.Undo())
            last = a;
        QCOMPARE(name_of(last), std::string("1"));
    }

    void addingAfterUndoDropsTheRedoTail()
    {
        Log log;
        Actions actions;
        fill(actions, log, 5, 2);
        QVERIFY(actions.AddAction(step(log, 9)));
        QCOMPARE(actions.GetCount(), 4);
        QCOMPARE(actions.GetCurrentIndex(), 3);
        QCOMPARE(log.deleted, 2);
        QVERIFY(!actions.CanRedo());
        QCOMPARE(name_of(actions.GetPreviousAction()), std::string("2"));
    }

    void mergesFoldEditsAndRemoveAnEntryThatCancelsOut()
    {
        EditStack stack;
        Log& log = stack.log;
        Actions& actions = stack.actions;
        int& heard = stack.heard;
        int& value = stack.value;
        auto edit = [&stack](int from, int to) { return stack.Edit(from, to); };
        QVERIFY(edit(0, 1));
        QVERIFY(edit(1, 2)); // merged
        QCOMPARE(actions.GetCount(), 1);
        QCOMPARE(log.applied, 1); // no OnApplied on a merge
        QCOMPARE(heard, 2);       // but the listeners hear of it
        QVERIFY(!edit(2, 0));     // back to the start: the entry goes
        QCOMPARE(actions.GetCount(), 0);
        QCOMPARE(actions.GetCurrentIndex(), -1);
        QCOMPARE(heard, 2);
        QCOMPARE(log.deleted, 3);

        // Undo of a merged entry restores the value before the first edit.
        QVERIFY(edit(0, 5));
        QVERIFY(edit(5, 7));
        value = 7;
        QVERIFY(actions.Undo());
        QCOMPARE(value, 0);
    }

    void noMergeIntoAnActionOnceUndoneOrRedone_data()
    {
        QTest::addColumn<bool>("redo");
        QTest::newRow("after undo") << false;
        QTest::newRow("after redo") << true;
    }
    void noMergeIntoAnActionOnceUndoneOrRedone()
    {
        QFETCH(bool, redo);
        Log log;
        Actions actions;
        int value = 0;
        auto edit = [&](int from, int to) {
            return actions.AddAction(std::make_unique<RecordingAction>("e", &log, &value, from, to, true));
        };
        QVERIFY(edit(0, 1));
        actions.ForbidMergeIntoCurrentAction();
        QVERIFY(edit(1, 2)); // a second entry, open for merging
        QVERIFY(actions.GetCurrentAction()->IsMergeable());
        QVERIFY(actions.Undo());
        if (redo)
            QVERIFY(actions.Redo());
        QVERIFY(!actions.GetCurrentAction()->IsMergeable());
        QVERIFY(edit(value, 9));
        QCOMPARE(actions.GetCount(), redo ? 3 : 2);
        QCOMPARE(actions.GetCurrentIndex(), actions.GetCount() - 1);

        // Merging can be opened again on purpose.
        actions.ForbidMergeIntoCurrentAction();
        actions.AllowMergeIntoCurrentAction();
        QVERIFY(edit(9, 10));
        QCOMPARE(actions.GetCount(), redo ? 3 : 2);
    }

    // A save closes every stored action to merging: an edit after it that takes a value back is a
    // step of its own that listeners hear of, never a merge that cancels out unheard; nothing
    // reopens them, and an action added after the save merges as before.
    void noMergeIntoAnActionMadeBeforeASave_data()
    {
        QTest::addColumn<int>("undone"); // steps undone after the save, before the edit
        QTest::addColumn<bool>("reopened"); // AllowMergeIntoCurrentAction before the edit
        QTest::newRow("current action") << 0 << false;
        QTest::newRow("current action reopened") << 0 << true;
        QTest::newRow("an earlier one, reached by undo and reopened") << 1 << true;
    }
    void noMergeIntoAnActionMadeBeforeASave()
    {
        QFETCH(int, undone);
        QFETCH(bool, reopened);
        EditStack stack;
        Actions& actions = stack.actions;
        int& heard = stack.heard;
        int& value = stack.value;
        auto edit = [&stack](int from, int to) { return stack.Edit(from, to); };
        // Two steps on one value, 0 to 1 and 1 to 2, the second open for merging.
        QVERIFY(edit(0, 1));
        actions.ForbidMergeIntoCurrentAction();
        QVERIFY(edit(1, 2));
        value = 2;
        actions.MarkSaved();
        for (int i = 0; i < undone; ++i)
            QVERIFY(actions.Undo());
        if (reopened)
            actions.AllowMergeIntoCurrentAction();
        int const kept = actions.GetCurrentIndex() + 1;
        int const at = value;
        heard = 0;
        // Back to the value before the current step: merged, the step would cancel out.
        QVERIFY(edit(at, at - 1));
        QCOMPARE(heard, 1);
        QCOMPARE(actions.GetCount(), kept + 1);
        // Steps made after the save merge and cancel out as ever.
        QVERIFY(edit(at - 1, at + 5));
        QCOMPARE(actions.GetCount(), kept + 1);
        QVERIFY(!edit(at + 5, at));
        QCOMPARE(actions.GetCount(), kept);
        QCOMPARE(heard, 2);
        // Undo takes back the edit after the save alone.
        value = at - 1;
        QVERIFY(edit(at, at - 1));
        QVERIFY(actions.Undo());
        QCOMPARE(value, at);
    }

    void blockedStackDiscardsUntilEveryGuardEnds()
    {
        Log log;
        Actions actions;
        int heard = 0;
        actions.AddCallback(any_thread(), [&](Action*) { ++heard; });
        {
            Actions_CreateNewActions_ScopedGuard outer(&actions);
            {
                Actions_CreateNewActions_ScopedGuard inner(&actions);
                QVERIFY(!actions.AddAction(step(log, 0)));
            }
            QCOMPARE(actions.GetBlockCount(), 1);
            QVERIFY(!actions.AddAction(step(log, 1)));
        }
        QCOMPARE(log.deleted, 2);
        QCOMPARE(actions.GetCount(), 0);
        QCOMPARE(heard, 0);
        actions.CreateNewActions(true); // unmatched: stays at 0
        QCOMPARE(actions.GetBlockCount(), 0);
        QVERIFY(actions.AddAction(step(log, 2)));
        // An action without effect is discarded too.
        QVERIFY(!actions.AddAction(std::make_unique<RecordingAction>("same", &log, nullptr, 4, 4)));
        QCOMPARE(actions.GetCount(), 1);
        QCOMPARE(heard, 1);
    }

    void listenersRunInTheirThread()
    {
        Log log;
        Actions actions;
        WorkerThread w;
        std::atomic<QThread*> workerRan{nullptr};
        QThread* anyRan = nullptr;
        actions.AddCallback(&w.thread, [&](Action*) { workerRan = QThread::currentThread(); });
        actions.AddCallback(any_thread(), [&](Action*) { anyRan = QThread::currentThread(); });
        w.Hold();
        QVERIFY(actions.AddAction(step(log, 0)));
        QCOMPARE(anyRan, QThread::currentThread());
        QCOMPARE(workerRan.load(), nullptr); // posted, not waited for
        w.Release();
        QTRY_COMPARE(workerRan.load(), &w.thread);
    }

    void clearDeletesEverything()
    {
        Log log;
        Actions actions;
        fill(actions, log, 4, 1);
        actions.Clear();
        QCOMPARE(log.deleted, 4);
        QCOMPARE(actions.GetCurrentIndex(), -1);
        QVERIFY(!actions.CanUndo());
        QVERIFY(!actions.CanRedo());
    }

    void releaseOldestActions_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("freed");
        QTest::newRow("10, current 9: a fifth") << 10 << 9 << 2;
        QTest::newRow("3, current 2: 0.6 rounds to 1") << 3 << 2 << 1;
        QTest::newRow("13: 2.6 rounds to 3") << 13 << 12 << 3;
        QTest::newRow("12: 2.4 rounds to 2") << 12 << 11 << 2;
        QTest::newRow("100, current 5: up to the current one") << 100 << 5 << 5;
        QTest::newRow("current 1") << 5 << 1 << 0;
        QTest::newRow("current 0") << 5 << 0 << 0;
        QTest::newRow("all undone") << 5 << -1 << 0;
        QTest::newRow("one action") << 1 << 0 << 0;
        QTest::newRow("empty") << 0 << -1 << 0;
    }
    void releaseOldestActions()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, freed);
        Log log;
        Actions actions;
        fill(actions, log, count, current);
        Action* before = actions.GetCurrentAction();
        QCOMPARE(actions.ReleaseOldestActions(), freed > 0);
        QCOMPARE(log.deleted, freed);
        QCOMPARE(actions.GetCount(), count - freed);
        QCOMPARE(actions.GetCurrentIndex(), current - freed);
        QCOMPARE(actions.GetCurrentAction(), before); // never the current action or the redo tail
        if (freed > 0)
            QCOMPARE(log.entries.back(), "delete " + std::to_string(freed - 1));
    }

    void releaseThroughTheHolder()
    {
        Log log;
        QVERIFY(!release_oldest_actions()); // no stack held
        {
            Actions actions;
            fill(actions, log, 10, 9);
            ActionsMemoryHolder::Instance().SetActions(&actions);
            QVERIFY(release_oldest_actions());
            QCOMPARE(actions.GetCount(), 8);
        }
        // A destroyed stack is not held any more.
        QCOMPARE(ActionsMemoryHolder::Instance().GetActions(), nullptr);
        QVERIFY(!release_oldest_actions());
    }

    void aThrowingUndoIsReportedAndKeepsItsPlace()
    {
        MessageBoxRecorder recorder;
        Log log;
        Actions actions;
        int value = 0;
        QVERIFY(actions.AddAction(std::make_unique<RecordingAction>("a", &log, &value, 0, 1)));
        auto failing = std::make_unique<RecordingAction>("b", &log, &value, 1, 2);
        RecordingAction* b = failing.get();
        QVERIFY(actions.AddAction(std::move(failing)));
        value = 2;

        b->mThrowOnUndo = true;
        b->mThrowText = "disk <b>gone</b>";
        QCOMPARE(actions.Undo(), nullptr);
        QCOMPARE(actions.GetCurrentIndex(), 1);
        QCOMPARE(recorder.boxes.size(), size_t(1));
        QCOMPARE(recorder.boxes[0].text, QString("Unable to undo your action.\n\nError: disk <b>gone</b>"));
        QCOMPARE(recorder.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(recorder.boxes[0].format, Qt::PlainText);
        QCOMPARE(log.applied, 2); // no OnApplied for the failed undo

        // The next undo tries the same action again.
        b->mThrowOnUndo = false;
        QCOMPARE(actions.Undo(), b);
        QCOMPARE(value, 1);

        // A failed redo leaves it as the next one to redo.
        b->mThrowOnRedo = true;
        b->mThrowText = "boom";
        QCOMPARE(actions.Redo(), nullptr);
        QCOMPARE(actions.GetCurrentIndex(), 0);
        QCOMPARE(actions.GetActionToRedo(), b);
        QCOMPARE(recorder.boxes.size(), size_t(2));
        QCOMPARE(recorder.boxes[1].text, QString("Unable to redo your action.\n\nError: boom"));
        b->mThrowOnRedo = false;
        QCOMPARE(actions.Redo(), b);
        QCOMPARE(value, 2);
    }
};

QTEST_MAIN(TestActions)
#include "test_actions.moc"
