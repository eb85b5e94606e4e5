/*
 * Tests the undo steps for layer order changes, collapse, conversion to bitmap, deletion,
 * duplication and new layers. Artwork builds a fake painter with a canvas, a layer manager, the
 * layers model and a given number of bitmap layers. Each test makes an edit through the model or
 * the manager, lets it be recorded or pushes a matching action, then undoes and redoes through the
 * fixture. Results are compared by layer pointer, so a restored layer must be the very same
 * object. Clearing the stack and watching QPointers then shows which layers an action frees.
 */
#include "common/painter/actions/action_change_layer_order.h"
#include "common/painter/actions/action_collapse_layer.h"
#include "common/painter/actions/action_convert_layer_to_bitmap.h"
#include "common/painter/actions/action_delete_layer.h"
#include "common/painter/actions/action_duplicate_layer.h"
#include "common/painter/actions/action_new_layer.h"
#include "common/painter/actions/actions.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/layers/layers_model.h"
#include "support/fake_painter.h"

#include <QPointer>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// A painter with a canvas, a layer manager, the layers model and the undo stack; the painter's
// undo and redo block new actions while they run.
struct Artwork
{
    // Members are destroyed in reverse order: model, then layers, then canvas, then painter. The
    // destructor body runs first, so the stack is cleared while the manager still exists.
    FakePainter painter;
    Canvas canvas{8.0f, 6.0f, ""};
    std::unique_ptr<LayerManager> layers;
    std::unique_ptr<LayersModel> model;

    explicit Artwork(int n)
    {
        // The canvas is attached first, then the manager is built and registered, then the model
        // is built. Each later piece is made from a painter that already holds the earlier ones.
        painter.mpCanvas = &canvas;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        model = std::make_unique<LayersModel>(&painter);
        // The red channel is 10 * (i + 1), so n = 3 gives layers with red values 10, 20 and 30.
        for (int i = 0; i < n; ++i)
            layers->AddNewLayerBitmap(ColorAuc(uchar(10 * (i + 1)), 0, 0, 255));
    }
    ~Artwork()
    {
        // Actions free the layers they own and ask the manager which those are.
        painter.mActions.Clear();
    }
    // Returns the pointers from position 0 up to the layer count. The tests compare identity, not
    // pixels.
    std::vector<Layer*> Order() const
    {
        std::vector<Layer*> order;
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            order.push_back(layers->GetLayerAt(p));
        return order;
    }
    // The stack takes ownership through the unique_ptr, so callers hand over a fresh object and
    // must never delete it.
    void Push(Action* action) { painter.mActions.AddAction(std::unique_ptr<Action>(action)); }
    // Recording is switched back on at the end even if the caller had turned it off before the
    // call.
    void Undo()
    {
        painter.mActions.CreateNewActions(false);
        painter.mActions.Undo();
        painter.mActions.CreateNewActions(true);
    }
    void Redo()
    {
        painter.mActions.CreateNewActions(false);
        painter.mActions.Redo();
        painter.mActions.CreateNewActions(true);
    }
};
} // namespace

