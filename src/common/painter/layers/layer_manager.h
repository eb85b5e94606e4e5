#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/callbacks.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/image/color_a.h"
#include "common/painter/layers/layer.h"

#include <QMutex>
#include <QObject>
#include <QVector>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class Canvas;
class LayerBitmap;
class LayerEditable;
class LayerFluid;
class Parameter;
class ParameterInt;
class PainterQtInterface;
class QThread;
class TimerStatistics;
struct ImageOneFrame_PixelsIndicesIterator;

// The layers of the open artwork: a table keyed by layer id, a drawing order of positions and one
// current layer. It creates layers by type, composes the visible ones over the background colour
// into the canvas image and tells listeners of every change.
//
// It lives in the painter thread, where most changes come from; other threads call it directly
// (the GUI thread for its cursor and panels, the painting threads for lookups and updates).
// "mutex_LayerManager" (recursive) guards the table, the order, the current layer and the draw
// box. Locks are taken in the order: the scratch canvas's, then this manager's, then the canvas's
// (only to read its size, which a composition exchanges) or a layer's parameter table. The pending
// region has a lock of its own that is never held while anything else is taken, so invalidations
// from any thread are never lost.
class LayerManager : public QObject
{
    Q_OBJECT
public:
    typedef Callbacks_Impl<CALLBACKS_DIRECT, Canvas*, int, BoundingBox<int> const&,
                           ImageOneFrame_PixelsIndicesIterator const*>
        DrawCallbacks;

    explicit LayerManager(PainterQtInterface* painter);
    ~LayerManager() override;

    // Lookups.
    int GetLayerCount();
    Layer* GetLayerById(int id);
    bool HasLayer(int id);
    // Null outside 0..count - 1.
    Layer* GetLayerAt(int position);
    // The position must be valid.
    int GetLayerIdAt(int position);
    // -1 for an id that is not in the table.
    int GetLayerPosition(int id);
    int FindLayerPosition(int id);
    std::vector<int> GetLayerPositions(std::vector<int> const& ids);
    // The layer with the lowest id of the type; null when none.
    Layer* GetLayerByType(LayerType::Enum type);
    // The layer with the lowest id whose reference flag is set; null when none.
    Layer* GetReferentialLayer();
    // Null when there is none.
    Layer* GetCurrentLayer();
    int GetCurrentLayerId();
    int GetCurrentLayerPosition();
    // False without a current layer.
    bool IsCurrentLayerLocked();
    bool IsCurrentLayerVisible();
    // A change of the current layer asked for through its parameter waits for Update.
    bool IsBusy() const { return mCurrentLayerIdChanged.load(); }
    // The position to make current once the layers at the given positions are gone, counted before
    // their removal: the current position when it is not among them, else the nearest free one
    // below it in the stack (higher positions), then above it; -1 when every layer goes.
    int GetNearestPositionNotIn(std::vector<int> const& positions);
    // Whether the table, the order and the position map agree; a broken state is logged. Changes
    // nothing.
    bool CheckIntegrity();

    // The table and the current layer.
    // Position -1: the last position.
    void AddLayer(Layer* layer, int position);
    // Takes the layer out of the table without deleting it; id and position must belong together.
    void RemoveLayer(int id, int position);
    void RemoveLayerAt(int position);
    void RemoveLayerById(int id);
    // Removes the layers at the positions in the given order; the later entries are adjusted in place.
    void RemoveLayersAt(std::vector<int>& positions);
    // Moving up, the layer ends before the slot `to`; moving down, at `to`. Always true.
    bool MoveLayer(int from, int to);
    void SetReversedOrder(bool reversed);
    void SetCurrentLayerByPosition(int position, bool updateParameter);
    void SetCurrentLayerById(int id, bool updateParameter);
    void SetCurrentLayer(int position, int id, bool updateParameter);
    void Select(std::vector<int> const& positions);
    // Deletes every layer and starts the ids at 0 again.
    void Clear();
    // Goes up each time layers leave the table (taken out or deleted): a pointer to a layer held
    // across work that may change the table is still good only while this has not moved.
    unsigned GetRemovalCount() const { return mRemovals.load(); }

