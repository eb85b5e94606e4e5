/*
 * Tests ActionChangeParameterHandler, which keeps a value before for each registered parameter
 * and, when told that a parameter changed, turns the difference into an action on the painter's
 * stack. Fixture::Changed plays a panel callback: CreateAction first, then UpdateValueBefore, so
 * the next change starts from the value just recorded. Registration sets whether the changes
 * merge. CreateActions turns several parameters into one ActionChangeParameters group. The tests
 * cover merging, changes made while new actions are blocked, registering again, and concurrent use
 * from several threads.
 */
#include "common/painter/actions/action_change_parameter.h"
#include "common/painter/actions/action_change_parameter_handler.h"
#include "common/painter/actions/action_change_parameters.h"
#include "common/painter/actions/multi_action.h"
#include "common/painter/base/range_map.h"
#include "common/painter/base/scoped_guards.h"
#include "support/fake_painter.h"

#include <QtTest>
#include <thread>

namespace
{

// A handler on a fake painter with a few parameters to watch.
struct Fixture
{
    FakePainter painter;
    // The handler adds its actions to this painter's stack, which `actions` refers to.
    ActionChangeParameterHandler handler{&painter};
    Actions& actions = painter.mActions;
    int vi = 0, vj = 0;
    float vf = 0;
    bool vb = false;
    std::string vs;
    // pi starts at 10 and pj at 20, the values the undos below return to.
    ParameterInt pi{&vi, 0, "i", 0, 100, 10};
    ParameterInt pj{&vj, 1, "j", 0, 100, 20};
    ParameterFloat pf{&vf, 2, "f", 0.f, 1.f, 0.5f};
    ParameterBool pb{&vb, 3, "b", false};
    ParameterString ps{&vs, 4, "s", "a"};

    // What a panel's callback does after a change of a watched parameter.
    bool Changed(Parameter* p)
    {
        // This order matters: updating the record first would make the value before equal the
        // value after, so no action would be made.
        bool const added = handler.CreateAction(p);
        handler.UpdateValueBefore(p);
        return added;
    }
};

} // namespace

class TestActionChangeParameterHandler : public QObject
{
    Q_OBJECT
private slots:
    void onlyWatchedChangesBecomeActions()
    {
        Fixture f;
        QVERIFY(!f.handler.CreateAction(&f.pi)); // not watched
        // The second argument is the merge flag, as SetMergeable below shows.
        f.handler.AddParameter(&f.pi, true, false);
        // Registration recorded the current value 10, and the parameter still holds it, so there
        // is nothing to record.
        QVERIFY(!f.handler.CreateAction(&f.pi)); // no change since registration
        QCOMPARE(f.actions.GetCount(), 0);
        f.pi.SetValue(11);
        QVERIFY(f.Changed(&f.pi));
        QCOMPARE(f.actions.GetCount(), 1);
        // Clear forgets every registration, so later changes make no action.
        f.handler.Clear();
        f.pi.SetValue(12);
        QVERIFY(!f.handler.CreateAction(&f.pi));
    }

    void aSliderDragIsOneStepAndADragBackLeavesNone()
    {
        Fixture f;
        f.handler.AddParameter(&f.pi, true, true);
        // Mergeable, so 10→11, 11→15 and 15→30 fold into one entry.
        for (int v : {11, 15, 30}) {
            f.pi.SetValue(v);
            QVERIFY(f.Changed(&f.pi));
        }
        QCOMPARE(f.actions.GetCount(), 1);
        QVERIFY(f.actions.Undo());
        QCOMPARE(f.pi.GetValue(), 10);
        f.handler.UpdateValueBefore(&f.pi); // as the panel's callback would after the undo
        QVERIFY(f.actions.Redo());
        f.handler.UpdateValueBefore(&f.pi);
        QCOMPARE(f.pi.GetValue(), 30);

        // A second drag, after the redo closed the entry, that returns to its start.
        f.pi.SetValue(40);
        // The redo closed the first entry, so 30 to 40 starts a second one.
        QVERIFY(f.Changed(&f.pi));
        QCOMPARE(f.actions.GetCount(), 2);
        f.pi.SetValue(30);
        // Returning to 30 cancels the open entry: it is removed, Changed returns false and one
        // entry remains.
        QVERIFY(!f.Changed(&f.pi));
        QCOMPARE(f.actions.GetCount(), 1);
    }

