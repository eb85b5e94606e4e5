#include "common/painter/actions/action_change_sample_factor.h"
#include "common/painter/actions/action_switch_tiling.h"
#include "common/painter/actions/actions.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/renderer_qt.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"
#include "support/halvane_artwork.h"

#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>

namespace
{
// The light-field layer is what the quality resizes.
struct Artwork : HalvaneArtwork<>
{
    Artwork()
        : HalvaneArtwork(400, 200)
    {}
    Actions* Stack() { return painter.GetActions(); }
    float Factor() { return painter.GetCanvas()->GetSampleFactor(); }
    int FieldWidth() { return Field()->GetImage()->GetWidth(); }
};

using Value = std::optional<float>;

std::unique_ptr<ActionChangeSampleFactor> change(Value before, Value after)
{
    auto action = std::make_unique<ActionChangeSampleFactor>(nullptr);
    if (before)
        action->SetValueBefore(*before);
    if (after)
        action->SetValueAfter(*after);
    return action;
}
} // namespace

Q_DECLARE_METATYPE(Value)

class TestActionChangeSampleFactor : public QObject
{
    Q_OBJECT
private slots:
    void effect_data()
    {
        QTest::addColumn<Value>("before");
        QTest::addColumn<Value>("after");
        QTest::addColumn<bool>("effect");
        const float nan = std::nanf("");
        QTest::newRow("changed") << Value(1.0f) << Value(2.0f) << true;
        QTest::newRow("down") << Value(8.0f) << Value(3.0f) << true;
        QTest::newRow("same") << Value(2.0f) << Value(2.0f) << false;
        QTest::newRow("nan before") << Value(nan) << Value(2.0f) << false;
        QTest::newRow("nan after") << Value(1.0f) << Value(nan) << false;
        QTest::newRow("no after") << Value(1.0f) << Value() << false;
        QTest::newRow("no before") << Value() << Value(2.0f) << false;
    }
    // An action has an effect, may be merged into another, and is stored only with two values that
    // differ.
    void effect()
    {
        QFETCH(Value, before);
        QFETCH(Value, after);
        QFETCH(bool, effect);
        auto action = change(before, after);
        QCOMPARE(action->HasEffect(), effect);
        QCOMPARE(action->GetType(), ActionType::ACTION_CHANGE_SAMPLE_FACTOR);
        QCOMPARE(action->GetLayerId(), -1);
        QVERIFY(action->IsMergeable());
        auto open = change(4.0f, 8.0f);
        QCOMPARE(open->CanMerge(action.get()), effect);
        Actions stack;
        QCOMPARE(stack.AddAction(std::move(action)), effect);
        QCOMPARE(stack.CanUndo(), effect);
    }

    // Merging takes the other's value after, also when it has none.
    void mergeTakesTheLaterEnd()
    {
        auto first = change(1.0f, 2.0f);
        first->Merge(change(2.0f, 4.0f).get());
        QVERIFY(first->HasEffect());
        first->Merge(change(4.0f, 1.0f).get());
        QVERIFY(!first->HasEffect()); // back where it started
        first->Merge(change(1.0f, Value()).get());
        QVERIFY(!first->HasEffect());

        ActionSwitchTiling other(nullptr);
        QVERIFY(!change(1.0f, 2.0f)->CanMerge(&other));
        QVERIFY(!change(1.0f, 2.0f)->CanMerge(nullptr));
    }

    // Quality changes one after another are one undo step, from the first factor to the last.
    void runOfChangesIsOneStep()
    {
        Artwork art;
        QCOMPARE(art.Stack()->GetCount(), 0);
        art.painter.SetSampleFactor(2.0f);
        art.painter.SetSampleFactor(4.0f);
        art.painter.SetSampleFactor(8.0f);
        QCOMPARE(art.Factor(), 8.0f);
        QCOMPARE(art.FieldWidth(), 50);
        QCOMPARE(art.Stack()->GetCount(), 1);

        art.painter.Undo();
        QCOMPARE(art.Factor(), 1.0f);
        QCOMPARE(art.FieldWidth(), 400);
        QVERIFY(!art.Stack()->CanUndo());
        QCOMPARE(art.Stack()->GetCount(), 1); // undo recorded nothing

        art.painter.Redo();
        QCOMPARE(art.Factor(), 8.0f);
        QCOMPARE(art.FieldWidth(), 50);
        QCOMPARE(art.Stack()->GetCount(), 1);

        // Undo closed the step: a later change is a step of its own.
        art.painter.SetSampleFactor(3.0f);
        QCOMPARE(art.Stack()->GetCount(), 2);
        art.painter.Undo();
        QCOMPARE(art.Factor(), 8.0f);
    }

    // A change to the factor in force records nothing; a run that returns to its start leaves no
    // step behind.
    void changesWithoutEffectLeaveNoStep()
    {
        Artwork art;
        art.painter.SetSampleFactor(1.0f);
        QVERIFY(!art.Stack()->CanUndo());
        art.painter.SetSampleFactor(2.0f);
        art.painter.SetSampleFactor(2.0f);
        QCOMPARE(art.Stack()->GetCount(), 1);
        art.painter.SetSampleFactor(1.0f);
        QVERIFY(!art.Stack()->CanUndo());
        QCOMPARE(art.Factor(), 1.0f);
    }
};

QTEST_MAIN(TestActionChangeSampleFactor)
#include "test_action_change_sample_factor.moc"
