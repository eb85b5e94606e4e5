/*
 * Tests the single-parameter change actions. Each action records a value before and a value after,
 * and has an effect only when both exist and differ. Undo and redo write a value back into the
 * parameter. An action merges with later changes of the same parameter and kind. It can also
 * record range-map slider positions instead of raw values. The `change` helper builds each action
 * in the order the actions need: set the start value, construct, save the state before, set the
 * end value, save the state after. Actions are then checked alone, pushed onto an `Actions` stack,
 * or grouped in `ActionChangeParameters`.
 */
#include "common/painter/actions/action_change_parameter.h"
#include "common/painter/actions/action_change_parameters.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/parameters.h"
#include "common/painter/base/range_map.h"
#include "support/thread_waits.h"

#include <QMutexLocker>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>

namespace
{

// Sets the parameter from `from` to `to` and records the change as an action.
template <typename A, typename P, typename T> std::unique_ptr<A> change(P& p, T const& from, T const& to)
{
    // SaveStateBefore reads the parameter itself, so the parameter must already hold `from` when
    // it runs.
    p.SetValue(from);
    // No value before is given at construction, and false asks for raw values rather than slider
    // positions.
    auto action = std::make_unique<A>(&p, std::nullopt, false);
    action->SaveStateBefore();
    p.SetValue(to);
    action->SaveStateAfter();
    return action;
}

} // namespace

class TestActionChangeParameter : public QObject
{
    Q_OBJECT
private slots:
    // Undo and redo write under the lock of the parameter's table, under which the render reads
    // it from another thread: while that thread holds it, the value stays.
    void undoWaitsForTheTableLock()
    {
        // A one-entry enum only to key the table.
        struct Ids
        {
            enum Enum
            {
                SIZE
            };
        };
        float size = 0.0f;
        Parameters<Ids::Enum> table;
        auto* p = new ParameterFloat(&size, Ids::SIZE, "Ids::SIZE", 0.0f, 10.0f, 0.0f);
        table.Add(Ids::SIZE, p);
        auto action = change<ActionChangeParameterFloat>(*p, 1.0f, 2.0f);
        std::atomic<bool> undone{false};
        // tid stays 0 until the thread body starts, so the wait below checks it before asking
        // whether that thread sleeps on a lock.
        std::atomic<pid_t> tid{0};
        std::unique_ptr<QThread> undo;
        {
            // Held across the whole block as the render thread would hold it, so the undo cannot
            // write until the block ends.
            QMutexLocker lock(table.GetMutex().GetMutex());
            undo.reset(QThread::create([&] {
                tid = current_thread_id();
                action->Undo();
                undone = true;
            }));
            undo->start();
            // The undo either ends or sleeps on a lock, and the only lock it takes is the table's.
            QVERIFY(QTest::qWaitFor([&] { return undone || (tid != 0 && waits_on_a_lock(tid)); }, 20000));
            // The undo is blocked, so the parameter still shows the value after, 2.
            QVERIFY(!undone);
            QCOMPARE(p->GetValue(), 2.0f);
        }
        // Leaving the block released the mutex: the undo finishes and writes the value before, 1.
        QVERIFY(undo->wait(10000));
        QCOMPARE(p->GetValue(), 1.0f);
    }