    void mergeableOrNotDecidesTheSteps_data()
    {
        QTest::addColumn<bool>("mergeable");
        QTest::addColumn<int>("steps");
        QTest::newRow("mergeable") << true << 1;
        QTest::newRow("not mergeable") << false << 2;
    }
    void mergeableOrNotDecidesTheSteps()
    {
        QFETCH(bool, mergeable);
        QFETCH(int, steps);
        Fixture f;
        // The two-argument form sets only the merge flag.
        f.handler.AddParameter(&f.pb, mergeable);
        f.pb.SetValue(true);
        QVERIFY(f.Changed(&f.pb));
        f.handler.AddParameter(&f.ps, mergeable);
        f.ps.SetValue("b");
        QVERIFY(f.Changed(&f.ps));
        f.ps.SetValue("c");
        QVERIFY(f.Changed(&f.ps));
        // The bool always adds one entry; the string adds one entry if merged, two if not.
        QCOMPARE(f.actions.GetCount(), 1 + steps);
        QVERIFY(f.actions.Undo());
        // Merged, the undo goes back to the registration value "a"; unmerged, it only takes back
        // "b" to "c".
        QCOMPARE(f.ps.GetValue(), std::string(mergeable ? "a" : "b"));
    }

    void mappedRecordsKeepSliderPositions()
    {
        // Slider 0..100 for 0..1 in steps of 10: undo returns to the position, not the raw value.
        Fixture f;
        float v = 0;
        ParameterFloat p(&v, 9, "mapped", 0.f, 100.f, 0.f, 1.f, 0.37f);
        p.GetRangeMap()->mStep = 10.f;
        f.handler.AddParameter(&p, true, true);
        // Sets the slider position 80 directly; the record from registration holds position 40.
        p.SetValueIn(80.f);
        QVERIFY(f.Changed(&p));
        QVERIFY(f.actions.Undo());
        // The record holds a slider position, so undo restores position 40, which is the value
        // 0.4.
        QCOMPARE(p.GetValue(), 0.4f);
        QCOMPARE(p.GetValueIn(), 40.f);
    }

    void registeringAgainReplacesTheRecord()
    {
        Fixture f;
        // Records the value 10, not mergeable.
        f.handler.AddParameter(&f.pi, false, false);
        f.pi.SetValue(50);
        // Registering again replaces the record: the value before is now 50, and changes merge.
        f.handler.AddParameter(&f.pi, true, false); // now mergeable, value before 50
        f.pi.SetValue(60);
        QVERIFY(f.Changed(&f.pi));
        f.pi.SetValue(70);
        QVERIFY(f.Changed(&f.pi));
        QCOMPARE(f.actions.GetCount(), 1);
        QVERIFY(f.actions.Undo());
        // The undo stops at 50, so the record from the first registration, 10, is gone.
        QCOMPARE(f.pi.GetValue(), 50);

        f.handler.SetMergeable(&f.pi, false);
        f.handler.SetMergeable(&f.pj, false); // not watched: nothing happens
        f.pi.SetValue(1);
        QVERIFY(f.Changed(&f.pi));
        // The new entry after the undo carries the flag just set, so it is not mergeable.
        QVERIFY(!f.actions.GetCurrentAction()->IsMergeable());
    }

    void changesDuringUndoAreNotRecorded()
    {
        Fixture f;
        f.handler.AddParameter(&f.pi, false, false);
        // Each SetValue now runs Changed itself, so changes are recorded without explicit calls.
        f.pi.GetCallbacks().Add(any_thread(), [&](Parameter* p) { f.Changed(p); });
        f.pi.SetValue(33);
        QCOMPARE(f.actions.GetCount(), 1);
        {
            // While the guard lives, the callback's CreateAction during the undo is discarded, but
            // its UpdateValueBefore still moves the record to 10.
            Actions_CreateNewActions_ScopedGuard block(&f.actions); // as the painter's undo does
            QVERIFY(f.actions.Undo());
        }
        QCOMPARE(f.pi.GetValue(), 10);
        QCOMPARE(f.actions.GetCount(), 1);
        // The entry stays for redo, with nothing left to undo.
        QCOMPARE(f.actions.GetCurrentIndex(), -1);
        // The record followed the parameter back: the next change starts from 10.
        f.pi.SetValue(12);
        // The new change replaces the redo tail, so the count stays 1.
        QCOMPARE(f.actions.GetCount(), 1);
        QVERIFY(f.actions.Undo());
        // Undo returns to 10, not 33, so the record followed the undo.
        QCOMPARE(f.pi.GetValue(), 10);
    }

