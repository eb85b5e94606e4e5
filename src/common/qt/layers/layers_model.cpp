#include "common/qt/layers/layers_model.h"

#include "common/painter/actions/action_change_layer_order.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/geometry.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <exception>
#include <memory>

namespace
{
// Outside the GUI thread the GUI is held paused while the table changes under the views.
class GuiPauseOutsideGui
{
public:
    explicit GuiPauseOutsideGui(PainterQtInterface* painter)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (painter && app && QThread::currentThread() != app->thread())
            mGuard = std::make_unique<GUI_PauseResume_ScopedGuard>(painter);
    }

private:
    std::unique_ptr<GUI_PauseResume_ScopedGuard> mGuard;
};
} // namespace

LayersModel::LayersModel(PainterQtInterface* painter, QObject* parent)
    : QAbstractTableModel(parent)
    , mpPainter(painter)
{}

LayersModel::~LayersModel() = default;

LayerManager* LayersModel::GetLayerManager() const
{
    return mpPainter ? mpPainter->GetLayerManager() : nullptr;
}

Actions* LayersModel::GetActions() const
{
    return mpPainter ? mpPainter->GetActions() : nullptr;
}

int LayersModel::rowCount(QModelIndex const& parent) const
{
    LayerManager* layers = GetLayerManager();
    return parent.isValid() || !layers ? 0 : layers->GetLayerCount();
}

int LayersModel::columnCount(QModelIndex const& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant LayersModel::data(QModelIndex const& index, int role) const
{
    LayerManager* layers = GetLayerManager();
    Layer* layer = layers && index.isValid() ? layers->GetLayerAt(index.row()) : nullptr;
    if (!layer || role != Qt::DisplayRole)
        return QVariant();
    return QString::fromStdString(layer->GetName());
}

void LayersModel::CopyLayerToLayersModel(Layer* layer, int position)
{
    LayerManager* layers = GetLayerManager();
    if (!layers || !layer)
        return;
    {
        GuiPauseOutsideGui pause(mpPainter);
        beginInsertRows(QModelIndex(), position, position);
        {
            Actions* actions = GetActions();
            std::unique_ptr<Actions_CreateNewActions_ScopedGuard> block;
            if (actions)
                block = std::make_unique<Actions_CreateNewActions_ScopedGuard>(actions);
            layers->AddLayer(layer, position);
        }
        endInsertRows();
    }
    layers->SetCurrentLayerByPosition(position, true);
    layers->UpdateCurrentLayer();
    layers->CheckIntegrity();
}

void LayersModel::RemoveLayerAtPos(int position)
{
    LayerManager* layers = GetLayerManager();
    if (!layers || layers->GetLayerCount() <= 1 || position < 0 || position >= layers->GetLayerCount())
        return;
    {
        GuiPauseOutsideGui pause(mpPainter);
        beginRemoveRows(QModelIndex(), position, position);
        layers->RemoveLayerAt(position);
        endRemoveRows();
    }
    layers->InvalidateAll();
    layers->CheckIntegrity();
}

void LayersModel::MoveRow(std::vector<int> rows, int destination, bool makeAction)
{
    LayerManager* layers = GetLayerManager();
    if (!layers)
        return;
    std::unique_ptr<ActionChangeLayerOrder> action;
    if (makeAction) {
        std::vector<int> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        action = std::make_unique<ActionChangeLayerOrder>(sorted, destination, layers, this);
    }
    {
        GuiPauseOutsideGui pause(mpPainter);
        QMutexLocker lock(layers->GetMutex().GetMutex());
        for (IndexMove const& move : make_index_moves(rows, destination)) {
            const int to = move.first;
            const int from = move.second;
            if (to == from || to == from + 1)
                continue;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
            layers->MoveLayer(from, to);
            endMoveRows();
        }
    }
    if (action)
        if (Actions* actions = GetActions())
            actions->AddAction(std::move(action));
}

Layer* LayersModel::ConvertLayersToBitmapLayers(int position)
{
    LayerManager* layers = GetLayerManager();
    auto* source = layers ? dynamic_cast<LayerBitmap*>(layers->GetLayerAt(position)) : nullptr;
    if (!source)
        return nullptr;
    try {
        std::unique_ptr<LayerBitmap> bitmap(layers->CreateNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        bitmap->GetImage()->CopyFrom(*source->GetImage());
        bitmap->SetDirty();
        bitmap->SetName(source->GetName());
        LayerBitmap* converted = bitmap.release();
        CopyLayerToLayersModel(converted, 0);
        RemoveLayerAtPos(position + 1);
        MoveRow({0}, position + 1, false);
        layers->SetCurrentLayerByPosition(position, true);
        return converted;
    } catch (std::exception const& e) {
        show_exception_error(e, tr("Unable to create a new layer."));
        return nullptr;
    }
}