class TestLayerActions : public QObject
{
    Q_OBJECT
private slots:
    // moved gives the new order by former position. In the first row, 4 layers with rows 0 and 1
    // dropped before row 3 become former 2, 0, 1, 3.
    void orderChange_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<int>("destination");
        QTest::addColumn<std::vector<int>>("moved");
        QTest::newRow("rows 0 and 1 before 3")
            << 4 << std::vector<int>{0, 1} << 3 << std::vector<int>{2, 0, 1, 3};
        QTest::newRow("row 2 before 0") << 3 << std::vector<int>{2} << 0 << std::vector<int>{2, 0, 1};
        QTest::newRow("rows 0 and 3 before 2")
            << 5 << std::vector<int>{0, 3} << 2 << std::vector<int>{1, 0, 3, 2, 4};
    }
    // Nothing is pushed here. The undo that follows only works because MoveRow records its own
    // step.
    void orderChange()
    {
        QFETCH(int, count);
        QFETCH(std::vector<int>, rows);
        QFETCH(int, destination);
        QFETCH(std::vector<int>, moved);
        Artwork art(count);
        const std::vector<Layer*> before = art.Order();
        std::vector<Layer*> expected;
        // Former positions are turned into the layer pointers they held before the move.
        for (int i : moved)
            expected.push_back(before[size_t(i)]);
        art.model->MoveRow(rows, destination, true);
        QCOMPARE(art.Order(), expected);
        art.Undo();
        QCOMPARE(art.Order(), before);
        art.Redo();
        QCOMPARE(art.Order(), expected);
    }

    // The layer commands given positions out of order or more than once: each listed layer counts
    // once, undo gives back the former stack and redo the very same layers again. order lists what
    // the command leaves, by former position, -1 for a copy.
    void unsortedAndRepeatedPositions_data()
    {
        // Each copy lands at its source's position and pushes the source down one. For "duplicate
        // 2, 0" the copy of 0 comes first and the copy of 2 sits just above former 2. Moved layers
        // keep their former relative order, whatever order they are listed in, so "move 4, 2, 4
        // before 0" gives 2, 4, 0, 1, 3.
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::vector<int>>("positions");
        QTest::addColumn<int>("destination");
        QTest::addColumn<std::vector<int>>("order");
        QTest::newRow("delete all, descending") << "delete" << std::vector<int>{4, 3, 2, 1, 0} << 0
                                                << std::vector<int>{0};
        QTest::newRow("delete 3, 1, 3") << "delete" << std::vector<int>{3, 1, 3} << 0 << std::vector<int>{0, 2, 4};
        QTest::newRow("delete 2, 2, 4, 2, 0") << "delete" << std::vector<int>{2, 2, 4, 2, 0} << 0
                                              << std::vector<int>{1, 3};
        QTest::newRow("duplicate 2, 0") << "duplicate" << std::vector<int>{2, 0} << 0
                                        << std::vector<int>{-1, 0, 1, -1, 2, 3, 4};
        QTest::newRow("duplicate 4, 1, 1") << "duplicate" << std::vector<int>{4, 1, 1} << 0
                                           << std::vector<int>{0, -1, 1, 2, 3, -1, 4};
        QTest::newRow("move 3, 0 before 5") << "move" << std::vector<int>{3, 0} << 5
                                            << std::vector<int>{1, 2, 4, 0, 3};
        QTest::newRow("move 1, 1 before 4") << "move" << std::vector<int>{1, 1} << 4
                                            << std::vector<int>{0, 2, 3, 1, 4};
        QTest::newRow("move 4, 2, 4 before 0") << "move" << std::vector<int>{4, 2, 4} << 0
                                               << std::vector<int>{2, 4, 0, 1, 3};
    }
    void unsortedAndRepeatedPositions()
    {
        QFETCH(QString, command);
        QFETCH(std::vector<int>, positions);
        QFETCH(int, destination);
        QFETCH(std::vector<int>, order);
        Artwork art(5);
        const std::vector<Layer*> before = art.Order();
        // Delete and duplicate ignore destination.
        if (command == "delete")
            art.model->RemoveLayersAtPos(positions);
        else if (command == "duplicate")
            art.model->DuplicateLayersAtPos(positions);
        else
            art.model->MoveRow(positions, destination, true);
        const std::vector<Layer*> done = art.Order();
        QCOMPARE(done.size(), order.size());
        // A -1 entry must be a layer object that did not exist before the command.
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] >= 0)
                QCOMPARE(done[i], before[size_t(order[i])]);
            else
                QVERIFY(std::find(before.begin(), before.end(), done[i]) == before.end());
        }
        art.Undo();
        QCOMPARE(art.Order(), before);
        art.Redo();
        QCOMPARE(art.Order(), done);
        // A second undo and redo shows the step can repeat and still give the same order.
        art.Undo();
        art.Redo();
        QCOMPARE(art.Order(), done);
        // Dropping the action frees what it holds out of the manager, each layer once.
        std::vector<QPointer<Layer>> all(before.begin(), before.end());
        // A layer kept by the command appears twice in the list. That is harmless, since only its
        // liveness is checked.
        all.insert(all.end(), done.begin(), done.end());
        art.painter.mActions.Clear();
        // A layer survives only if it is still in the manager. Deleted originals are freed, while
        // kept layers and copies stay.
        for (QPointer<Layer> const& layer : all)
            QCOMPARE(!layer.isNull(), std::find(done.begin(), done.end(), layer.data()) != done.end());
        QCOMPARE(art.Order(), done);
    }

    void deleteRestoresTheSameLayers()
    {
        Artwork art(5);
        const std::vector<Layer*> before = art.Order();
        // The action is pushed before the edit, and the removals run unrecorded so only one step
        // exists. Position 3 goes first, so position 1 still names the same layer; removing 1
        // first would shift former 3 down to 2.
        art.Push(new ActionDeleteLayer({1, 3}, &art.painter, art.model.get()));
        {
            art.painter.mActions.CreateNewActions(false);
            art.model->RemoveLayerAtPos(3);
            art.model->RemoveLayerAtPos(1);
            art.painter.mActions.CreateNewActions(true);
        }
        QCOMPARE(art.Order(), (std::vector<Layer*>{before[0], before[2], before[4]}));
        art.Undo();
        QCOMPARE(art.Order(), before);
        // Undo leaves the layer from former position 3 current.
        QCOMPARE(art.layers->GetCurrentLayer(), before[3]);
        art.Redo();
        QCOMPARE(art.Order(), (std::vector<Layer*>{before[0], before[2], before[4]}));
    }

    void duplicateRestoresTheSameCopies()
    {
        Artwork art(2);
        // The copy is made directly in the manager, and the action is built from the copy's
        // position afterwards.
        Layer* copy = art.layers->DuplicateLayerAt(0);
        QVERIFY(copy);
        const int position = art.layers->GetLayerPosition(copy->GetId());
        art.Push(new ActionDuplicateLayer({position}, &art.painter, art.model.get()));
        const std::vector<Layer*> withCopy = art.Order();
        art.Undo();
        QCOMPARE(art.layers->GetLayerCount(), 2);
        art.Redo();
        QCOMPARE(art.Order(), withCopy);
    }

    void collapseRestoresTheSources()
    {
        Artwork art(4);
        const std::vector<Layer*> before = art.Order();
        // Putting the merged layer at model position 0 shifts the originals down one. Positions 1,
        // 3 and 4 then hold before[0], before[2] and before[3], which leaves merged and before[1]
        // after the removals.
        LayerBitmap* merged = art.layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        art.model->CopyLayerToLayersModel(merged, 0);
        art.Push(new ActionCollapseLayer({1, 3, 4}, 0, &art.painter, art.model.get()));
        art.painter.mActions.CreateNewActions(false);
        // Removing from the highest position down keeps the lower positions pointing at their
        // layers.
        for (int p : {4, 3, 1})
            art.model->RemoveLayerAtPos(p);
        art.painter.mActions.CreateNewActions(true);
        QCOMPARE(art.Order(), (std::vector<Layer*>{merged, before[1]}));
        art.Undo();
        QCOMPARE(art.Order(), before);
        // After undo, the first source layer is current.
        QCOMPARE(art.layers->GetCurrentLayer(), before[0]);
        art.Redo();
        QCOMPARE(art.Order(), (std::vector<Layer*>{merged, before[1]}));
    }

    void newLayerUndoneThenDropped()
    {
        Artwork art(1);
        Layer* added = art.layers->AddNewLayerBitmap(ColorAuc(1, 2, 3, 255));
        art.Push(new ActionNewLayer(added->GetId(), art.layers.get(), art.model.get()));
        art.Undo();
        QCOMPARE(art.layers->GetLayerCount(), 1);
        art.Redo();
        QCOMPARE(art.layers->GetLayerAt(1), added);
        // Undoing again takes the added layer out of the manager, so the redo branch alone holds
        // it.
        art.Undo();
        // A new action drops the redo branch, and with it the layer out of the manager (the
        // address sanitizer sees a leak or a double free here).
        art.model->MoveRow({0}, 0, true);
        // A fresh layer takes position 1, and its action is pushed on top of the undone one.
        art.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        art.Push(new ActionNewLayer(art.layers->GetLayerIdAt(1), art.layers.get(), art.model.get()));
        QVERIFY(!art.painter.mActions.CanRedo());
    }

    void convertRestoresTheEditableLayer()
    {
        Artwork art(2);
        // The editable layer goes in beside the two bitmap layers, and its position is looked up
        // by id.
        Layer* editable = art.layers->AddNewLayerEditable();
        const int position = art.layers->GetLayerPosition(editable->GetId());
        art.Push(new ActionConvertLayerToBitmap({position}, art.layers.get(), art.model.get()));
        // Conversion puts a new object at the same position. Undo must bring back the original
        // editable object, not a copy.
        Layer* converted = art.model->ConvertLayersToBitmapLayers(position);
        QVERIFY(converted);
        QCOMPARE(art.layers->GetLayerAt(position), converted);
        QCOMPARE(converted->GetType(), LayerType::BITMAP);
        art.Undo();
        QCOMPARE(art.layers->GetLayerAt(position), editable);
        art.Redo();
        QCOMPARE(art.layers->GetLayerAt(position), converted);
    }

    // Actions made while new actions are blocked are dropped at once, while their layers are still
    // in the manager: nothing in use may be freed.
    void droppedWhileBlockedFreesNothing()
    {
        Artwork art(4);
        const std::vector<Layer*> before = art.Order();
        const std::vector<QPointer<Layer>> alive(before.begin(), before.end());
        // With recording off, all three pushes are dropped at once. None of their edits was ever
        // made, so every layer remains in the manager.
        art.painter.mActions.CreateNewActions(false);
        art.Push(new ActionDeleteLayer({0, 2}, &art.painter, art.model.get()));
        art.Push(new ActionCollapseLayer({1, 2}, 0, &art.painter, art.model.get()));
        art.Push(new ActionConvertLayerToBitmap({3}, art.layers.get(), art.model.get()));
        art.painter.mActions.CreateNewActions(true);
        QVERIFY(!art.painter.mActions.CanUndo());
        for (QPointer<Layer> const& layer : alive)
            QVERIFY(layer);
        QCOMPARE(art.Order(), before);
        // No layer became anything other than a bitmap, so the dropped convert step changed
        // nothing.
        for (Layer* layer : art.Order())
            QCOMPARE(layer->GetType(), LayerType::BITMAP); // still alive and whole
    }

    void droppedActionDeletesWhatIsOut_data()
    {
        QTest::addColumn<QString>("action");
        // Worked cases: "delete" removes positions 0 and 2, which gives 2 out, and undoing it
        // gives 0. "collapse" adds a merged layer at 0, so {1, 2} are the first two originals,
        // which gives 2 out. Undoing the collapse returns them and takes the merged layer out,
        // which gives 1.
        QTest::addColumn<int>("steps"); // 0 as made, 1 undone, 2 undone and redone
        QTest::addColumn<int>("out");   // layers out of the manager when the action is dropped
        QTest::newRow("new layer") << "new" << 0 << 0;
        QTest::newRow("new layer undone") << "new" << 1 << 1;
        QTest::newRow("delete") << "delete" << 0 << 2;
        QTest::newRow("delete undone") << "delete" << 1 << 0;
        QTest::newRow("delete redone") << "delete" << 2 << 2;
        QTest::newRow("duplicate") << "duplicate" << 0 << 0;
        QTest::newRow("duplicate undone") << "duplicate" << 1 << 1;
        QTest::newRow("collapse") << "collapse" << 0 << 2;
        QTest::newRow("collapse undone") << "collapse" << 1 << 1;
        // Convert always has one layer out: the editable one after the edit and after redo, or the
        // converted one after undo.
        QTest::newRow("convert") << "convert" << 0 << 1;
        QTest::newRow("convert undone") << "convert" << 1 << 1;
        QTest::newRow("convert redone") << "convert" << 2 << 1;
    }
    // A dropped action deletes exactly the layers it holds out of the manager: a layer out of the
    // manager is the action's alone, one in the manager is not the action's at all.
    void droppedActionDeletesWhatIsOut()
    {
        QFETCH(QString, action);
        QFETCH(int, steps);
        QFETCH(int, out);
        Artwork art(3);
        // Starts with every original layer and gains whatever layer each command creates.
        std::vector<Layer*> involved = art.Order();
        // Runs the edit with recording off, so the pushed action stays the only step.
        auto blocked = [&art](auto change) {
            art.painter.mActions.CreateNewActions(false);
            change();
            art.painter.mActions.CreateNewActions(true);
        };
        if (action == "new") {
            involved.push_back(art.layers->AddNewLayerBitmap(ColorAuc(1, 2, 3, 255)));
            art.Push(new ActionNewLayer(involved.back()->GetId(), art.layers.get(), art.model.get()));
        } else if (action == "delete") {
            art.Push(new ActionDeleteLayer({0, 2}, &art.painter, art.model.get()));
            blocked([&art] {
                // Higher position first, so position 0 is still the intended layer.
                art.model->RemoveLayerAtPos(2);
                art.model->RemoveLayerAtPos(0);
            });
        } else if (action == "duplicate") {
            involved.push_back(art.layers->DuplicateLayerAt(1));
            const int position = art.layers->GetLayerPosition(involved.back()->GetId());
            art.Push(new ActionDuplicateLayer({position}, &art.painter, art.model.get()));
        } else if (action == "collapse") {
            involved.push_back(art.layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
            art.model->CopyLayerToLayersModel(involved.back(), 0);
            art.Push(new ActionCollapseLayer({1, 2}, 0, &art.painter, art.model.get()));
            blocked([&art] {
                art.model->RemoveLayerAtPos(2);
                art.model->RemoveLayerAtPos(1);
            });
        } else {
            involved.push_back(art.layers->AddNewLayerEditable());
            const int position = art.layers->GetLayerPosition(involved.back()->GetId());
            art.Push(new ActionConvertLayerToBitmap({position}, art.layers.get(), art.model.get()));
            // Both the editable source and the bitmap made from it are tracked.
            involved.push_back(art.model->ConvertLayersToBitmapLayers(position));
        }
        QVERIFY(art.painter.mActions.CanUndo());
        if (steps >= 1)
            art.Undo();
        if (steps >= 2)
            art.Redo();

        // The manager's contents are captured after the undo and redo steps, and a layer counts as
        // out when it is missing from them.
        const std::vector<Layer*> held = art.Order();
        std::vector<bool> isOut;
        std::vector<QPointer<Layer>> tracked;
        for (Layer* layer : involved) {
            QVERIFY(layer);
            isOut.push_back(std::find(held.begin(), held.end(), layer) == held.end());
            tracked.push_back(layer);
        }
        // The number out must match the row's count before anything is dropped.
        QCOMPARE(int(std::count(isOut.begin(), isOut.end(), true)), out);
        art.painter.mActions.Clear();
        for (size_t i = 0; i < tracked.size(); ++i)
            QCOMPARE(tracked[i].isNull(), bool(isOut[i]));
        // Dropping the action never changes the manager's order.
        QCOMPARE(art.Order(), held);
    }
};

QTEST_MAIN(TestLayerActions)
#include "test_layer_actions.moc"
