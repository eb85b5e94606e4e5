/*
 * Tests ActionLayerParametersChange, which holds a layer's parameter table from before and after
 * an edit, and undoes or redoes the edit by restoring one of the two. Artwork builds a fake
 * painter with a canvas and a layer manager holding two bitmap layers. Artwork::Change does what
 * the layer panel does: it builds the action from the current table, edits one parameter, then
 * saves the state after. The tests check the printed form, which changes may merge, and that an
 * action whose layer has left the manager does nothing.
 */
#include "common/painter/actions/action_layer_parameters_change.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "support/fake_painter.h"

#include <QtTest>
#include <memory>
#include <sstream>

namespace
{
struct Artwork
{
    FakePainter painter;
    // An 8 by 6 canvas with an empty string argument.
    Canvas canvas{8.0f, 6.0f, ""};
    std::unique_ptr<LayerManager> layers;

    Artwork()
    {
        // The painter gets its canvas and layer manager before any layer is added.
        painter.mpCanvas = &canvas;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
    }
    Parameters<LayerParameterIds::Enum>& Table(int position)
    {
        return layers->GetLayerAt(position)->GetParameters();
    }
    float Opacity(int position) { return Table(position).GetFloat(LayerParameterIds::OPACITY)->GetValue(); }

    // Makes, changes and records as the layer panel does.
    std::unique_ptr<ActionLayerParametersChange> Change(int position, LayerParameterIds::Enum id, float value)
    {
        Layer* layer = layers->GetLayerAt(position);
        // No SaveStateBefore follows: the action is built from the table while it still holds the
        // values before the edit.
        auto action =
            std::make_unique<ActionLayerParametersChange>(&layer->GetParameters(), &painter, layer->GetId());
        // Opacity is a float parameter; the other ids used here are enums, passed as a float and
        // cast to int.
        if (id == LayerParameterIds::OPACITY)
            Table(position).GetFloat(id)->SetValue(value);
        else
            Table(position).GetEnum(id)->SetValue(int(value));
        action->SaveStateAfter(layer->GetParameters());
        return action;
    }
};
} // namespace

class TestActionLayerParametersChange : public QObject
{
    Q_OBJECT
private slots:
    void printForm()
    {
        Artwork art;
        auto action = art.Change(1, LayerParameterIds::OPACITY, 0.25f);
        std::ostringstream os;
        action->Print(os);
        const std::string text = os.str();
        // The printed form starts with the type name, the layer id and then the old table.
        const std::string head =
            "ACTION_LAYER_PARAMETERS_CHANGE mLayerId:" + std::to_string(art.layers->GetLayerIdAt(1)) +
            " mParametersOld:\n";
        QCOMPARE(QString::fromStdString(text.substr(0, head.size())), QString::fromStdString(head));
        const size_t middle = text.find(" mParametersNew:\n");
        QVERIFY(middle != std::string::npos);
        const int count = art.Table(1).GetCount();
        // Each table prints one line per parameter, so both halves hold exactly `count` newlines.
        QCOMPARE(int(std::count(text.begin() + long(head.size()), text.begin() + long(middle), '\n')), count);
        // 17 is the length of " mParametersNew:\n", skipped to reach the new table.
        QCOMPARE(int(std::count(text.begin() + long(middle) + 17, text.end(), '\n')), count);
        QCOMPARE(action->GetLayerId(), art.layers->GetLayerIdAt(1));
    }

    void mergeByChangedIds()
    {
        Artwork art;
        auto opacity = art.Change(0, LayerParameterIds::OPACITY, 0.5f);
        auto opacityAgain = art.Change(0, LayerParameterIds::OPACITY, 0.25f);
        // Going from 0.25 to 0.25 has no effect, yet it still merges, as the check below shows.
        auto nothing = art.Change(0, LayerParameterIds::OPACITY, 0.25f);
        auto mode = art.Change(0, LayerParameterIds::BLENDING_MODE, float(ColorMixMode::SCREEN));
        auto otherLayer = art.Change(1, LayerParameterIds::OPACITY, 0.5f);
        QVERIFY(opacity->CanMerge(opacityAgain.get()));
        QVERIFY(!nothing->HasEffect());
        QVERIFY(opacity->CanMerge(nothing.get()));
        // A different parameter id changed, so the actions do not merge.
        QVERIFY(!opacity->CanMerge(mode.get()));
        QVERIFY(!opacity->CanMerge(otherLayer.get()));
        QVERIFY(!opacity->CanMerge(nullptr));

        // Successive opacity values: one step back to the first value.
        Actions& actions = art.painter.mActions;
        actions.AddAction(std::move(opacity));
        actions.AddAction(std::move(opacityAgain));
        actions.AddAction(std::move(nothing));
        art.Table(0).GetFloat(LayerParameterIds::OPACITY)->SetValue(1.0f);
        // Blocks new actions around the undo and redo, as the painter does; the block is lifted at
        // the end.
        actions.CreateNewActions(false);
        actions.Undo();
        QCOMPARE(art.Opacity(0), 1.0f);
        // The three opacity actions merged into one step, so one undo empties the stack.
        QVERIFY(!actions.CanUndo());
        actions.Redo();
        QCOMPARE(art.Opacity(0), 0.25f);
        actions.CreateNewActions(true);
    }

    void missingLayerDoesNothing()
    {
        Artwork art;
        auto action = art.Change(1, LayerParameterIds::OPACITY, 0.5f);
        // `gone` takes the layer, so it is deleted when the test ends.
        std::unique_ptr<Layer> gone(art.layers->GetLayerAt(1));
        art.layers->RemoveLayerAt(1); // the layer object stays valid, only unknown to the manager
        action->Undo();
        action->Redo();
        // Still one layer: the undo and the redo found no layer to act on and did not add it back.
        QCOMPARE(art.layers->GetLayerCount(), 1);
    }
};

QTEST_MAIN(TestActionLayerParametersChange)
#include "test_action_layer_parameters_change.moc"