    // Makes a layer of a registered type: the canvas's width and height, the new id and the painter.
    using LayerFactory = std::function<std::unique_ptr<Layer>(int width, int height, int id,
                                                              PainterQtInterface* painter)>;
    // The framework's own types come registered; the program registers its own (the light-field
    // layer is type 3). A later registration of a number replaces the earlier one.
    static void RegisterLayerType(int type, LayerFactory factory);
    static bool IsLayerTypeRegistered(int type);

    // Creation by type. The created layer is not in the table until AddLayer.
    // Throws std::runtime_error "Invalid layer type." for a type without a class and std::bad_alloc
    // when memory cannot be found even after dropping old undo history; the id stays used.
    Layer* CreateNewLayer(LayerType::Enum type, ColorAuc fill);
    LayerBitmap* CreateNewLayerBitmap(ColorAuc fill);
    LayerEditable* CreateNewLayerEditable();
    // The light-field layer of the program; "Invalid layer type." until the program registers it.
    Layer* CreateNewLayerKestra();
    LayerFluid* CreateNewLayerFluid();
    Layer* AddNewLayerBitmap(ColorAuc fill);
    Layer* AddNewLayerEditable();
    Layer* AddNewLayerKestra();
    Layer* AddNewLayerFluid();
    // A copy of the layer at the position, added at the last position; light-field layers are not
    // duplicated (null).
    Layer* DuplicateLayerAt(int position);

    // Composition.
    // Brings every layer up to date; with redraw, composes the pending region; applies a current
    // layer asked for through the parameter.
    void Update(bool redraw);
    void DrawLayersOnCanvas(BoundingBox<int> const& box, ImageOneFrame_PixelsIndicesIterator const* pixels);
    void InvalidateAll();
    void InvalidateAndCheck();
    void UpdateLayer(Layer* layer, BoundingBox<int> const& box,
                     ImageOneFrame_PixelsIndicesIterator const* pixels);
    void UpdateLayer(Layer* layer);
    void UpdateLayerAt(int position);
    void UpdateLayerAt(int position, BoundingBox<int> const& box,
                       ImageOneFrame_PixelsIndicesIterator const* pixels);
    void UpdateCurrentLayer();
    void UpdateCurrentLayer(BoundingBox<int> const& box, ImageOneFrame_PixelsIndicesIterator const* pixels);
    void RedrawAll();
    void ClearDrawBox();
    void SetDrawBox(BoundingBox<int> const& box);
    void AddToDrawBox(BoundingBox<int> const& box);
    BoundingBox<int> GetDrawBox();
    // The region waiting for Update.
    BoundingBox<int> GetPendingBox();
    void CreateTempCanvas();
    // Takes a scratch canvas made beforehand at the canvas's new size (a new artwork allocates
    // everything before it changes anything).
    void AdoptTempCanvas(std::unique_ptr<Canvas> canvas);
    Canvas* GetTempCanvas() const { return mpTempCanvas.get(); }
    void SetSampleFactor(float factor);
    void SetBackgroundColor(ColorAuc colour);
    ColorAuc GetBackgroundColor();
    // The visible layers' colour at (x, y), premultiplied; the layer with layerId (-1: none) shows
    // the replacement instead of its pixel. Transparent outside the canvas.
    ColorAucPremultiplied GetColorAt(int x, int y, int layerId, ColorAucPremultiplied const* replacement);
    ColorAucPremultiplied GetColorAtWithBackground(int x, int y, int layerId,
                                                   ColorAucPremultiplied const* replacement);
    // Merges the visible layers at the positions (sorted in place) into the target.
    void CollapseLayers(std::vector<int>& positions, LayerBitmap* target);

    // Notifications. A registered callback stays until the manager is destroyed. A parameter call
    // posted to another thread does nothing when the parameter's layer is deleted before it runs.
    void AddCurrentLayerChangedCallback(QThread* thread, std::function<void(int)> const& callback,
                                        bool callNow);
    void AddCurrentLayerPositionChangedCallback(QThread* thread, std::function<void(int)> const& callback,
                                                bool callNow);
    void AddCurrentLayerParameterChangedCallback(QThread* thread,
                                                 std::function<void(int, Parameter*)> const& callback,
                                                 bool callNow);
    void AddLayerParameterChangedCallback(QThread* thread,
                                          std::function<void(int, Parameter*)> const& callback, bool callNow);
    // Called directly in the thread that switches, while the old layer is still current.
    void AddCurrentLayerChangingCallback(std::function<void(int)> const& callback, bool callNow);
    void AddLayersChangedCallback(QThread* thread, std::function<void()> const& callback, bool callNow);
    void AddBackgroundColorChangedCallback(QThread* thread, std::function<void(ColorAuc)> const& callback,
                                           bool callNow);
    DrawCallbacks& GetDrawCallbacks() { return mDrawCallbacks; }