    void groupedChangesOfSeveralParameters()
    {
        Fixture f;
        f.handler.AddParameter(&f.pi, true, false);
        f.handler.AddParameter(&f.pj, true, false);
        f.handler.AddParameter(&f.pf, true, false);
        std::vector<Parameter*> const all{&f.pi, &f.pj, &f.pf};

        // An empty list records nothing.
        QVERIFY(!f.handler.CreateActions({}, true));
        f.pi.SetValue(11);
        // With pb unwatched the call records nothing, not even pi's change.
        QVERIFY(!f.handler.CreateActions({&f.pi, &f.pb}, true)); // pb is not watched
        QCOMPARE(f.actions.GetCount(), 0);

        // pj keeps its value: the group still records the other two.
        f.pf.SetValue(0.75f);
        QVERIFY(f.handler.CreateActions(all, false));
        f.handler.UpdateValuesBefore(all);
        auto* group = dynamic_cast<ActionChangeParameters*>(f.actions.GetCurrentAction());
        QVERIFY(group);
        // Only the two parameters that changed get a child.
        QCOMPARE(group->GetChildCount(), 2);

        // A second grouped edit of all three, left open, then closed.
        f.pi.SetValue(12);
        f.pj.SetValue(21);
        f.pf.SetValue(0.25f);
        QVERIFY(f.handler.CreateActions(all, true));
        // Moves every record to the current values, so the next group starts from 12, 21 and 0.25.
        f.handler.UpdateValuesBefore(all);
        f.pi.SetValue(13);
        f.pj.SetValue(22);
        f.pf.SetValue(0.125f);
        QVERIFY(f.handler.CreateActions(std::make_unique<ActionChangeParameters>(), all, true));
        // Three group entries, one for each CreateActions call that recorded changes.
        QCOMPARE(f.actions.GetCount(), 3);

        // Undoes every entry so the start values can be checked.
        while (f.actions.Undo()) {
        }
        QCOMPARE(f.pi.GetValue(), 10);
        QCOMPARE(f.pj.GetValue(), 20);
        QCOMPARE(f.pf.GetValue(), 0.5f);
    }

    void recordsAreSafeFromSeveralThreads()
    {
        // Workers change and record their own parameters while this thread registers others and
        // switches the workers' merge flags: every record access goes through the handler's lock.
        Fixture f;
        int const workers = 3, rounds = 300;
        std::vector<int> values(workers);
        std::vector<std::unique_ptr<ParameterInt>> mine;
        for (int w = 0; w < workers; ++w) {
            // Ids from 10 keep clear of the fixture's ids 0 to 4.
            mine.push_back(std::make_unique<ParameterInt>(&values[w], 10 + w, "w", 0, 1000, 0));
            f.handler.AddParameter(mine.back().get(), true, false);
        }
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                // Spins until the main thread sets go, so the workers and the main loop overlap.
                while (!go) {
                }
                for (int r = 1; r <= rounds; ++r) {
                    mine[w]->SetValue(r);
                    // The result is ignored: whether a change merges depends on the flag the main
                    // thread keeps switching.
                    f.handler.CreateAction(mine[w].get());
                    f.handler.UpdateValueBefore(mine[w].get());
                }
            });
        // Sized in advance so the addresses handed to the parameters stay valid while the loop
        // adds parameters.
        std::vector<int> others(rounds);
        std::vector<std::unique_ptr<ParameterInt>> registered;
        go = true;
        for (int r = 0; r < rounds; ++r) {
            registered.push_back(std::make_unique<ParameterInt>(&others[r], 100 + r, "o", 0, 10, 0));
            f.handler.AddParameter(registered.back().get(), true, false);
            // Flips each worker's merge flag every few rounds, racing the workers' own record
            // updates.
            f.handler.SetMergeable(mine[r % workers].get(), r % 2 == 0);
        }
        for (auto& t : threads)
            t.join();
        QVERIFY(f.actions.GetCount() > 0);
        // Whatever the interleaving, the stack never exceeds its cap.
        QVERIFY(f.actions.GetCount() <= Actions::MAX_ACTIONS);
    }
};

QTEST_APPLESS_MAIN(TestActionChangeParameterHandler)
#include "test_action_change_parameter_handler.moc"
