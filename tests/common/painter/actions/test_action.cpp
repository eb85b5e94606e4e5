/*
 * Tests the Action base class through PlainAction, which adds only empty overrides. Print must
 * write the name of each known ActionType and nothing for values outside the enum. The base class
 * reports itself mergeable and effective yet refuses to merge, so the Actions stack keeps two
 * equal actions as two separate steps.
 */
#include "common/painter/actions/action.h"
#include "common/painter/actions/actions.h"

#include <QtTest>
#include <memory>
#include <sstream>

namespace
{

// An action class that keeps every base behaviour.
class PlainAction : public Action
{
public:
    explicit PlainAction(ActionType::Enum type)
        : Action(type)
    {}
    void Undo() override {}
    void Redo() override {}
    void OnApplied() const override {}
    // Returns the type given to the constructor, so Print's output follows that argument.
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }
};

// Prints a temporary action and returns the text, which is empty for an unknown type.
std::string printed(ActionType::Enum type)
{
    std::ostringstream os;
    PlainAction(type).Print(os);
    return os.str();
}

} // namespace

class TestAction : public QObject
{
    Q_OBJECT
private slots:
    void printWritesTheTypeName_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        // Listed in ActionType order: entry i is the expected text for value i. A type inserted
        // into the enum needs its name inserted at the same place here.
        char const* const names[] = {"MULTIACTION",
                                     "ACTION_ADD_POINT",
                                     "ACTION_REMOVE_POINT",
                                     "ACTION_BRUSH_STROKE_BITMAP",
                                     "ACTION_BRUSH_STROKE_EDITABLE",
                                     "ACTION_BRUSH_STROKE_FLUID",
                                     "ACTION_CHANGE_LAYER_ORDER",
                                     "ACTION_CHANGE_POINT_TYPE",
                                     "ACTION_GROUP_CHANGE_POINT_TYPE",
                                     "ACTION_COLLAPSE_LAYER",
                                     "ACTION_DELETE_LAYER",
                                     "ACTION_DUPLICATE_LAYER",
                                     "ACTION_LAYER_PARAMETERS_CHANGE",
                                     "ACTION_MANIPULATE_BOUNDING_BOX",
                                     "ACTION_MOVE_POINTS",
                                     "ACTION_NEW_LAYER",
                                     "ACTION_REMOVE_LAYER",
                                     "ACTION_VECTOR_STROKE_PARAMETERS_CHANGE",
                                     "ACTION_CONVERT_LAYER_TO_BITMAP",
                                     "ACTION_TILT",
                                     "ACTION_CHANGE_KESTRA_FIELDS",
                                     "ACTION_CHANGE_PARAMETER",
                                     "ACTION_CHANGE_PARAMETERS",
                                     "ACTION_CHANGE_GRADIENT",
                                     "ACTION_ADD_KEYFRAMES",
                                     "ACTION_REMOVE_KEYFRAMES",
                                     "ACTION_MOVE_KEYFRAMES",
                                     "ACTION_CHANGE_SAMPLE_FACTOR",
                                     "ACTION_SWITCH_TILING"};
        // 29 must match the table's length. The rows after it check the first value past the end,
        // a negative value and a far one, each of which prints an empty string.
        for (int i = 0; i < 29; ++i)
            QTest::addRow("%d", i) << i << QString(names[i]);
        QTest::newRow("29 unknown") << 29 << QString();
        QTest::newRow("-1 unknown") << -1 << QString();
        QTest::newRow("large unknown") << 100000 << QString();
    }
    void printWritesTheTypeName()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        // The int is cast to the enum without a range check, which is how the out-of-range rows
        // reach Print.
        QCOMPARE(QString::fromStdString(printed(ActionType::Enum(type))), name);
    }

    void baseBehaviourNeverMergesAndAlwaysHasAnEffect()
    {
        auto first = std::make_unique<PlainAction>(ActionType::ACTION_NEW_LAYER);
        QVERIFY(first->IsMergeable());
        QVERIFY(first->HasEffect());
        // CanMerge is false even against the action itself, so the mergeable flag alone never
        // joins steps.
        QVERIFY(!first->CanMerge(first.get()));

        // Its merge flag is set, yet the stack stores every one separately.
        Actions actions;
        QVERIFY(actions.AddAction(std::move(first)));
        QVERIFY(actions.GetCurrentAction()->IsMergeable());
        QVERIFY(actions.AddAction(std::make_unique<PlainAction>(ActionType::ACTION_NEW_LAYER)));
        // Two steps, not the one a merge would leave.
        QCOMPARE(actions.GetCount(), 2);
    }
};

QTEST_APPLESS_MAIN(TestAction)
#include "test_action.moc"
