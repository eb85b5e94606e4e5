#pragma once

#include "common/painter/actions/undo_targets.h"

#include <QAbstractTableModel>
#include <vector>

class Actions;
class Layer;
class LayerManager;
class PainterQtInterface;

// The layer panel's table: one row per layer in drawing order. Every change of the layer stack that
// undo makes goes through it, so views see the row changes.
class LayersModel : public QAbstractTableModel, public LayerStackUndoTarget
{
    Q_OBJECT
public:
    explicit LayersModel(PainterQtInterface* painter, QObject* parent = nullptr);
    ~LayersModel() override;

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    int columnCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role = Qt::DisplayRole) const override;

    // Inserts an existing layer object at the position and makes it current; records nothing.
    void CopyLayerToLayersModel(Layer* layer, int position) override;
    // Takes the layer at the position out without deleting it; never the last layer.
    void RemoveLayerAtPos(int position) override;
    // Moves the rows, in the order given, in front of the destination row; with makeAction the
    // move is recorded as one undo step.
    void MoveRow(std::vector<int> rows, int destination, bool makeAction) override;
    // Replaces the layer at the position by a bitmap layer with its picture; the old layer is taken
    // out, not deleted. Null, after reporting, when that fails or the layer has no picture.
    Layer* ConvertLayersToBitmapLayers(int position) override;

    LayerManager* GetLayerManager() const;
    Actions* GetActions() const override;

private:
    PainterQtInterface* mpPainter;
};