    void effectNeedsTwoDifferentValues()
    {
        int vi = 0;
        ParameterInt pi(&vi, 0, "i", 0, 100, 5);
        QVERIFY(change<ActionChangeParameterInt>(pi, 3, 4)->HasEffect());
        QVERIFY(!change<ActionChangeParameterInt>(pi, 4, 4)->HasEffect());
        // A value before of 3 is given but SaveStateAfter is never called, so there is no value
        // after and no effect.
        ActionChangeParameterInt onlyBefore(&pi, 3, false);
        QVERIFY(!onlyBefore.HasEffect());

        float vf = 0;
        ParameterFloat pf(&vf, 0, "f", -10.f, 10.f, 0.f);
        QVERIFY(!change<ActionChangeParameterFloat>(pf, 1.f, 1.f)->HasEffect());
        QVERIFY(change<ActionChangeParameterFloat>(pf, 1.f, 1.5f)->HasEffect());
        // NaN before, with the value after taken from the parameter (1.5), still counts as no
        // effect rather than as a difference.
        ActionChangeParameterFloat nan(&pf, std::nanf(""), false);
        nan.SaveStateAfter();
        QVERIFY(!nan.HasEffect());

        ColorA<unsigned char> vc;
        ParameterColor pc(&vc, 0, "c", ColorA<unsigned char>(1, 2, 3, 4));
        QVERIFY(change<ActionChangeParameterColor>(pc, ColorA<unsigned char>(1, 2, 3, 4),
                                                   ColorA<unsigned char>(1, 2, 3, 5))
                    ->HasEffect());

        std::string vs;
        ParameterString ps(&vs, 0, "s", "x");
        QVERIFY(change<ActionChangeParameterString>(ps, std::string("ab"), std::string("abc"))->HasEffect());
        QVERIFY(!change<ActionChangeParameterString>(ps, std::string("ab"), std::string("ab"))->HasEffect());

        Coord2d<float> vp;
        ParameterCoord2f pp(&vp, 0, "p", {0.f, 0.f});
        QVERIFY(change<ActionChangeParameterCoord2f>(pp, Coord2d<float>{1.f, 2.f}, Coord2d<float>{1.f, 3.f})
                    ->HasEffect());
        // A NaN in one coordinate likewise gives no effect, even though the other values differ.
        QVERIFY(!change<ActionChangeParameterCoord2f>(pp, Coord2d<float>{1.f, std::nanf("")},
                                                      Coord2d<float>{1.f, 2.f})
                     ->HasEffect());

        // Taking the value before again forgets the value after.
        auto again = change<ActionChangeParameterInt>(pi, 1, 2);
        // The parameter now holds 2, so this second SaveStateBefore takes 2 as the value before
        // and drops the value after.
        again->SaveStateBefore();
        QVERIFY(!again->GetValueAfter());
        QCOMPARE(*again->GetValueBefore(), 2);
    }

    void undoAndRedoSetTheParameter()
    {
        bool vb = false;
        ParameterBool pb(&vb, 0, "b", false);
        auto b = change<ActionChangeParameterBool>(pb, false, true);
        b->Undo();
        QCOMPARE(pb.GetValue(), false);
        b->Redo();
        QCOMPARE(pb.GetValue(), true);

        Coord2d<int> vp;
        ParameterCoord2i pp(&vp, 0, "p", {0, 0});
        auto p = change<ActionChangeParameterCoord2i>(pp, Coord2d<int>{1, 2}, Coord2d<int>{3, 4});
        p->Undo();
        QCOMPARE(pp.GetValue(), (Coord2d<int>{1, 2}));

        // A value before outside the current range comes back limited to it.
        int vi = 0;
        ParameterInt pi(&vi, 0, "i", 0, 100, 50);
        // 150 lies above the maximum of 100, so the undo clamps it and writes 100.
        ActionChangeParameterInt i(&pi, 150, false);
        i.SaveStateAfter();
        i.Undo();
        QCOMPARE(pi.GetValue(), 100);
    }

    void mappedValuesAreSliderPositions()
    {
        // Slider 0..100 for values 0..1 in steps of 10: the action records and restores positions.
        float v = 0;
        ParameterFloat p(&v, 0, "f", 0.f, 100.f, 0.f, 1.f, 0.37f);
        // With a step of 10, positions are recorded as multiples of 10: the value before comes out
        // as 40.
        p.GetRangeMap()->mStep = 10.f;
        ActionChangeParameterFloat a(&p, std::nullopt, true);
        a.SaveStateBefore();
        QCOMPARE(*a.GetValueBefore(), 40.f);
        // Moves the slider position directly to 80, the value the action then records after.
        p.SetValueIn(80.f);
        a.SaveStateAfter();
        QCOMPARE(*a.GetValueAfter(), 80.f);
        a.Undo();
        // Undo writes position 40, which on the 0..1 range is the value 0.4.
        QCOMPARE(p.GetValue(), 0.4f);

        // Kinds without a range map never use mapped values.
        bool vb = false;
        ParameterBool pb(&vb, 0, "b", false);
        // True asks for mapped values, but a bool parameter still reports none.
        QVERIFY(!ActionChangeParameterBool(&pb, false, true).GetUseMappedValue());
    }

