#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/actions/action_move_keyframes.h"
#include "common/painter/actions/action_remove_keyframes.h"
#include "common/painter/actions/keyframe_snapshot.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/parameter_float.h"

#include <QPixmap>
#include <QThread>
#include <QtTest>
#include <sstream>

namespace
{

// Keys of one float parameter as frame -> value; absent frames hold no key.
std::map<int, float> keys_of(Parameter* p)
{
    std::map<int, float> out;
    for (auto const& k : Animation::Instance()->Track(p))
        out[k.first] = k.second->mValue[0];
    return out;
}

void set_key(Parameter* p, int frame, float value)
{
    Animation::Instance()->SetKeyframe(p, Keyframe(frame, {value}), true);
}

// Runs fn in a thread of its own, as the painter's undo and redo do, and waits for it.
void in_other_thread(std::function<void()> fn)
{
    std::unique_ptr<QThread> t(QThread::create(std::move(fn)));
    t->start();
    QVERIFY(t->wait(10000));
}

using Changes = QList<QPair<int, float>>; // (frame, value); a negative value removes the key

} // namespace

class TestKeyframeActions : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        Animation::Instance()->Clear();
        Animation::Instance()->mCurrentFrame = 1;
    }
    void cleanup() { keyframe_snapshot::SetRepaintHook(nullptr); }

    // An addition step has an effect when some recorded key differs between its two sides.
    void AdditionEffect_data()
    {
        QTest::addColumn<Changes>("before");
        QTest::addColumn<Changes>("edit");
        QTest::addColumn<QVector<int>>("recorded");
        QTest::addColumn<bool>("effect");
        QTest::newRow("nothing keyed") << Changes{} << Changes{} << QVector<int>{5} << false;
        QTest::newRow("key created") << Changes{} << Changes{{5, 1}} << QVector<int>{5} << true;
        QTest::newRow("key deleted") << Changes{{5, 1}} << Changes{{5, -1}} << QVector<int>{5} << true;
        QTest::newRow("same value") << Changes{{5, 1}} << Changes{{5, 1}} << QVector<int>{5} << false;
        QTest::newRow("new value") << Changes{{5, 1}} << Changes{{5, 2}} << QVector<int>{5} << true;
        QTest::newRow("one of two frames") << Changes{{5, 1}} << Changes{{9, 2}} << QVector<int>{5, 9} << true;
        QTest::newRow("edit elsewhere") << Changes{{5, 1}} << Changes{{9, 2}} << QVector<int>{5} << false;
    }
    void AdditionEffect()
    {
        QFETCH(Changes, before);
        QFETCH(Changes, edit);
        QFETCH(QVector<int>, recorded);
        float f = 0.0f;
        ParameterFloat p(&f, 1, "p", 0.0f, 100.0f, 0.0f);
        for (auto const& c : before)
            set_key(&p, c.first, c.second);
        ActionAddKeyframes action;
        for (int frame : recorded)
            action.StoreBefore(&p, frame);
        for (auto const& c : edit) {
            if (c.second < 0)
                Animation::Instance()->RemoveKeyframe(&p, c.first);
            else
                set_key(&p, c.first, c.second);
        }
        for (int frame : recorded)
            action.StoreAfter(&p, frame);
        QTEST(action.HasEffect(), "effect");
        ActionAddKeyframes copy(action);
        QTEST(copy.HasEffect(), "effect");
    }

    void ThePartsOfAMoveDecideItsEffect()
    {
        ActionMoveKeyframes move;
        QVERIFY(!move.HasEffect());
        ActionRemoveKeyframes nothing;
        move.SetRemoveAction(&nothing);
        QVERIFY(!move.HasEffect());
        std::ostringstream os;
        move.Print(os);
        QCOMPARE(os.str(), std::string("ACTION_MOVE_KEYFRAMES"));
    }

    // An edit of a key: undo brings the old value back, redo the new one; the frames around it
    // are dropped from the cache each time.
    void UndoAndRedoOfAnEdit()
    {
        Animation* a = Animation::Instance();
        float f = 0.0f;
        ParameterFloat p(&f, 1, "p", 0.0f, 100.0f, 0.0f);
        set_key(&p, 10, 1.0f);
        set_key(&p, 20, 2.0f);
        auto selection = std::make_shared<std::set<int>>(std::set<int>{10});
        ActionAddKeyframes action(selection);
        action.StoreBefore(&p, 10);
        set_key(&p, 10, 5.0f);
        action.StoreAfter(&p, 10);
        int repaints = 0;
        keyframe_snapshot::SetRepaintHook([&] { ++repaints; });
        a->mFrameCache.Put(15, new QPixmap(1, 1), 5000);
        action.Undo();
        QCOMPARE(keys_of(&p), (std::map<int, float>{{10, 1.0f}, {20, 2.0f}}));
        QVERIFY(selection->empty());
        QVERIFY(!a->mFrameCache.IsValid(15));
        QCOMPARE(repaints, 1);
        a->mFrameCache.Put(15, new QPixmap(1, 1), 5000);
        *selection = {3};
        action.Redo();
        QCOMPARE(keys_of(&p), (std::map<int, float>{{10, 5.0f}, {20, 2.0f}}));
        QVERIFY(selection->empty());
        QVERIFY(!a->mFrameCache.IsValid(15));

        // A step without a selection leaves every selection alone; created keys go on undo.
        ActionAddKeyframes created;
        created.StoreBefore(&p, 30);
        set_key(&p, 30, 3.0f);
        created.StoreAfter(&p, 30);
        *selection = {3};
        created.Undo();
        QCOMPARE(keys_of(&p).count(30), size_t(0));
        QCOMPARE(*selection, std::set<int>{3});
    }

    // The painter thread undoes and redoes: the call returns at once and the model changes later,
    // in the GUI thread.
    void UndoFromThePainterThreadRunsInTheGuiThread()
    {
        float f = 0.0f;
        ParameterFloat p(&f, 1, "p", 0.0f, 100.0f, 0.0f);
        ActionRemoveKeyframes action;
        set_key(&p, 10, 1.0f);
        action.StoreKeyframe(&p, 10);
        Animation::Instance()->RemoveKeyframe(&p, 10);
        QThread* gui = QThread::currentThread();
        QThread* ranIn = nullptr;
        keyframe_snapshot::SetRepaintHook([&] { ranIn = QThread::currentThread(); });
        in_other_thread([&] { action.Undo(); });
        QVERIFY(keys_of(&p).empty());
        QTRY_COMPARE(keys_of(&p), (std::map<int, float>{{10, 1.0f}}));
        QCOMPARE(ranIn, gui);
        in_other_thread([&] { action.Redo(); });
        QCOMPARE(keys_of(&p).size(), size_t(1));
        QTRY_VERIFY(keys_of(&p).empty());
    }

    // The stack may destroy a step (and the timeline its selection) while its work waits in the
    // GUI thread's queue: the work still runs on what it holds.
    void WorkOutlivesItsStep()
    {
        float f = 0.0f;
        ParameterFloat p(&f, 1, "p", 0.0f, 100.0f, 0.0f);
        set_key(&p, 10, 1.0f);
        auto selection = std::make_shared<std::set<int>>(std::set<int>{10});
        auto* add = new ActionAddKeyframes(selection);
        add->StoreBefore(&p, 10);
        set_key(&p, 10, 7.0f);
        add->StoreAfter(&p, 10);
        auto* remove = new ActionRemoveKeyframes;
        set_key(&p, 20, 2.0f);
        remove->StoreKeyframe(&p, 20);
        Animation::Instance()->RemoveKeyframe(&p, 20);
        in_other_thread([&] {
            add->Undo();
            remove->Undo();
        });
        delete add;
        delete remove;
        selection.reset();
        QTRY_COMPARE(keys_of(&p), (std::map<int, float>{{10, 1.0f}, {20, 2.0f}}));
    }

    // Keys at 10 and 12 dragged by +2: the addition part covers 12 and 14, the removal part 10 and
    // 12. Undo must take the new frames back before it restores the old ones, redo the other way.
    void AMoveUndoesItsAdditionFirst()
    {
        float f = 0.0f;
        ParameterFloat p(&f, 1, "p", 0.0f, 100.0f, 0.0f);
        set_key(&p, 10, 1.0f);
        set_key(&p, 12, 2.0f);
        set_key(&p, 14, 9.0f); // overwritten by the drop
        ActionRemoveKeyframes removal;
        removal.StoreKeyframe(&p, 10);
        removal.StoreKeyframe(&p, 12);
        Animation::Instance()->RemoveKeyframe(&p, 10);
        Animation::Instance()->RemoveKeyframe(&p, 12);
        auto selection = std::make_shared<std::set<int>>(std::set<int>{12, 14});
        ActionAddKeyframes addition(selection);
        addition.StoreBefore(&p, 12);
        addition.StoreBefore(&p, 14);
        set_key(&p, 12, 1.0f);
        set_key(&p, 14, 2.0f);
        addition.StoreAfter(&p, 12);
        addition.StoreAfter(&p, 14);
        ActionMoveKeyframes move;
        move.SetRemoveAction(&removal);
        move.SetAddAction(&addition);
        QVERIFY(move.HasEffect());
        std::map<int, float> const moved{{12, 1.0f}, {14, 2.0f}};
        std::map<int, float> const original{{10, 1.0f}, {12, 2.0f}, {14, 9.0f}};
        move.Undo();
        QCOMPARE(keys_of(&p), original);
        QVERIFY(selection->empty());
        move.Redo();
        QCOMPARE(keys_of(&p), moved);
        move.Undo();
        QCOMPARE(keys_of(&p), original);
    }
};

QTEST_MAIN(TestKeyframeActions)
#include "test_keyframe_actions.moc"
