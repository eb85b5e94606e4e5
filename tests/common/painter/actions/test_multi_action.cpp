/*
 * Checks how a MultiAction groups child actions: undo walks the children last to first, redo walks
 * them first to last, and destroying the group deletes them in insertion order. The
 * RecordingAction children write their before or after value into an int and add "undo", "redo" or
 * "delete" with their name to a shared log, so the tests can compare both the call order and the
 * resulting values. Other tests push groups through Actions, which drops children without effect,
 * refuses groups with no effect and merges a repeated grouped edit into one undo step.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/actions/multi_action.h"
#include "support/recording_action.h"

#include <QtTest>
#include <memory>

namespace
{

using Log = RecordingAction::Log;

// A group with one child per (target, before, after).
struct Change
{
    int* target;
    int before;
    int after;
};
// Children are named c0, c1, … in the order of the changes, which is how the log entries refer to
// them.
std::unique_ptr<MultiAction> group(Log& log, std::vector<Change> const& changes, bool canMerge = false)
{
    auto multi = std::make_unique<MultiAction>();
    int i = 0;
    for (Change const& c : changes)
        multi->AddAction(std::make_unique<RecordingAction>("c" + std::to_string(i++), &log, c.target,
                                                           c.before, c.after, canMerge));
    return multi;
}

} // namespace

class TestMultiAction : public QObject
{
    Q_OBJECT
private slots:
    void undoesInReverseAndRedoesInOrder()
    {
        Log log;
        int a = 0, b = 0, c = 0;
        {
            auto multi = group(log, {{&a, 0, 1}, {&b, 0, 2}, {&c, 0, 3}});
            QCOMPARE(multi->GetType(), ActionType::MULTIACTION);
            QCOMPARE(multi->GetLayerId(), -1);
            multi->Undo();
            multi->Redo();
            QCOMPARE(
                std::vector<std::string>(log.entries.begin(), log.entries.end()),
                (std::vector<std::string>{"undo c2", "undo c1", "undo c0", "redo c0", "redo c1", "redo c2"}));
            // Cleared inside the scope so that only the deletes logged when multi is destroyed at
            // the closing brace remain.
            log.entries.clear();
        }
        QCOMPARE(log.entries, (std::vector<std::string>{"delete c0", "delete c1", "delete c2"}));
        QCOMPARE((std::vector<int>{a, b, c}), (std::vector<int>{1, 2, 3}));
    }

    void undoingInReverseRestoresChainedChanges()
    {
        // Two children change the same value one after the other: only reverse order restores it.
        Log log;
        int v = 0;
        auto multi = group(log, {{&v, 0, 1}, {&v, 1, 2}});
        // v starts at the value both children leave. Undoing c1 and then c0 writes 1 and then 0,
        // while forward order would write 0 and then 1, leaving v at 1.
        v = 2;
        multi->Undo();
        QCOMPARE(v, 0);
        multi->Redo();
        QCOMPARE(v, 2);
    }

    void aGroupWithAnUnchangedChildKeepsTheRealChanges()
    {
        // One of three layers already had the new value: the other two must still be undoable.
        Log log;
        int a = 5, b = 7, c = 5;
        Actions actions;
        QVERIFY(actions.AddAction(group(log, {{&a, 1, 5}, {&b, 7, 7}, {&c, 2, 5}})));
        auto* stored = dynamic_cast<MultiAction*>(actions.GetCurrentAction());
        QVERIFY(stored);
        // Child c1 (b from 7 to 7) has no effect, so Actions removes it on adding, and the log
        // shows it deleted at once.
        QCOMPARE(stored->GetChildCount(), 2); // the unchanged child is dropped
        QCOMPARE(log.entries, std::vector<std::string>{"delete c1"});
        QVERIFY(actions.Undo());
        QCOMPARE((std::vector<int>{a, b, c}), (std::vector<int>{1, 7, 2}));
    }

    void groupsWithoutAnyEffectAreDiscarded()
    {
        Log log;
        int a = 0;
        Actions actions;
        QVERIFY(!actions.AddAction(std::make_unique<MultiAction>()));
        QVERIFY(!actions.AddAction(group(log, {{&a, 3, 3}, {&a, 4, 4}})));
        QCOMPARE(actions.GetCount(), 0);
    }

    void mergingIsAllOrNothing()
    {
        Log log;
        int a = 0, b = 0, c = 0;
        auto first = group(log, {{&a, 0, 1}, {&b, 0, 1}}, true);
        QVERIFY(first->CanMerge(group(log, {{&a, 1, 2}, {&b, 1, 2}}, true).get()));
        // Another child count, another target at one index, or no effect: no merge.
        QVERIFY(!first->CanMerge(group(log, {{&a, 1, 2}}, true).get()));
        QVERIFY(!first->CanMerge(group(log, {{&a, 1, 2}, {&c, 1, 2}}, true).get()));
        QVERIFY(!first->CanMerge(group(log, {{&a, 1, 1}, {&b, 1, 1}}, true).get()));
        RecordingAction single("s", &log, &a, 1, 2, true);
        QVERIFY(!first->CanMerge(&single));
        QVERIFY(!MultiAction().CanMerge(std::make_unique<MultiAction>().get()));
    }

    void aRepeatedGroupedEditIsOneUndoStep()
    {
        Log log;
        int a = 0, b = 10;
        Actions actions;
        QVERIFY(actions.AddAction(group(log, {{&a, 0, 1}, {&b, 10, 11}}, true)));
        QVERIFY(actions.AddAction(group(log, {{&a, 1, 2}, {&b, 11, 12}}, true)));
        QCOMPARE(actions.GetCount(), 1);
        // Building a group writes no values, so the targets are set by hand to what the second
        // edit left. The merged step then undoes to the first group's before values and redoes to
        // the second group's after values.
        a = 2;
        b = 12;
        QVERIFY(actions.Undo());
        QCOMPARE(a, 0);
        QCOMPARE(b, 10);
        QVERIFY(actions.Redo());
        QCOMPARE(a, 2);
        QCOMPARE(b, 12);
    }
};

QTEST_APPLESS_MAIN(TestMultiAction)
#include "test_multi_action.moc"