    // The lifetime is the layer's (Layer::GetLifetime).
    void ForwardLayerParameterChanged(int layerId, Parameter* parameter,
                                      std::weak_ptr<void const> const& lifetime);
    void NotifyCurrentLayerChanged(int id);
    void NotifyCurrentLayerPositionChanged(int position);

    // One line per layer in id order: "total:<n> id:<id> pos:<p> type:<t>".
    void Dump(std::ostream& os);

    NamedMutex& GetMutex() { return mMutex; }
    ParameterInt* GetCurrentLayerIdParameter() const { return mpCurrentLayerIdParameter.get(); }
    TimerStatistics const& GetStatistics() const { return *mpStatistics; }

signals:
    void Select_signal(QVector<int> positions);

private:
    static LayerFactory RegisteredLayerType(int type);
    // The canvas's working area, read under its lock.
    BoundingBox<int> CanvasBox();
    void RebuildPositions();
    void EnforceSingleReferentialLayer(Layer* layer);
    void AddToPendingBox(BoundingBox<int> const& box);
    BoundingBox<int> TakePendingBox();
    std::vector<LayerBitmap*> CollectLayersInDrawingOrder();
    ColorAucPremultiplied MixColorAt(int x, int y, int layerId, ColorAucPremultiplied const* replacement,
                                     ColorAucPremultiplied start);
    void OnLayerParameterChanged(int layerId, Parameter* parameter);
    void OnBackgroundColorChanged(ColorAuc colour);
    void HookLayer(Layer* layer);

    NamedMutex mMutex{"mutex_LayerManager"};
    std::unique_ptr<Canvas> mpTempCanvas;
    PainterQtInterface* mpPainter;
    Canvas* mpCanvas = nullptr;
    std::map<int, Layer*> mLayers;
    std::vector<int> mLayersOrder;
    std::map<int, int> mLayersPositions;
    int mLastLayerId = -1;
    Layer* mpCurrentLayer = nullptr;
    int mCurrentLayerId = -1;
    std::unique_ptr<ParameterInt> mpCurrentLayerIdParameter;
    BoundingBox<int> mDrawBox;
    BoundingBox<int> mPendingBox;
    bool mReversedOrder = false;
    // Each call carries the lifetime of the parameter's layer, checked before the listener runs.
    using ParameterChangedCallbacks =
        Callbacks_Impl<CALLBACKS_THREAD_AWARE, int, Parameter*, std::weak_ptr<void const> const&>;
    static ParameterChangedCallbacks::Function
    WhileLayerLives(std::function<void(int, Parameter*)> const& callback);
    ParameterChangedCallbacks mCurrentLayerParameterChangedCallbacks;
    ParameterChangedCallbacks mLayerParameterChangedCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE, int> mCurrentLayerPositionChangedCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE, int> mCurrentLayerChangedCallbacks;
    Callbacks_Impl<CALLBACKS_DIRECT, int> mCurrentLayerChangingCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE, ColorAuc> mBackgroundColorChangedCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE> mLayersChangedCallbacks;
    DrawCallbacks mDrawCallbacks;
    ColorAuc mBackgroundColor{0, 0, 0, 255};
    std::unique_ptr<TimerStatistics> mpStatistics;
    // Set by whichever thread changes the current-layer parameter; cleared by Update before it
    // reads the parameter, so a change arriving meanwhile sets it again.
    std::atomic<bool> mCurrentLayerIdChanged{false};
    std::atomic<unsigned> mRemovals{0};
    // The current layer's id, set with mpCurrentLayer under the lock and read without it.
    std::atomic<int> mCurrentLayerIdSeen{-1};
    // Guards mPendingBox only; a leaf lock.
    QMutex mPendingMutex;
};