    void mergeOnlyWithTheSameParameterAndKind()
    {
        int v1 = 0, v2 = 0;
        ParameterInt p1(&v1, 0, "a", 0, 100, 0), p2(&v2, 1, "b", 0, 100, 0);
        auto a = change<ActionChangeParameterInt>(p1, 0, 1);
        auto b = change<ActionChangeParameterInt>(p1, 1, 2);
        QVERIFY(a->CanMerge(b.get()));
        // p2 is a different parameter, so the actions cannot merge even with valid values.
        QVERIFY(!a->CanMerge(change<ActionChangeParameterInt>(p2, 1, 2).get()));
        QVERIFY(!a->CanMerge(change<ActionChangeParameterInt>(p1, 2, 2).get())); // no effect
        enum class E
        {
            A,
            B,
            C
        };
        E ve;
        ParameterEnumTarget<E> pe(&ve, 0, "e", E::A, E::A, E::C);
        // An enum change is a different kind, so the actions do not merge even though its values 0
        // to 1 have an effect.
        QVERIFY(!a->CanMerge(change<ActionChangeParameterEnum>(pe, 0, 1).get()));

        // Merging keeps a's value before, 0, and takes b's value after, 2.
        a->Merge(b.get());
        QCOMPARE(*a->GetValueBefore(), 0);
        QCOMPARE(*a->GetValueAfter(), 2);
    }

    void aSliderDragIsOneUndoStep()
    {
        int v = 0;
        ParameterInt p(&v, 0, "i", 0, 100, 10);
        Actions actions;
        QVERIFY(actions.AddAction(change<ActionChangeParameterInt>(p, 10, 11)));
        QVERIFY(actions.AddAction(change<ActionChangeParameterInt>(p, 11, 12)));
        QVERIFY(actions.AddAction(change<ActionChangeParameterInt>(p, 12, 13)));
        // Each add after the first merged into the open entry, so the three changes form one entry
        // from 10 to 13.
        QCOMPARE(actions.GetCount(), 1);
        QVERIFY(actions.Undo());
        QCOMPARE(p.GetValue(), 10);
        QVERIFY(actions.Redo());
        QCOMPARE(p.GetValue(), 13);

        // A new drag (the redo closed the entry) that returns to where it started leaves nothing.
        QVERIFY(actions.AddAction(change<ActionChangeParameterInt>(p, 13, 20)));
        // The merged entry would go 13 to 13, which has no effect, so the entry is removed and
        // AddAction returns false.
        QVERIFY(!actions.AddAction(change<ActionChangeParameterInt>(p, 20, 13)));
        QCOMPARE(actions.GetCount(), 1);
    }

    void undoToTheLastAnnouncedTextRunsNoCallback()
    {
        std::string vs;
        ParameterString ps(&vs, 0, "s", "a");
        auto action = change<ActionChangeParameterString>(ps, std::string("a"), std::string("b"));
        int calls = 0;
        // Counts each announcement of a change of the string.
        ps.GetCallbacks().Add(any_thread(), [&](Parameter*) { ++calls; });
        // Undo writes "a", which differs from the last announced "b", so the callback runs once.
        action->Undo();
        QCOMPARE(calls, 1);
        action->Undo(); // same text as last announced
        QCOMPARE(calls, 1);
    }

    void groupedChangesRecordEveryChild()
    {
        int vi = 0;
        float vf = 0;
        bool vb = false;
        ParameterInt pi(&vi, 0, "i", 0, 100, 1);
        ParameterFloat pf(&vf, 1, "f", 0.f, 1.f, 0.5f);
        ParameterBool pb(&vb, 2, "b", false);
        auto group = std::make_unique<ActionChangeParameters>();
        // Children start with no values; the group's SaveStateBefore and SaveStateAfter record
        // them all at once.
        group->AddAction(std::make_unique<ActionChangeParameterInt>(&pi, std::nullopt, false));
        group->AddAction(std::make_unique<ActionChangeParameterFloat>(&pf, std::nullopt, false));
        group->AddAction(std::make_unique<ActionChangeParameterBool>(&pb, std::nullopt, false));
        group->SaveStateBefore();
        pi.SetValue(7);
        pf.SetValue(0.25f); // the bool stays
        group->SaveStateAfter();
        std::ostringstream os;
        group->Print(os);
        // Print writes only the group's type name.
        QCOMPARE(os.str(), std::string("ACTION_CHANGE_PARAMETERS"));
        QCOMPARE(group->GetType(), ActionType::ACTION_CHANGE_PARAMETERS);

        Actions actions;
        QVERIFY(actions.AddAction(std::move(group))); // kept although one child changed nothing
        QVERIFY(actions.Undo());
        QCOMPARE(pi.GetValue(), 1);
        QCOMPARE(pf.GetValue(), 0.5f);
        QVERIFY(actions.Redo());
        QCOMPARE(pi.GetValue(), 7);
        QCOMPARE(pf.GetValue(), 0.25f);
        // The bool child had no change, and undo and redo left it false.
        QCOMPARE(pb.GetValue(), false);
    }
};

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestActionChangeParameter)
#include "test_action_change_parameter.moc"
