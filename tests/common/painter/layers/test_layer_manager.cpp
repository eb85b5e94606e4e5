/*
 * Qt tests of LayerManager on a small W x H artwork: the table of layers and its order, the
 * current layer and how a switch requested through its id parameter waits for Update, creation by
 * type, composition of the layers onto the canvas through the scratch canvas, and the listeners
 * told of each change. Artwork adds helpers over LayerManagerArtwork, Recorder captures listener
 * calls together with their threads, and WorkerThread hosts listeners and requests on another
 * thread. Several slots run a second thread against Update, or compare a multithreaded composition
 * with a layer-by-layer one, to check that no pending region or byte differs.
 */
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/animation/animation.h"
#include "halvane/lightfield/layer_kestra.h"
#include "support/layer_manager_artwork.h"
#include "support/recorder.h"
#include "support/worker_thread.h"

#include <QPixmap>
#include <QRegularExpression>
#include <QSemaphore>
#include <QtTest>
#include <iostream>
#include <memory>
#include <omp.h>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace
{
using Px = ColorAucPremultiplied;
// An 8 x 6 canvas keeps every pixel cheap to check; W * H - 1 = 47 is the index of its last pixel,
// and W - 1, H - 1 are its last column and row in bounding boxes.
constexpr int W = 8;
constexpr int H = 6;
// A canvas large enough for the composition to run on a team, in bands that do not divide it.
constexpr int kBandW = 517;
constexpr int kBandH = 263;
// The three lists that hear of a layer's parameter changes.
constexpr int kLayersOwnList = 0;
constexpr int kAnyLayerList = 1;
constexpr int kCurrentLayerList = 2;

// Wraps a W x H LayerManagerArtwork, whose layers and canvas members every slot uses, with helpers
// to fill and read the layer table.
struct Artwork : LayerManagerArtwork
{
    Artwork()
        : LayerManagerArtwork(W, H)
    {}

    // n opaque bitmap layers, ids 0..n-1 at positions 0..n-1, each in its own colour.
    void AddLayers(int n)
    {
        // Layer i gets red 10 * (i + 1), so three layers are red 10, 20 and 30; the uchar cast
        // would wrap from i = 25 on (10 * 26 = 260 gives 4), far above the five layers any slot
        // adds.
        for (int i = 0; i < n; ++i)
            layers->AddNewLayerBitmap(ColorAuc(uchar(10 * (i + 1)), 0, 0, 255));
    }
    // Lists the ids by position, so one comparison checks both which layers are present and their
    // order.
    std::vector<int> Order()
    {
        std::vector<int> ids;
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            ids.push_back(layers->GetLayerIdAt(p));
        return ids;
    }
    // Gives null both for a position with no layer and for a layer that is not a LayerBitmap, as
    // dynamic_cast of a null or mistyped pointer yields null.
    LayerBitmap* Bitmap(int position) { return dynamic_cast<LayerBitmap*>(layers->GetLayerAt(position)); }
};

// Sets the flag through the layer's parameter set, the route whose effect on the other layers
// atMostOneReferentialLayer checks.
void set_referential(Layer* layer, bool on)
{
    layer->GetParameters().GetBool(LayerParameterIds::IS_REFERENTIAL)->SetValue(on);
}

bool referential(Layer* layer)
{
    return layer->GetParameters().GetBool(LayerParameterIds::IS_REFERENTIAL)->GetValue();
}

// Formats a colour as "(r,g,b,a)", so a failed QCOMPARE prints each channel and one string
// comparison covers all four.
QString text(Px c)
{
    return QString("(%1,%2,%3,%4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a);
}

// A pixel list over a canvas-sized buffer: the listed indices, the first entry a placeholder.
struct PixelList
{
    std::vector<int> entries;
    ImageOneFrame_PixelsIndicesIterator it;
    explicit PixelList(std::vector<int> indices)
    {
        // Entry 0 is a placeholder, so {1, 2} is stored as {0, 1, 2}, and mpBegin points at the
        // placeholder.
        entries.push_back(0);
        entries.insert(entries.end(), indices.begin(), indices.end());
        it.mpBegin = entries.data();
        // mpLast points at the last listed index itself, not one past it: for {0, 1, 2} it is
        // data() + 2.
        it.mpLast = entries.data() + entries.size() - 1;
        it.mWidth = W;
        it.mHeight = H;
    }
};
} // namespace

// Lets QTest data columns and QFETCH carry these two types.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(BoundingBox<int>)

class TestLayerManager : public QObject
{
    Q_OBJECT
private slots:
    // The table, the order and the current layer

    void aNewManagerIsEmptyWithTheWholeCanvasPending()
    {
        Artwork a;
        // A new manager has no layer, current id -1 both in the manager and in its id parameter,
        // and no busy request.
        QCOMPARE(a.layers->GetLayerCount(), 0);
        QCOMPARE(a.layers->GetCurrentLayerId(), -1);
        QCOMPARE(a.layers->GetCurrentLayerPosition(), -1);
        QVERIFY(!a.layers->GetCurrentLayer());
        QCOMPARE(a.layers->GetCurrentLayerIdParameter()->GetValue(), -1);
        QVERIFY(!a.layers->IsBusy());
        // The whole canvas, (0, 0) to (7, 5), is pending before any composition.
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(0, 0, W - 1, H - 1));
        QCOMPARE(a.layers->GetTempCanvas()->GetWidth(), W);
        // With no current layer both the lock query and the visibility query answer false.
        QVERIFY(!a.layers->IsCurrentLayerLocked());
        QVERIFY(!a.layers->IsCurrentLayerVisible());
    }

    void theFirstLayerAddedBecomesCurrent()
    {
        Artwork a;
        a.AddLayers(2);
        // The first layer added (id 0) becomes current and stays current when the second one is
        // added.
        QCOMPARE(a.layers->GetCurrentLayerId(), 0);
        QCOMPARE(a.layers->GetCurrentLayerIdParameter()->GetValue(), 0);
        QCOMPARE(a.layers->GetCurrentLayer(), a.layers->GetLayerById(0));
        QCOMPARE(a.layers->GetLayerPosition(1), 1);
        // Unknown ids give position -1 and out-of-range positions give null; GetLayerPositions
        // maps each id in turn, so the unknown id 5 gives -1 in its place.
        QCOMPARE(a.layers->GetLayerPosition(7), -1);
        QVERIFY(!a.layers->GetLayerAt(2));
        QVERIFY(!a.layers->GetLayerAt(-1));
        QCOMPARE(a.layers->GetLayerPositions({1, 0, 5}), (std::vector<int>{1, 0, -1}));
        QVERIFY(a.layers->CheckIntegrity());
    }

    void addAtAPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<std::vector<int>>("order");
        // Positions 0 and 1 insert before the layer already there; -1 and 3, the count of layers,
        // both append. The new layer takes id 3, the next free one.
        QTest::newRow("0") << 0 << std::vector<int>{3, 0, 1, 2};
        QTest::newRow("1") << 1 << std::vector<int>{0, 3, 1, 2};
        QTest::newRow("-1") << -1 << std::vector<int>{0, 1, 2, 3};
        QTest::newRow("3") << 3 << std::vector<int>{0, 1, 2, 3};
    }

    void addAtAPosition()
    {
        QFETCH(int, position);
        QFETCH(std::vector<int>, order);
        Artwork a;
        a.AddLayers(3);
        a.layers->AddLayer(a.layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0)), position);
        QCOMPARE(a.Order(), order);
        // Inserting before the current layer shifts its position but never changes which id is
        // current.
        QCOMPARE(a.layers->GetCurrentLayerId(), 0);
        QVERIFY(a.layers->CheckIntegrity());
    }

    // Moving up, `to` names the slot the layer is put before; moving down, its final position.
    void moveLayer_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<std::vector<int>>("order");
        QTest::newRow("0 to 4") << 0 << 4 << std::vector<int>{1, 2, 3, 0};
        // With four layers, "0 to 3" puts layer 0 before the one at slot 3 and so leaves it at
        // position 2; "1 to 2" puts layer 1 before the layer already after it, which keeps the
        // order; "3 to 0" moves down, so 0 is where layer 3 ends.
        QTest::newRow("0 to 3") << 0 << 3 << std::vector<int>{1, 2, 0, 3};
        QTest::newRow("3 to 0") << 3 << 0 << std::vector<int>{3, 0, 1, 2};
        QTest::newRow("1 to 2") << 1 << 2 << std::vector<int>{0, 1, 2, 3};
        QTest::newRow("2 to 2") << 2 << 2 << std::vector<int>{0, 1, 2, 3};
    }

    void moveLayer()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(std::vector<int>, order);
        Artwork a;
        a.AddLayers(4);
        // Update(true) composes and empties the pending box first, so the box checked at the end
        // holds only what the move marked.
        a.layers->Update(true);
        Recorder<int> positions;
        // The last argument false keeps the listener from being called at registration, so it
        // records only the move.
        a.layers->AddCurrentLayerPositionChangedCallback(any_thread(), positions.Listener(), false);
        QVERIFY(a.layers->MoveLayer(from, to));
        QCOMPARE(a.Order(), order);
        QVERIFY(a.layers->CheckIntegrity());
        // Only a move of the current layer (id 0) reports its new position; a real move marks all.
        const bool moved = a.Order() != std::vector<int>{0, 1, 2, 3};
        // Layer 0 is current, so only the rows that move it and change the order ("0 to 4", "0 to
        // 3") report a position, once, and that position is where layer 0 now stands.
        QCOMPARE(positions.Count(), from == 0 && moved ? 1 : 0);
        if (positions.Count())
            QCOMPARE(positions[0], a.layers->GetLayerPosition(0));
        // The box is compared against from == to, not against the order: "1 to 2" leaves the order
        // unchanged yet still marks the canvas, while "2 to 2" marks nothing.
        QCOMPARE(a.layers->GetPendingBox().IsEmpty(), from == to);
    }

    void removingTheCurrentLayerSelectsItsNeighbour_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("newCurrentId");
        QTest::addColumn<int>("newPosition");
        // Removing the middle layer (id 1) makes id 2, now at position 1, current; removing the
        // first makes id 1 current at 0; removing the last (id 2) falls back to id 1 at position
        // 1.
        QTest::newRow("middle: the one after it") << 1 << 2 << 1;
        QTest::newRow("first: the one after it") << 0 << 1 << 0;
        QTest::newRow("last: the one before it") << 2 << 1 << 1;
    }

    void removingTheCurrentLayerSelectsItsNeighbour()
    {
        QFETCH(int, position);
        QFETCH(int, newCurrentId);
        QFETCH(int, newPosition);
        Artwork a;
        a.AddLayers(3);
        a.layers->SetCurrentLayerByPosition(position, true);
        Recorder<int> changed;
        a.layers->AddCurrentLayerChangedCallback(any_thread(), changed.Listener(), false);
        // The slot takes the layer before removing it and reads its id afterwards, so the layer is
        // expected to outlive RemoveLayerAt; the unique_ptr deletes it when the slot ends.
        std::unique_ptr<Layer> removed(a.layers->GetLayerAt(position));
        a.layers->RemoveLayerAt(position);
        QCOMPARE(a.layers->GetLayerCount(), 2);
        QVERIFY(!a.layers->HasLayer(removed->GetId()));
        QCOMPARE(a.layers->GetCurrentLayerId(), newCurrentId);
        QCOMPARE(a.layers->GetCurrentLayerPosition(), newPosition);
        QCOMPARE(a.layers->GetCurrentLayerIdParameter()->GetValue(), newCurrentId);
        // The changed listener hears the switch once, with the new id.
        QCOMPARE(changed.Values(), QVector<int>{newCurrentId});
        QVERIFY(a.layers->CheckIntegrity());
    }

    // The table's contract keeps a layer; should the last one go, nothing stays current.
    void removingTheOnlyLayerLeavesNoCurrentLayer()
    {
        Artwork a;
        a.AddLayers(1);
        std::unique_ptr<Layer> removed(a.layers->GetLayerAt(0));
        // Removal by id empties the table just as removal by position would: the count, the
        // current layer and the id parameter all return to their empty values.
        a.layers->RemoveLayerById(0);
        QCOMPARE(a.layers->GetLayerCount(), 0);
        QVERIFY(!a.layers->GetCurrentLayer());
        QCOMPARE(a.layers->GetCurrentLayerId(), -1);
        QCOMPARE(a.layers->GetCurrentLayerIdParameter()->GetValue(), -1);
    }

    void removeLayersAt_data()
    {
        QTest::addColumn<std::vector<int>>("positions");
        // Both orders of the same two positions must remove layers 1 and 3 out of ids 0 to 4,
        // leaving {0, 2, 4}, so each listed position refers to the order before any removal.
        QTest::newRow("3, 1") << std::vector<int>{3, 1};
        QTest::newRow("1, 3") << std::vector<int>{1, 3};
    }

    void removeLayersAt()
    {
        QFETCH(std::vector<int>, positions);
        Artwork a;
        a.AddLayers(5);
        // Both removed layers are held by unique_ptrs and so are deleted when the slot ends.
        std::unique_ptr<Layer> first(a.layers->GetLayerAt(1)), second(a.layers->GetLayerAt(3));
        a.layers->RemoveLayersAt(positions);
        QCOMPARE(a.Order(), (std::vector<int>{0, 2, 4}));
        QVERIFY(a.layers->CheckIntegrity());
    }

    void unknownTargetsChangeNothing()
    {
        Artwork a;
        a.AddLayers(2);
        Recorder<int> changing, changed, positions;
        a.layers->AddCurrentLayerChangingCallback(changing.Listener(), false);
        a.layers->AddCurrentLayerChangedCallback(any_thread(), changed.Listener(), false);
        a.layers->AddCurrentLayerPositionChangedCallback(any_thread(), positions.Listener(), false);
        // An unknown id 9, the pair (-1, -1) and position 5 out of two layers all leave layer 0
        // current, and none of the three listener lists hears anything.
        a.layers->SetCurrentLayerById(9, true);
        a.layers->SetCurrentLayer(-1, -1, true);
        a.layers->SetCurrentLayerByPosition(5, true);
        QCOMPARE(a.layers->GetCurrentLayerId(), 0);
        QCOMPARE(changing.Count() + changed.Count() + positions.Count(), 0);
    }

    void selectMakesTheFirstPositionCurrentWhenTheCurrentOneIsNotListed()
    {
        Artwork a;
        a.AddLayers(3);
        QSignalSpy selected(a.layers.get(), &LayerManager::Select_signal);
        // The current layer 0 is listed, so it stays current.
        a.layers->Select({0, 2});
        QCOMPARE(a.layers->GetCurrentLayerId(), 0);
        // 0 is not in {2, 1}, so the first listed id, 2, becomes current.
        a.layers->Select({2, 1});
        QCOMPARE(a.layers->GetCurrentLayerId(), 2);
        // Select emits its signal on each call, carrying the listed ids in the given order as a
        // QVector<int>.
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected.at(1).at(0).value<QVector<int>>(), (QVector<int>{2, 1}));
    }

    void aCurrentLayerAskedForThroughTheParameterWaitsForUpdate()
    {
        Artwork a;
        a.AddLayers(3);
        a.layers->Update(true);
        WorkerThread worker;
        QSemaphore done;
        // Set from the worker thread, the id parameter only records the request: the manager turns
        // busy while id 0 stays current, and the switch happens at the next Update, even one that
        // does not compose.
        exec_in_thread(
            &worker.thread,
            [&a, &done] {
                a.layers->GetCurrentLayerIdParameter()->SetValue(2);
                done.release();
            },
            false, "set");
        // Waits up to 10 seconds for the worker to have run the request.
        QVERIFY(done.tryAcquire(1, 10000));
        QVERIFY(a.layers->IsBusy());
        QCOMPARE(a.layers->GetCurrentLayerId(), 0);
        a.layers->Update(false);
        QCOMPARE(a.layers->GetCurrentLayerId(), 2);
        QVERIFY(!a.layers->IsBusy());

        // An id without a layer leaves the current layer as it is.
        a.layers->GetCurrentLayerIdParameter()->SetValue(77);
        // Id 77 names no layer, so Update drops the request, leaves layer 2 current and ends the
        // busy state.
        a.layers->Update(false);
        QCOMPARE(a.layers->GetCurrentLayerId(), 2);
        QVERIFY(!a.layers->IsBusy());
    }

    // A request that arrives while Update applies the previous one keeps the manager busy until
    // the next Update, which applies it.
    void aRequestMadeWhileUpdateSwitchesIsNotLost()
    {
        Artwork a;
        a.AddLayers(3);
        bool once = true;
        // The changing listener runs while Update is switching to layer 1 and makes a second
        // request, for 2, just once; that request is kept for the next Update rather than applied
        // in the one under way.
        a.layers->AddCurrentLayerChangingCallback(
            [&](int id) {
                if (id == 1 && once) {
                    once = false;
                    a.layers->GetCurrentLayerIdParameter()->SetValue(2);
                }
            },
            false);
        a.layers->GetCurrentLayerIdParameter()->SetValue(1);
        a.layers->Update(false);
        QCOMPARE(a.layers->GetCurrentLayerId(), 1);
        QVERIFY(a.layers->IsBusy());
        a.layers->Update(false);
        QCOMPARE(a.layers->GetCurrentLayerId(), 2);
        QVERIFY(!a.layers->IsBusy());
    }

    void atMostOneReferentialLayer()
    {
        Artwork a;
        a.AddLayers(3);
        // Setting the flag on layer 2 clears it on layer 0, so at most one layer is referential
        // and GetReferentialLayer returns that one.
        set_referential(a.layers->GetLayerById(0), true);
        set_referential(a.layers->GetLayerById(2), true);
        QVERIFY(!referential(a.layers->GetLayerById(0)));
        QVERIFY(referential(a.layers->GetLayerById(2)));
        QCOMPARE(a.layers->GetReferentialLayer(), a.layers->GetLayerById(2));

        // A referential layer added later takes the flag over.
        LayerBitmap* added = a.layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        // The flag is set before the layer joins the table; adding it clears layer 2's flag.
        set_referential(added, true);
        a.layers->AddLayer(added, -1);
        QVERIFY(!referential(a.layers->GetLayerById(2)));
        QCOMPARE(a.layers->GetReferentialLayer(), added);
    }

    void getLayerByTypeTakesTheLowestId()
    {
        Artwork a;
        // Ids follow creation: the bitmap is 0, the first KESTRA layer 1 at position 1, the second
        // one 2, which is inserted at position 0 ahead of it. GetLayerByType picks id 1 although
        // id 2 comes first in the order, and gives null for a type with no layer.
        a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        Layer* first = a.layers->AddNewLayerKestra();
        Layer* second = a.layers->CreateNewLayerKestra();
        a.layers->AddLayer(second, 0);
        QCOMPARE(a.layers->GetLayerByType(LayerType::KESTRA), first);
        QVERIFY(!a.layers->GetLayerByType(LayerType::FLUID));
    }

    void clearStartsTheIdsAgain()
    {
        Artwork a;
        a.AddLayers(3);
        Recorder<int> ids;
        // The id parameter's own callbacks hear Clear reset it to -1, exactly once.
        a.layers->GetCurrentLayerIdParameter()->GetTypedCallbacks().Add(
            any_thread(), [&ids](ParameterInt* p) { ids.Record(p->GetValue()); });
        a.layers->Clear();
        QCOMPARE(a.layers->GetLayerCount(), 0);
        QCOMPARE(a.layers->GetCurrentLayerId(), -1);
        QCOMPARE(ids.Values(), QVector<int>{-1});
        // Clear restarts the id counter, so the next layer added gets id 0 again.
        QCOMPARE(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0))->GetId(), 0);
    }

    void nearestPositionNotIn_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<std::vector<int>>("positions");
        QTest::addColumn<int>("nearest");
        // With five layers and position 2 current: an unlisted current position is kept; otherwise
        // higher positions are searched first, so {2, 3} gives 4 although 1 is nearer; {2, 3, 4}
        // leaves only lower ones, giving 1; listing every position gives -1.
        QTest::newRow("current kept") << 2 << std::vector<int>{0, 4} << 2;
        QTest::newRow("below first") << 2 << std::vector<int>{2, 3} << 4;
        QTest::newRow("then above") << 2 << std::vector<int>{2, 3, 4} << 1;
        QTest::newRow("all") << 2 << std::vector<int>{0, 1, 2, 3, 4} << -1;
    }

    void nearestPositionNotIn()
    {
        QFETCH(int, current);
        QFETCH(std::vector<int>, positions);
        QFETCH(int, nearest);
        Artwork a;
        a.AddLayers(5);
        a.layers->SetCurrentLayerByPosition(current, true);
        QCOMPARE(a.layers->GetNearestPositionNotIn(positions), nearest);
    }

    void invalidateAndCheckMarksTheWholeCanvas()
    {
        Artwork a;
        a.AddLayers(2);
        a.layers->Update(true);
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
        a.layers->InvalidateAndCheck();
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(0, 0, W - 1, H - 1));
    }

    // Creation by type

    void idsCountFromZeroAndFailedCreationsUseOne()
    {
        Artwork a;
        // Ids are handed out at creation, before any layer joins the table: l0 gets 0, l1 gets 1,
        // and neither is in the table.
        std::unique_ptr<Layer> l0(a.layers->CreateNewLayer(LayerType::BITMAP, ColorAuc(0, 0, 0, 0)));
        std::unique_ptr<Layer> l1(a.layers->CreateNewLayer(LayerType::EDITABLE, ColorAuc(0, 0, 0, 0)));
        QCOMPARE(l0->GetId(), 0);
        QCOMPARE(l1->GetId(), 1);
        QVERIFY(!a.layers->HasLayer(1));
        // Values the enumeration can hold (0..7) without naming a type; others cannot be formed.
        for (int type : {2, 5, 7}) {
            try {
                // Each rejected type throws std::runtime_error with the message "Invalid layer
                // type." and leaves the table empty.
                a.layers->CreateNewLayer(LayerType::Enum(type), ColorAuc(0, 0, 0, 0));
                QFAIL("an invalid type was accepted");
            } catch (std::runtime_error const& e) {
                QCOMPARE(QString(e.what()), QString("Invalid layer type."));
            }
        }
        QCOMPARE(a.layers->GetLayerCount(), 0);
        // The three failures still took ids 2, 3 and 4, so the next creation gets 5.
        std::unique_ptr<Layer> l5(a.layers->CreateNewLayer(LayerType::FLUID, ColorAuc(0, 0, 0, 0)));
        QCOMPARE(l5->GetId(), 5);
    }

    void eachTypeGetsItsClass()
    {
        Artwork a;
        std::unique_ptr<LayerBitmap> bitmap(a.layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        std::unique_ptr<LayerEditable> editable(a.layers->CreateNewLayerEditable());
        // CreateNewLayerKestra returns a Layer*, so it is cast down for the unique_ptr to own it
        // as a LayerKestra.
        std::unique_ptr<LayerKestra> kestra(static_cast<LayerKestra*>(a.layers->CreateNewLayerKestra()));
        std::unique_ptr<LayerFluid> fluid(a.layers->CreateNewLayerFluid());
        QVERIFY(bitmap && editable && kestra && fluid);
        QCOMPARE(bitmap->GetType(), LayerType::BITMAP);
        QCOMPARE(editable->GetType(), LayerType::EDITABLE);
        QCOMPARE(kestra->GetType(), LayerType::KESTRA);
        QCOMPARE(fluid->GetType(), LayerType::FLUID);
        // The fluid and KESTRA layers get images of the canvas size; the flow buffer reaches its
        // last cell, W * H - 1, and holds 0 there.
        QCOMPARE(fluid->GetImage()->GetWidth(), W);
        QCOMPARE(fluid->GetFlow()[W * H - 1], 0);
        QCOMPARE(kestra->GetImage()->GetHeight(), H);
    }

    void theFillIsPremultiplied_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("storedRed");
        // Stored red is red * alpha / 255: 255 at 128 gives 128, 100 at 128 gives about 50.2 and
        // is stored as 50, any red at alpha 0 gives 0, and alpha 255 keeps the red as it is.
        QTest::newRow("255 at 128") << 255 << 128 << 128;
        QTest::newRow("100 at 128") << 100 << 128 << 50;
        QTest::newRow("255 at 0") << 255 << 0 << 0;
        QTest::newRow("77 at 255") << 77 << 255 << 77;
    }

    void theFillIsPremultiplied()
    {
        QFETCH(int, red);
        QFETCH(int, alpha);
        QFETCH(int, storedRed);
        Artwork a;
        std::unique_ptr<LayerBitmap> layer(
            a.layers->CreateNewLayerBitmap(ColorAuc(uchar(red), 0, 0, uchar(alpha))));
        // Both the first and the last pixel are checked, so the fill covers the whole image.
        for (Px c : {layer->GetImage()->GetColor(0, 0), layer->GetImage()->GetColor(W - 1, H - 1)})
            QCOMPARE(text(c), text(Px(uchar(storedRed), 0, 0, uchar(alpha))));
    }

    void aNewLayerReportsItsParametersAndItsWholeImage()
    {
        Artwork a;
        // Update(true) empties the pending box, so the check after creation shows what creation
        // alone marked.
        a.layers->Update(true);
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
        Recorder<std::pair<int, Parameter*>> heard;
        a.layers->AddLayerParameterChangedCallback(any_thread(), heard.Listener<int, Parameter*>(), false);
        // Creating a layer, even one never added, marks the whole canvas and reports each of its
        // six parameters under its own id to the any-layer list.
        std::unique_ptr<Layer> layer(a.layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(0, 0, W - 1, H - 1));
        QCOMPARE(heard.Count(), 6);
        for (auto const& entry : heard.Values())
            QCOMPARE(entry.first, layer->GetId());
    }

    void duplicate_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("copied");
        // Each type is created, added at the end and duplicated; for the KESTRA type
        // DuplicateLayerAt gives null and the table keeps its one layer.
        QTest::newRow("bitmap") << int(LayerType::BITMAP) << true;
        QTest::newRow("editable") << int(LayerType::EDITABLE) << true;
        QTest::newRow("fluid") << int(LayerType::FLUID) << true;
        QTest::newRow("light field") << int(LayerType::KESTRA) << false;
    }

    void duplicate()
    {
        QFETCH(int, type);
        QFETCH(bool, copied);
        Artwork a;
        Layer* source = a.layers->CreateNewLayer(LayerType::Enum(type), ColorAuc(0, 0, 0, 0));
        a.layers->AddLayer(source, -1);
        auto* bitmap = dynamic_cast<LayerBitmap*>(source);
        // The pixel written at (3, 2) and the name set below are what the copy must carry.
        bitmap->GetImage()->SetColor(3, 2, Px(9, 8, 7, 200));
        source->SetName("original");
        Layer* copy = a.layers->DuplicateLayerAt(0);
        QCOMPARE(bool(copy), copied);
        QCOMPARE(a.layers->GetLayerCount(), copied ? 2 : 1);
        if (!copy)
            return;
        QCOMPARE(copy->GetType(), source->GetType());
        // The copy goes right after its source, at position 1, with the same type, name and pixel;
        // a position with no layer gives null.
        QCOMPARE(a.layers->GetLayerPosition(copy->GetId()), 1);
        QCOMPARE(copy->GetName(), std::string("original"));
        QCOMPARE(text(dynamic_cast<LayerBitmap*>(copy)->GetImage()->GetColor(3, 2)), text(Px(9, 8, 7, 200)));
        QVERIFY(!a.layers->DuplicateLayerAt(5));
    }

    // Composition

    void withoutLayersTheCanvasIsTheBackground()
    {
        Artwork a;
        a.layers->SetBackgroundColor(ColorAuc(255, 0, 0, 128));
        // Resetting the dirty box lets the check below see only what this composition marked.
        a.canvas.GetImage()->ResetDirtyBox();
        a.layers->DrawLayersOnCanvas(a.canvas.GetBoundingBox(), nullptr);
        Image* canvas = a.canvas.GetImage();
        // With no layers each pixel is the background premultiplied: red 255 at alpha 128 is
        // stored as 128.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                QCOMPARE(text(canvas->GetColor(x, y)), text(Px(128, 0, 0, 128)));
        // The composition marks the whole canvas dirty, (0, 0) to (7, 5).
        QVERIFY(canvas->GetDirtyBox() == BoundingBox<int>(0, 0, W - 1, H - 1));
        // The scratch picture holds the same pixels again for the next partial composition.
        QCOMPARE(text(a.layers->GetTempCanvas()->GetImage()->GetColor(4, 4)), text(Px(128, 0, 0, 128)));
    }

    // The view draws a checkerboard under a clear colour that is not opaque: every composition,
    // whichever way it clears, hands the canvas the background it was composed over, so ticking the
    // background off and on shows and hides the checkerboard, and nothing else does.
    void everyCompositionCarriesTheBackgroundAsClearColour_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("one pass") << "one pass";
        QTest::newRow("layer by layer") << "listener";
        QTest::newRow("pixel list") << "pixels";
    }
    void everyCompositionCarriesTheBackgroundAsClearColour()
    {
        QFETCH(QString, way);
        Artwork a;
        a.AddLayers(1);
        // The only layer is fully transparent, so the background alone decides both the pixels and
        // the clear colour.
        a.Bitmap(0)->GetImage()->Clear(Px(0, 0, 0, 0));
        // An empty draw listener is enough to switch the composition to layer by layer.
        if (way == "listener")
            a.layers->GetDrawCallbacks().Add(
                [](Canvas*, int, BoundingBox<int> const&, ImageOneFrame_PixelsIndicesIterator const*) {});
        // The list names pixels 1 and 2 for the "pixels" row; the other rows compose the whole
        // canvas.
        PixelList pixels({1, 2});
        auto compose = [&] {
            a.layers->DrawLayersOnCanvas(a.canvas.GetBoundingBox(), way == "pixels" ? &pixels.it : nullptr);
            return text(a.canvas.GetImage()->GetClearColor());
        };
        a.layers->SetBackgroundColor(ColorAuc(255, 0, 0, 128));
        QCOMPARE(compose(), text(Px(128, 0, 0, 128)));
        // The exchange left the scratch picture the canvas's former colour; the next one is not it.
        QCOMPARE(compose(), text(Px(128, 0, 0, 128)));
        // A background with alpha 0 premultiplies to (0, 0, 0, 0), while an opaque one is handed
        // over as it is.
        a.layers->SetBackgroundColor(ColorAuc(255, 0, 0, 0));
        QCOMPARE(compose(), text(Px(0, 0, 0, 0)));
        QCOMPARE(compose(), text(Px(0, 0, 0, 0)));
        a.layers->SetBackgroundColor(ColorAuc(10, 20, 30, 255));
        QCOMPARE(compose(), text(Px(10, 20, 30, 255)));
    }

    // Layers are drawn from the highest position to position 0 when the order is reversed.
    void drawingOrder_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("topPosition");
        QTest::newRow("reversed") << true << 0;
        QTest::newRow("straight") << false << 2;
    }

    void drawingOrder()
    {
        QFETCH(bool, reversed);
        QFETCH(int, topPosition);
        Artwork a;
        // The order is set before the layers are added; reversed, position 0 is on top, otherwise
        // position 2, the last of three.
        a.layers->SetReversedOrder(reversed);
        a.AddLayers(3);
        a.layers->Update(true);
        // All three layers are opaque, so the top one's colour is what both the canvas and
        // GetColorAt show at (5, 5).
        const Px top = a.Bitmap(topPosition)->GetImage()->GetColor(0, 0);
        QCOMPARE(text(a.canvas.GetImage()->GetColor(5, 5)), text(top));
        QCOMPARE(text(a.layers->GetColorAt(5, 5, -1, nullptr)), text(top));
    }

    void layersLeftOut_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("hidden") << 0;
        QTest::newRow("opacity 0") << 1;
        QTest::newRow("taken off the canvas") << 2;
    }

    void layersLeftOut()
    {
        QFETCH(int, how);
        Artwork a;
        // Reversed, so position 0 is the top layer, the one left out, and position 1 shows once it
        // is gone.
        a.layers->SetReversedOrder(true);
        a.AddLayers(2);
        LayerBitmap* top = a.Bitmap(0);
        if (how == 0)
            top->SetVisible(false);
        else if (how == 1)
            top->SetOpacity(0.0f);
        else
            top->SetDrawOnCanvas(false);
        // Update(false) takes the change in without composing; the dirty rect is added after it,
        // so the composition below is the only one that could consume it.
        a.layers->Update(false);
        top->GetImage()->AddDirtyRect(1, 1, 2, 2);
        const BoundingBox<int> dirty = top->GetImage()->GetDirtyBox();
        a.layers->Update(true);
        QCOMPARE(text(a.canvas.GetImage()->GetColor(1, 1)), text(a.Bitmap(1)->GetImage()->GetColor(1, 1)));
        // A layer left out keeps its dirty box, while the drawn layer's box is emptied by the
        // composition.
        QVERIFY(top->GetImage()->GetDirtyBox() == dirty);
        QVERIFY(a.Bitmap(1)->GetImage()->GetDirtyBox().IsEmpty());
        // GetColorAt leaves the layer out just as the composition does.
        QCOMPARE(text(a.layers->GetColorAt(1, 1, -1, nullptr)),
                 text(a.Bitmap(1)->GetImage()->GetColor(1, 1)));
    }

    void updateComposesThePendingRegionOnlyWhenAsked()
    {
        Artwork a;
        a.AddLayers(1);
        a.layers->Update(true);
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
        a.Bitmap(0)->GetImage()->SetColor(2, 3, Px(0, 200, 0, 255));
        a.Bitmap(0)->SetDirty(2, 3, 4, 4);
        a.layers->Update(false);
        // Update(false) moves the layer's dirty rect into the pending box without composing, so
        // green at (2, 3) is still 0; Update(true) composes it and empties the box.
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(2, 3, 4, 4));
        QCOMPARE(a.canvas.GetImage()->GetColor(2, 3).g, 0);
        a.layers->Update(true);
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
        QCOMPARE(a.canvas.GetImage()->GetColor(2, 3).g, 200);
    }

    void anyParameterChangeMarksTheWholeCanvas_data()
    {
        QTest::addColumn<int>("parameter");
        QTest::newRow("name") << int(LayerParameterIds::NAME);
        QTest::newRow("lock") << int(LayerParameterIds::LOCKED);
        QTest::newRow("blending") << int(LayerParameterIds::BLENDING_MODE);
        QTest::newRow("opacity") << int(LayerParameterIds::OPACITY);
    }

    void anyParameterChangeMarksTheWholeCanvas()
    {
        QFETCH(int, parameter);
        Artwork a;
        a.AddLayers(1);
        a.layers->Update(true);
        Layer* layer = a.layers->GetLayerAt(0);
        switch (parameter) {
        case LayerParameterIds::NAME:
            layer->SetName("other");
            break;
        case LayerParameterIds::LOCKED:
            layer->SetLocked(true);
            break;
        case LayerParameterIds::BLENDING_MODE:
            layer->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(ColorMixMode::SCREEN);
            break;
        default:
            layer->SetOpacity(0.5f);
        }
        // Parameter changes, even of the name or the lock, do not mark the canvas at once; the
        // next Update marks all of it, (0, 0) to (7, 5).
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
        a.layers->Update(false);
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(0, 0, W - 1, H - 1));
    }

    // What is reported while a composition runs is composed by the next update, never dropped.
    void anInvalidationDuringACompositionStaysPending()
    {
        Artwork a;
        a.AddLayers(1);
        a.layers->Update(true);
        LayerBitmap* bitmap = a.Bitmap(0);
        bitmap->SetDirty(0, 0, 1, 1);
        bool once = true;
        // The listener runs with the scratch canvas locked: it asks the manager nothing.
        a.layers->GetDrawCallbacks().Add(
            [&](Canvas*, int index, BoundingBox<int> const&, ImageOneFrame_PixelsIndicesIterator const*) {
                // The first callback for layer index 0 marks (5, 4) to (6, 5) while the
                // composition runs; that box stays pending after this Update and is composed by
                // the next.
                if (index == 0 && once) {
                    once = false;
                    bitmap->SetDirty(5, 4, 6, 5);
                }
            });
        a.layers->Update(true);
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(5, 4, 6, 5));
        a.layers->Update(true);
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
    }

    // Invalidations from another thread while the painter thread composes: none is lost (and
    // the thread-sanitizer build finds no unguarded access).
    void invalidationsFromAnotherThreadAreNotLost()
    {
        Artwork a;
        a.AddLayers(2);
        std::atomic<bool> stop{false};
        // The other thread marks the whole canvas as fast as it can while this thread runs 30
        // compositions.
        std::thread other([&] {
            while (!stop) {
                a.layers->InvalidateAll();
                QThread::yieldCurrentThread();
            }
            // One last mark is made after the stop is seen, so the whole canvas ends pending
            // whatever the timing of the final Update.
            a.layers->InvalidateAll();
        });
        for (int i = 0; i < 30; ++i)
            a.layers->Update(true);
        stop = true;
        other.join();
        // That last mark came after the 30th Update, so it must still be pending; one more Update
        // empties the box.
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(0, 0, W - 1, H - 1));
        a.layers->Update(true);
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
    }

    // The view, the panels and the cursors read the canvas's working size without its lock while
    // the painter thread exchanges the canvas picture with the scratch one on every composition:
    // the size they read is the published one, whole and unchanged (the thread-sanitizer build
    // checks that no read meets the exchange).
    void theCanvasSizeReadsWhileCompositionsRun()
    {
        Artwork a;
        a.AddLayers(2);
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        std::thread reader([&] {
            while (!stop) {
                const BoundingBox<int> box = a.canvas.GetBoundingBox();
                // Any read of a size or box other than W x H counts as wrong.
                if (a.canvas.GetWidth() != W || a.canvas.GetHeight() != H || box.x1 != W - 1 || box.y1 != H - 1)
                    ++wrong;
            }
        });
        for (int i = 0; i < 50; ++i) {
            a.layers->InvalidateAll();
            a.layers->Update(true);
        }
        stop = true;
        reader.join();
        QCOMPARE(wrong.load(), 0);
        // A new sample factor publishes the working size it gives.
        a.canvas.SetSampleFactor(2.0f);
        // With a sample factor of 2 the published height is 6 / 2 = 3, and the width matches the
        // canvas image's width.
        QCOMPARE(a.canvas.GetWidth(), a.canvas.GetImage()->GetWidth());
        QCOMPARE(a.canvas.GetHeight(), H / 2);
    }

    void aPixelListComposesOnlyItsPixels()
    {
        Artwork a;
        a.AddLayers(1);
        a.layers->Update(true);
        Image* image = a.Bitmap(0)->GetImage();
        image->SetColor(1, 0, Px(0, 0, 90, 255));
        image->SetColor(2, 0, Px(0, 0, 90, 255));
        // Pixels (1, 0) and (2, 0) both change, but only (1, 0) is marked and listed.
        image->AddDirtyRect(1, 0, 1, 0);
        const BoundingBox<int> dirty = image->GetDirtyBox();
        PixelList pixels({1});
        a.layers->UpdateLayer(a.Bitmap(0), BoundingBox<int>(1, 0, 1, 0), &pixels.it);
        // Only the listed pixel reaches the canvas: (1, 0) gets blue 90 while (2, 0) keeps 0, and
        // the layer's dirty box is left as it was.
        QCOMPARE(a.canvas.GetImage()->GetColor(1, 0).b, 90);
        QCOMPARE(a.canvas.GetImage()->GetColor(2, 0).b, 0);
        QVERIFY(image->GetDirtyBox() == dirty);
    }

    // Without draw listeners the clear and the blends run in one pass over bands of rows on the
    // team; with a listener they run layer by layer, as the listener must see the scratch canvas
    // between layers. Both give the same bytes, on any team, for the whole canvas and a part of it.
    void theBandedCompositionMatchesLayerByLayer_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<BoundingBox<int>>("box");
        // The part runs from (5, 3) to (508, 251), away from every edge of the 517 x 263 canvas.
        const BoundingBox<int> whole(0, 0, kBandW - 1, kBandH - 1);
        const BoundingBox<int> part(5, 3, kBandW - 9, kBandH - 12);
        for (int threads : {1, 3, 8}) {
            QTest::addRow("%d threads, whole canvas", threads) << threads << whole;
            QTest::addRow("%d threads, part", threads) << threads << part;
        }
    }

    void theBandedCompositionMatchesLayerByLayer()
    {
        QFETCH(int, threads);
        QFETCH(BoundingBox<int>, box);
        struct Run
        {
            std::vector<Px> canvas, scratch;
            std::vector<bool> clean; // each layer's dirty box after the composition
        };
        auto compose = [box](bool listener) {
            LayerManagerArtwork a(kBandW, kBandH);
            a.layers->SetReversedOrder(true);
            a.layers->SetBackgroundColor(ColorAuc(30, 60, 90, 200));
            // Random premultiplied pixels, the same in both runs; the modes cover the integer and
            // the float kernels, a scaled opacity, and a hidden layer.
            const ColorMixMode::Enum modes[] = {ColorMixMode::NORMAL, ColorMixMode::MULTIPLY, ColorMixMode::HUE,
                                                ColorMixMode::ADDITIVE, ColorMixMode::NORMAL};
            // A linear congruential step seeded with 7 gives the same pixels in both runs; alpha
            // is the top byte and each channel is taken modulo alpha + 1, so no channel exceeds
            // alpha and each pixel is a valid premultiplied one (alpha 0 gives all zeros).
            uint32_t seed = 7;
            for (ColorMixMode::Enum mode : modes) {
                Layer* layer = a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
                Image* image = dynamic_cast<LayerBitmap*>(layer)->GetImage();
                Px* p = image->GetColors();
                for (int64_t i = 0; i < int64_t(kBandW) * kBandH; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    const uchar alpha = uchar(seed >> 24);
                    const uint32_t r = seed >> 8;
                    // Every sixth pixel transparent, so the kernels' skips are crossed too.
                    p[i] = i % 6 == 0 ? Px(0, 0, 0, 0)
                                      : Px(uchar(r % (alpha + 1u)), uchar((r >> 5) % (alpha + 1u)),
                                           uchar((r >> 10) % (alpha + 1u)), alpha);
                }
                layer->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(mode);
            }
            // Layer 1, the MULTIPLY one, gets opacity 0.6, and layer 3, the ADDITIVE one, is
            // hidden.
            a.layers->GetLayerAt(1)->SetOpacity(0.6f);
            a.layers->GetLayerAt(3)->SetVisible(false);
            a.layers->Update(false); // the opacities reach the images
            // Every layer gets the dirty rect (0, 0) to (3, 3), so run.clean shows whose dirty box
            // the composition empties.
            for (int p = 0; p < a.layers->GetLayerCount(); ++p)
                dynamic_cast<LayerBitmap*>(a.layers->GetLayerAt(p))->GetImage()->AddDirtyRect(0, 0, 3, 3);
            if (listener)
                a.layers->GetDrawCallbacks().Add(
                    [](Canvas*, int, BoundingBox<int> const&, ImageOneFrame_PixelsIndicesIterator const*) {});
            a.layers->DrawLayersOnCanvas(box, nullptr);
            Run run;
            Px const* canvas = a.canvas.GetImage()->GetColors();
            Px const* scratch = a.layers->GetTempCanvas()->GetImage()->GetColors();
            run.canvas.assign(canvas, canvas + int64_t(kBandW) * kBandH);
            run.scratch.assign(scratch, scratch + int64_t(kBandW) * kBandH);
            for (int p = 0; p < a.layers->GetLayerCount(); ++p)
                run.clean.push_back(
                    dynamic_cast<LayerBitmap*>(a.layers->GetLayerAt(p))->GetImage()->GetDirtyBox().IsEmpty());
            return run;
        };
        // The reference runs layer by layer on one thread, the banded run uses the row's team size
        // without a listener, and the saved team size is restored afterwards.
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        const Run reference = compose(true);
        omp_set_num_threads(threads);
        const Run banded = compose(false);
        omp_set_num_threads(saved);
        for (int64_t i = 0; i < int64_t(kBandW) * kBandH; ++i) {
            const int x = int(i % kBandW), y = int(i / kBandW);
            if (!(banded.canvas[size_t(i)] == reference.canvas[size_t(i)]))
                QFAIL(qPrintable(QString("canvas (%1, %2): %3, layer by layer %4")
                                     .arg(x).arg(y)
                                     .arg(text(banded.canvas[size_t(i)]), text(reference.canvas[size_t(i)]))));
            if (!(banded.scratch[size_t(i)] == reference.scratch[size_t(i)]))
                QFAIL(qPrintable(QString("scratch (%1, %2)").arg(x).arg(y)));
        }
        QCOMPARE(banded.clean, reference.clean);
        // Only layer 3, the hidden one, keeps its dirty box in both runs.
        QCOMPARE(banded.clean, (std::vector<bool>{true, true, true, false, true}));
    }

    void drawBoxIsClampedToTheCanvas()
    {
        Artwork a;
        // (-3, -2) to (40, 3) is clamped to the canvas, giving (0, 0) to (7, 3).
        a.layers->SetDrawBox(BoundingBox<int>(-3, -2, 40, 3));
        QVERIFY(a.layers->GetDrawBox() == BoundingBox<int>(0, 0, W - 1, 3));
        a.layers->ClearDrawBox();
        QVERIFY(a.layers->GetDrawBox().IsEmpty());
        a.layers->AddToDrawBox(BoundingBox<int>(2, 2, 3, 3));
        a.layers->AddToDrawBox(BoundingBox<int>(5, 1, 90, 2));
        // The union of (2, 2) to (3, 3) and the clamped (5, 1) to (7, 2) is (2, 1) to (7, 3).
        QVERIFY(a.layers->GetDrawBox() == BoundingBox<int>(2, 1, W - 1, 3));
    }

    void sampleFactor()
    {
        Artwork a;
        a.layers->Update(true);
        // Setting 1 leaves nothing pending; setting 2 marks the whole sampled canvas, 8 / 2 by 6 /
        // 2 pixels, that is (0, 0) to (3, 2), and reaches the scratch canvas.
        a.layers->SetSampleFactor(1.0f);
        QVERIFY(a.layers->GetPendingBox().IsEmpty());
        a.layers->SetSampleFactor(2.0f);
        QVERIFY(a.layers->GetPendingBox() == BoundingBox<int>(0, 0, W / 2 - 1, H / 2 - 1));
        QCOMPARE(a.layers->GetTempCanvas()->GetSampleFactor(), 2.0f);
    }

    void backgroundColour()
    {
        Artwork a;
        Layer* kestra = a.layers->AddNewLayerKestra();
        // mRecompose is lowered so the check below shows the colour change raising it.
        static_cast<LayerKestra*>(kestra)->mRecompose = false;
        Recorder<ColorAuc> heard;
        a.layers->AddBackgroundColorChangedCallback(any_thread(), heard.Listener(), true);
        QCOMPARE(heard.Count(), 1); // told the current colour at once
        // Setting (0, 0, 0, 255) calls nobody, so it is taken as the colour already in place.
        a.layers->SetBackgroundColor(ColorAuc(0, 0, 0, 255));
        QCOMPARE(heard.Count(), 1);
        Animation::Instance()->mFrameCache.Put(1, new QPixmap(1, 1), 1);
        // A new colour is reported, raises the KESTRA layer's mRecompose and empties the animation
        // frame cache.
        a.layers->SetBackgroundColor(ColorAuc(1, 2, 3, 255));
        QCOMPARE(heard.Count(), 2);
        QVERIFY(heard[1] == ColorAuc(1, 2, 3, 255));
        QVERIFY(static_cast<LayerKestra*>(kestra)->mRecompose);
        QCOMPARE(Animation::Instance()->mFrameCache.GetCount(), 0);
    }

    void colourSampling()
    {
        Artwork a;
        a.layers->SetReversedOrder(true);
        a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        a.layers->SetBackgroundColor(ColorAuc(255, 0, 0, 128));
        // Both layers are transparent: GetColorAt leaves the background out and gives (0, 0, 0,
        // 0), while GetColorAtWithBackground adds it premultiplied, (128, 0, 0, 128).
        QCOMPARE(text(a.layers->GetColorAt(3, 3, -1, nullptr)), text(Px(0, 0, 0, 0)));
        QCOMPARE(text(a.layers->GetColorAtWithBackground(3, 3, -1, nullptr)), text(Px(128, 0, 0, 128)));

        // The bottom layer (position 1) shows the replacement instead of its pixel.
        a.Bitmap(1)->GetImage()->SetColor(3, 3, Px(0, 0, 255, 255));
        const Px replacement(0, 70, 0, 255);
        // Giving the bottom layer's id puts the replacement in place of its pixel, and the
        // transparent top layer lets it show; with id -1 the replacement is not used and the blue
        // pixel shows.
        QCOMPARE(text(a.layers->GetColorAt(3, 3, a.Bitmap(1)->GetId(), &replacement)), text(replacement));
        QCOMPARE(text(a.layers->GetColorAt(3, 3, -1, &replacement)), text(Px(0, 0, 255, 255)));
        // Half the opacity of an opaque layer over nothing.
        a.Bitmap(1)->SetOpacity(0.5f);
        // Opacity 0.5 over an opaque pixel gives alpha 128 (255 * 0.5 = 127.5).
        QCOMPARE(a.layers->GetColorAt(3, 3, -1, nullptr).a, 128);
    }

    void colourSamplingOutsideTheCanvasIsTransparent_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("left") << -1 << 0;
        QTest::newRow("above") << 0 << -1;
        QTest::newRow("right") << W << 0;
        QTest::newRow("below") << 0 << H;
        QTest::newRow("far") << 100000 << 100000;
        QTest::newRow("far negative") << -100000 << 3;
    }

    void colourSamplingOutsideTheCanvasIsTransparent()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        Artwork a;
        a.AddLayers(2);
        a.layers->SetBackgroundColor(ColorAuc(255, 255, 255, 255));
        const Px replacement(1, 1, 1, 255);
        // Outside the canvas every query gives transparent, even with an opaque background and a
        // replacement for layer 0.
        QCOMPARE(text(a.layers->GetColorAt(x, y, -1, nullptr)), text(Px(0, 0, 0, 0)));
        QCOMPARE(text(a.layers->GetColorAt(x, y, 0, &replacement)), text(Px(0, 0, 0, 0)));
        QCOMPARE(text(a.layers->GetColorAtWithBackground(x, y, -1, nullptr)), text(Px(0, 0, 0, 0)));
    }

    void collapseMergesInDrawingOrder()
    {
        Artwork a;
        a.layers->SetReversedOrder(true);
        a.AddLayers(3);
        // Position 1 is hidden, and Update(false) takes the change in before the collapse.
        a.Bitmap(1)->SetVisible(false);
        a.layers->Update(false);
        std::unique_ptr<LayerBitmap> target(a.layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        std::vector<int> positions{2, 0, 1};
        a.layers->CollapseLayers(positions, target.get());
        // CollapseLayers sorts the positions it is given in place, {2, 0, 1} becoming {0, 1, 2}.
        QCOMPARE(positions, (std::vector<int>{0, 1, 2}));
        // Position 2 first, then 0 over it; the hidden layer is left out.
        QCOMPARE(text(target->GetImage()->GetColor(0, 0)), text(a.Bitmap(0)->GetImage()->GetColor(0, 0)));
    }

    void everyCompositionIsTimed()
    {
        Artwork a;
        a.AddLayers(2);
        a.layers->Update(true);
        TimerStatistics const& s = a.layers->GetStatistics();
        for (char const* name : {"timer_DrawLayersOnCanvas_all", "timer_DrawLayersOnCanvas_blending",
                                 "timer_DrawLayersOnCanvas_copy_tmp_to_canvas",
                                 "timer_DrawLayersOnCanvas_inner", "timer_canvas_temp_clear"})
            QVERIFY2(s.GetEntry(name), name);
        // After one composition of two layers the inner timer has counted 2 and the callback timer
        // 3.
        QCOMPARE(s.GetEntry("timer_DrawLayersOnCanvas_inner")->count, 2u);
        QCOMPARE(s.GetEntry("timer_DrawLayersOnCanvas_callback")->count, 3u);
    }

    // Notifications

    void callNowRules()
    {
        Artwork a;
        Recorder<int> changed, positions, changing;
        Recorder<std::pair<int, Parameter*>> current;
        int layersChanged = 0;
        // Registering with true on an empty manager calls nobody, as there is no current layer and
        // no layer to report.
        a.layers->AddCurrentLayerChangedCallback(any_thread(), changed.Listener(), true);
        a.layers->AddCurrentLayerPositionChangedCallback(any_thread(), positions.Listener(), true);
        a.layers->AddCurrentLayerChangingCallback(changing.Listener(), true);
        a.layers->AddCurrentLayerParameterChangedCallback(any_thread(), current.Listener<int, Parameter*>(),
                                                          true);
        a.layers->AddLayersChangedCallback(
            any_thread(), [&] { ++layersChanged; }, true);
        QCOMPARE(changed.Count() + positions.Count() + changing.Count() + current.Count() + layersChanged, 0);

        a.AddLayers(2);
        a.layers->SetCurrentLayerByPosition(1, true);
        Recorder<int> changed2, positions2, changing2;
        Recorder<std::pair<int, Parameter*>> current2, any2;
        int layersChanged2 = 0;
        a.layers->AddCurrentLayerChangedCallback(any_thread(), changed2.Listener(), true);
        a.layers->AddCurrentLayerPositionChangedCallback(any_thread(), positions2.Listener(), true);
        a.layers->AddCurrentLayerChangingCallback(changing2.Listener(), true);
        a.layers->AddCurrentLayerParameterChangedCallback(any_thread(), current2.Listener<int, Parameter*>(),
                                                          true);
        a.layers->AddLayerParameterChangedCallback(any_thread(), any2.Listener<int, Parameter*>(), true);
        a.layers->AddLayersChangedCallback(
            any_thread(), [&] { ++layersChanged2; }, true);
        // With two layers and id 1 current, each current-layer list is told once at registration;
        // the current parameter list hears the six parameters of layer 1, OPACITY first, the
        // any-layer list hears twelve, six for layer 0 then six for layer 1, and the layers list
        // is called once.
        QCOMPARE(changed2.Values(), QVector<int>{1});
        QCOMPARE(positions2.Values(), QVector<int>{1});
        QCOMPARE(changing2.Values(), QVector<int>{1});
        QCOMPARE(current2.Count(), 6);
        QCOMPARE(current2[0].second->GetId(), int(LayerParameterIds::OPACITY));
        QCOMPARE(any2.Count(), 12);
        QCOMPARE(any2[0].first, 0);
        QCOMPARE(any2[6].first, 1);
        QCOMPARE(layersChanged2, 1);
    }

    // The order of the listeners when the current layer changes.
    void switchingTheCurrentLayer()
    {
        Artwork a;
        a.AddLayers(3);
        QStringList calls;
        a.layers->GetCurrentLayerIdParameter()->GetTypedCallbacks().Add(
            any_thread(), [&](ParameterInt* p) { calls << QString("parameter %1").arg(p->GetValue()); });
        a.layers->AddCurrentLayerChangingCallback(
            [&](int id) {
                calls << QString("changing %1 from %2").arg(id).arg(a.layers->GetCurrentLayerId());
            },
            false);
        a.layers->AddCurrentLayerChangedCallback(
            any_thread(),
            [&](int id) { calls << QString("changed %1 is %2").arg(id).arg(a.layers->GetCurrentLayerId()); },
            false);
        a.layers->AddCurrentLayerParameterChangedCallback(
            any_thread(),
            [&](int id, Parameter* p) { calls << QString("parameter of %1: %2").arg(id).arg(p->GetId()); },
            false);
        a.layers->AddCurrentLayerPositionChangedCallback(
            any_thread(), [&](int position) { calls << QString("position %1").arg(position); }, false);

        // A switch from 0 to 2 calls, in order: the id parameter, changing while 0 is still
        // current, changed once 2 is current, the six parameters of the new layer by id, and last
        // its position.
        a.layers->SetCurrentLayerByPosition(2, true);
        QCOMPARE(calls,
                 (QStringList{"parameter 2", "changing 2 from 0", "changed 2 is 2", "parameter of 2: 0",
                              "parameter of 2: 1", "parameter of 2: 2", "parameter of 2: 3",
                              "parameter of 2: 4", "parameter of 2: 5", "position 2"}));
        // By id no position is sent; the current layer again sends nothing.
        calls.clear();
        a.layers->SetCurrentLayerById(1, true);
        // By id the same calls come without the position, 9 of them; asking for the layer already
        // current calls nothing.
        QCOMPARE(calls.size(), 9);
        QVERIFY(!calls.contains("position 1"));
        calls.clear();
        a.layers->SetCurrentLayerByPosition(1, true);
        QVERIFY(calls.isEmpty());
    }

    void parameterChangesReachTheirLists()
    {
        Artwork a;
        a.AddLayers(2);
        QStringList calls;
        a.layers->AddCurrentLayerParameterChangedCallback(
            any_thread(), [&](int id, Parameter*) { calls << QString("current %1").arg(id); }, false);
        a.layers->AddLayerParameterChangedCallback(
            any_thread(), [&](int id, Parameter*) { calls << QString("any %1").arg(id); }, false);
        a.layers->GetLayerById(1)->SetOpacity(0.5f);
        // Layer 1 is not current, so only the any-layer list hears its change; for current layer 0
        // the current list hears first, then the any-layer list.
        QCOMPARE(calls, QStringList{"any 1"});
        calls.clear();
        a.layers->GetLayerById(0)->SetOpacity(0.5f);
        QCOMPARE(calls, (QStringList{"current 0", "any 0"}));
    }

    void removalNotifications_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<QVector<int>>("positions");
        // With position 1 current, removing position 2 leaves its position as it is and reports
        // none, while removing position 0 moves it to 0, which is reported; either way the layers
        // list is called once.
        QTest::newRow("above the current one") << 2 << QVector<int>{};
        QTest::newRow("below the current one") << 0 << QVector<int>{0};
    }

    void removalNotifications()
    {
        QFETCH(int, removed);
        QFETCH(QVector<int>, positions);
        Artwork a;
        a.AddLayers(3);
        a.layers->SetCurrentLayerByPosition(1, true);
        Recorder<int> heard;
        int layersChanged = 0;
        a.layers->AddCurrentLayerPositionChangedCallback(any_thread(), heard.Listener(), false);
        a.layers->AddLayersChangedCallback(
            any_thread(), [&] { ++layersChanged; }, false);
        std::unique_ptr<Layer> layer(a.layers->GetLayerAt(removed));
        a.layers->RemoveLayerAt(removed);
        QCOMPARE(layersChanged, 1);
        QCOMPARE(heard.Values(), positions);
    }

    void visibilityDropsTheCachedFrames()
    {
        Artwork a;
        a.AddLayers(1);
        Animation::Instance()->mFrameCache.Put(1, new QPixmap(1, 1), 1);
        // A name change leaves the cached frame in place; hiding the layer drops it.
        a.layers->GetLayerAt(0)->SetName("no frame is dropped for this");
        QCOMPARE(Animation::Instance()->mFrameCache.GetCount(), 1);
        a.layers->GetLayerAt(0)->SetVisible(false);
        QCOMPARE(Animation::Instance()->mFrameCache.GetCount(), 0);
    }

    // Listeners registered for another thread are called there, later.
    void listenersInAnotherThread()
    {
        Artwork a;
        a.AddLayers(2);
        WorkerThread worker;
        Recorder<int> heard;
        a.layers->AddCurrentLayerChangedCallback(&worker.thread, heard.Listener(), false);
        a.layers->SetCurrentLayerById(1, true);
        // QTRY_COMPARE waits until the worker has run the posted call, and Threads shows it ran
        // there.
        QTRY_COMPARE(heard.Count(), 1);
        QCOMPARE(heard[0], 1);
        QCOMPARE(heard.Threads()[0], &worker.thread);
    }

    // A parameter change posted to another thread arrives there while its layer lives; once the
    // layer is deleted, a call still queued does nothing (its parameter is gone with the layer).
    void parameterCallsPostedToAnotherThread_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<bool>("callNow");
        QTest::addColumn<bool>("deleted");
        // Twelve rows: three lists, two ways of being called, and the layer kept or deleted.
        for (int list : {kLayersOwnList, kAnyLayerList, kCurrentLayerList})
            for (bool callNow : {false, true})
                for (bool deleted : {false, true})
                    QTest::addRow("%s, %s, layer %s",
                                  list == kLayersOwnList  ? "the layer's own list"
                                  : list == kAnyLayerList ? "any layer's list"
                                                          : "the current layer's list",
                                  callNow ? "called at registration" : "after a change",
                                  deleted ? "deleted" : "kept")
                        << list << callNow << deleted;
    }

    void parameterCallsPostedToAnotherThread()
    {
        QFETCH(int, list);
        QFETCH(bool, callNow);
        QFETCH(bool, deleted);
        Artwork a;
        a.AddLayers(1);
        Layer* layer = a.layers->GetLayerById(0);
        QCOMPARE(a.layers->GetCurrentLayerId(), 0);
        WorkerThread worker;
        // Hold keeps the worker from running what is posted until Release, so every call queued
        // below waits until after the layer may have been deleted.
        worker.Hold();
        // The listener reads the parameter as the program's listeners do.
        Recorder<std::pair<int, int>> heard;
        auto listener = [&heard](int id, Parameter* p) { heard.Record({id, p->GetId()}); };
        if (list == kLayersOwnList)
            layer->AddParameterChangedCallback(
                &worker.thread, [listener](Parameter* p) { listener(0, p); }, callNow);
        else if (list == kAnyLayerList)
            a.layers->AddLayerParameterChangedCallback(&worker.thread, listener, callNow);
        else
            a.layers->AddCurrentLayerParameterChangedCallback(&worker.thread, listener, callNow);
        // Registering with true queues six calls, one per parameter; otherwise the opacity change
        // queues one.
        if (!callNow)
            layer->SetOpacity(0.5f);
        if (deleted) {
            // The manager gives the layer up on removal and the slot deletes it itself, before the
            // worker runs the queued calls.
            a.layers->RemoveLayerById(0);
            delete layer;
        }
        worker.Release();
        // Everything posted before this has run once it runs.
        QSemaphore drained;
        exec_in_thread(
            &worker.thread, [&drained] { drained.release(); }, false, "drained");
        QVERIFY(drained.tryAcquire(1, 10000));

        QVector<std::pair<int, int>> expected;
        // A kept layer is heard with parameter ids 0 to 5 when called at registration, or only
        // with OPACITY after a change; a deleted one is not heard at all.
        if (!deleted && callNow)
            for (int pid = 0; pid < 6; ++pid)
                expected.append({0, pid});
        else if (!deleted)
            expected.append({0, int(LayerParameterIds::OPACITY)});
        QCOMPARE(heard.Values(), expected);
        for (QThread* thread : heard.Threads())
            QCOMPARE(thread, &worker.thread);
    }

    void statisticsAtDestruction_data()
    {
        QTest::addColumn<bool>("composed");
        QTest::newRow("nothing timed") << false;
        QTest::newRow("after compositions") << true;
    }

    void statisticsAtDestruction()
    {
        QFETCH(bool, composed);
        std::ostringstream captured;
        {
            auto a = std::make_unique<Artwork>();
            a->AddLayers(1);
            if (composed) {
                a->layers->Update(true);
                a->layers->RedrawAll();
            }
            // Standard error is redirected only while the manager is destroyed, which is when the
            // statistics are printed, and is restored before any check.
            std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
            // Destroying the manager alone, through reset, prints its statistics into the captured
            // stream.
            a->layers.reset();
            std::cerr.rdbuf(old);
        }
        const QStringList lines = QString::fromStdString(captured.str()).split('\n');
        // Each of the first two lines starts with a bracketed time with two decimals, an optional
        // thread tag and a field of at least 40 characters, then a number and "> ".
        const QString prefix = R"(^\[ *\d+\.\d\d\] (thr#\d+ )?.{40,}: *\d+> )";
        QVERIFY2(QRegularExpression(prefix + QString(58, '=') + "$").match(lines.value(0)).hasMatch(),
                 qPrintable(lines.value(0)));
        QVERIFY2(QRegularExpression(prefix + "Layer Manager statistics:$").match(lines.value(1)).hasMatch(),
                 qPrintable(lines.value(1)));
        // Without compositions nothing follows the header; the two empty strings come from
        // splitting the trailing line ends.
        if (!composed) {
            QCOMPARE(lines.mid(2), (QStringList{"", ""}));
            return;
        }
        const QStringList names{
            "timer_DrawLayersOnCanvas_all",      "timer_DrawLayersOnCanvas_blending",
            "timer_DrawLayersOnCanvas_callback", "timer_DrawLayersOnCanvas_copy_tmp_to_canvas",
            "timer_DrawLayersOnCanvas_inner",    "timer_canvas_temp_clear"};
        const QString number = R"([-+0-9.e]+)";
        for (int i = 0; i < names.size(); ++i) {
            // Each timer line has its name padded to 30 columns, then avg, min, max, sum and a
            // count: 2 for every timer except the callback one, which counts 4 after Update(true)
            // and RedrawAll.
            const QRegularExpression line("^" + QRegularExpression::escape(names[i].leftJustified(30)) +
                                          ": avg: " + number + " min: " + number + " max: " + number +
                                          " sum: " + number + " count: " +
                                          (names[i].endsWith("inner")      ? "2"
                                           : names[i].endsWith("callback") ? "4"
                                                                           : "2") +
                                          "$");
            QVERIFY2(line.match(lines.value(2 + i)).hasMatch(), qPrintable(lines.value(2 + i)));
        }
        // A SUM line follows the six timers, and the output ends with two empty strings.
        QVERIFY2(QRegularExpression("^SUM {27}: avg: " + number + " min: " + number + " max: " + number + "$")
                     .match(lines.value(8))
                     .hasMatch(),
                 qPrintable(lines.value(8)));
        QCOMPARE(lines.mid(9), (QStringList{"", ""}));
    }

    void dump()
    {
        Artwork a;
        a.AddLayers(1);
        a.layers->AddNewLayerKestra();
        // The KESTRA layer, id 1, is moved from position 1 to position 0.
        a.layers->MoveLayer(1, 0);
        std::ostringstream os;
        a.layers->Dump(os);
        // Dump lists id 0 first although it is at position 1; the bitmap has type 0 and the KESTRA
        // layer type 3.
        QCOMPARE(QString::fromStdString(os.str()),
                 QString("total:2 id:0 pos:1 type:0\ntotal:2 id:1 pos:0 type:3\n"));
    }
};

// QTEST_MAIN creates a GUI application, which the QPixmap objects put in the frame cache need.
QTEST_MAIN(TestLayerManager)
#include "test_layer_manager.moc"
