#pragma once

#include "common/painter/actions/undo_targets.h"
#include "common/painter/layers/layer.h"
#include "common/qt/layers/listener_guard.h"

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QString>
#include <functional>
#include <vector>

class Actions;
class Layer;
class LayerBitmap;
class LayerManager;
class PainterQtInterface;

// The layer panel's table: one row per layer in drawing order (row 0 is the top layer), five
// columns (eye, thumbnail, name, lock, opacity), read live from the layer manager. Every change of
// the layer list goes through it, so the views see the row changes; from another thread a change
// runs with the GUI paused.
class LayersModel : public QAbstractTableModel, public LayerStackUndoTarget
{
    Q_OBJECT
public:
    explicit LayersModel(PainterQtInterface* painter, QObject* parent = nullptr);
    ~LayersModel() override;

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    int columnCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role = Qt::DisplayRole) const override;
    bool setData(QModelIndex const& index, QVariant const& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;

    // Runs f inside a model reset, with the GUI paused when called from another thread.
    void ResetWrapper(std::function<void()> const& f) override;
    // Wires the row refreshes of every layer of a freshly set-up artwork (in the painter thread).
    void ArtworkInitializationFinished();
    // Wires the row refreshes of one layer.
    void SetupLayerParameters(Layer* layer);
    // SetupLayerParameters and a full redraw, in the painter thread.
    void SetupNewLayer(Layer* layer);
    // Removes every row and deletes the layers.
    void Clear();
    // f at once in the GUI thread; elsewhere with the GUI thread held in its pause handshake.
    void RunWithGuiPaused(std::function<void()> const& f);
    QItemSelection GetCurrentLayerSelection() const;

    // The operations on the list of layers. Those a user starts record one undo step each.
    LayerBitmap* CreateNewLayer(LayerType::Enum type, int position, bool undoable);
    // Inserts an existing layer object at the position and makes it current; records nothing.
    void CopyLayerToLayersModel(Layer* layer, int position) override;
    // Takes the layer at the position out without deleting it; never the last layer.
    void RemoveLayerAtPos(int position) override;
    // The delete command: nothing when a listed layer is locked; one layer always stays.
    std::vector<int> RemoveLayersAtPos(std::vector<int> positions);
    Layer* DuplicateLayerAtPos(int position);
    void DuplicateLayersAtPos(std::vector<int> positions);
    LayerBitmap* CollapseLayers(std::vector<int> positions);
    // Replaces the layer at the position by a bitmap layer with its picture and name; the old layer
    // is taken out, not deleted. Null, after reporting, when that fails.
    Layer* ConvertLayersToBitmapLayers(int position) override;
    // Moves the rows, in the order given, in front of the destination row; with makeAction the
    // move is recorded as one undo step.
    void MoveRow(std::vector<int> rows, int destination, bool makeAction) override;
    QString GetDuplicateLayerName(QString const& name);
    QString GetUniqueLayerName(QString const& name);

    LayerManager* GetLayerManager() const;
    Actions* GetActions() const override;

    // Test seam: called right after a new layer object is made, before it is filled or inserted.
    std::function<void(Layer*)> mOnLayerCreated;

public slots:
    void CreateProgressBar(int value, int maximum, int layerId, bool flag);

private:
    // The painter thread's queue, or at once when already there.
    void Post(std::function<void()> const& f);
    // The insertion protocol shared by every operation that adds a layer object.
    void InsertLayer(Layer* layer, int position, std::function<void()> const& extra,
                     std::function<void()> const& afterActions);
    void RefreshCell(int layerId, int column);

    PainterQtInterface* mpPainter;
    LayerManager* mpLayerManager;
    Actions* mpActions;
    int mProgressValue = 0;
    int mProgressMax = 0;
    int mProgressLayerId = -1;
    bool mProgressFlag = false;
    ListenerGuard mListeners;
};
