/*
 * A five-column table model over the layer manager's list, one row per layer: the visibility icon,
 * the thumbnail or a progress strip, the name, the lock icon and the opacity. Edits to layers are
 * posted to the painter thread through Post. Structural changes (insert, remove, move, reset) run
 * under RunWithGuiPaused, between Qt's begin and end notifications. Undo records are added through
 * Actions, while BlockNewActions keeps the inner steps from recording their own. Listeners set up
 * by SetupLayerParameters refresh single cells on the GUI thread, looking layers up by id because
 * rows can shift before the refresh runs. Callbacks handed to other threads or parameters are all
 * made through mListeners, which the destructor closes.
 */
#include "common/qt/layers/layers_model.h"

#include "common/painter/actions/action_change_layer_order.h"
#include "common/painter/actions/action_collapse_layer.h"
#include "common/painter/actions/action_delete_layer.h"
#include "common/painter/actions/action_duplicate_layer.h"
#include "common/painter/actions/action_new_layer.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/geometry.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/widgets/image_helpers.h"

#include <QBrush>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace
{
// Columns: 0 visibility icon, 1 thumbnail or progress strip, 2 name, 3 lock icon, 4 opacity;
// column 1 also answers the name for editing.
constexpr int kColumns = 5;

QThread* gui_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no GUI thread, and null is returned.
    return app ? app->thread() : nullptr;
}

// A display size for a factor of the effective DPI: halves away from zero, at least 1.
int display_size(float factor)
{
    const float e = float(DpiManager::Instance().GetEffectiveDpi());
    // At an effective DPI of 96, the factors used below give 18 (0.1875), 28 (0.29166668), 8
    // (0.083333336) and 12 (0.125).
    const int s = int(std::lround(e * factor));
    return std::max(1, s);
}

QPixmap scaled_icon(QString const& path, int width, int height)
{
    QPixmap icon(path);
    // A path that fails to load returns the null pixmap unscaled. A loaded icon keeps its aspect
    // ratio, so it fits within width by height.
    if (icon.isNull())
        return icon;
    return icon.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The progress strip has one pixmap for the whole program, sized at its first use.
QPixmap& progress_strip(int side)
{
    // The pixmap is allocated once and never deleted. The side passed at the first call fixes its
    // size for good: a side of 28 gives 28 by 21, and later sides are ignored. Every call repaints
    // the same pixmap.
    static QPixmap* strip = new QPixmap(side, int(float(side) * 0.75f));
    return *strip;
}

bool is_bitmap(Layer* layer)
{
    // Subclasses of LayerBitmap count as bitmaps too.
    return dynamic_cast<LayerBitmap*>(layer) != nullptr;
}

// Scoped switch: CreateNewActions(false) on entry and CreateNewActions(true) on exit, including an
// exit by exception; a null Actions makes it do nothing.
class BlockNewActions
{
public:
    explicit BlockNewActions(Actions* actions)
        : mpActions(actions)
    {
        if (mpActions)
            mpActions->CreateNewActions(false);
    }
    ~BlockNewActions()
    {
        if (mpActions)
            mpActions->CreateNewActions(true);
    }

private:
    Actions* mpActions;
};
} // namespace

LayersModel::LayersModel(PainterQtInterface* painter, QObject* parent)
    : QAbstractTableModel(parent)
    , mpPainter(painter)
    , mpLayerManager(painter ? painter->GetLayerManager() : nullptr)
    , mpActions(painter ? painter->GetActions() : nullptr)
{
    // These types are registered so that signals carrying them can be queued across threads.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QItemSelection>("QItemSelection");
}

LayersModel::~LayersModel()
{
    // Every callback handed to other threads or to parameters was built through mListeners.Wrap;
    // it is closed here, while the model's members still exist.
    mListeners.Close();
}

LayerManager* LayersModel::GetLayerManager() const
{
    return mpLayerManager;
}

Actions* LayersModel::GetActions() const
{
    return mpActions;
}

// A flat table: cells have no children, so generic item code does not see a tree.
int LayersModel::rowCount(QModelIndex const& parent) const
{
    return parent.isValid() || !mpLayerManager ? 0 : mpLayerManager->GetLayerCount();
}

int LayersModel::columnCount(QModelIndex const& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant LayersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the first two sections have titles; the other columns return an empty header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QStringLiteral("Visibility");
    if (section == 1)
        return QStringLiteral("Name");
    return QVariant();
}

Qt::ItemFlags LayersModel::flags(QModelIndex const& index) const
{
    // The empty area below the rows takes drops; it is no item to select or enable.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Every real cell can be dragged and dropped onto; editing happens through setData.
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
}

Qt::DropActions LayersModel::supportedDropActions() const
{
    // Drag and drop only moves rows, which reorders the layers.
    return Qt::MoveAction;
}

QVariant LayersModel::data(QModelIndex const& index, int role) const
{
    // A row the manager has no layer for also ends up as an empty QVariant, through the null check
    // below.
    if (index.row() < 0 || index.column() < 0 || !index.model() || !mpLayerManager)
        return QVariant();
    Layer* layer = mpLayerManager->GetLayerAt(index.row());
    if (!layer)
        return QVariant();
    if (role == Qt::BackgroundRole) {
        // A locked layer shades every cell in its row dark grey; an unlocked row gets the default
        // background.
        if (layer->IsLocked())
            return QBrush(QColor(25, 25, 25, 255), Qt::SolidPattern);
        return QVariant();
    }
    const int column = index.column();
    if (column == 0 && role == Qt::DisplayRole) {
        const bool visible = layer->IsVisible();
        QString path;
        // Editable layers use a different eye icon set from every other layer type.
        if (layer->GetType() == LayerType::EDITABLE)
            path = visible ? ":/icons/final/eye-visible-vector.png" : ":/icons/final/eye-invisible-vector.png";
        else
            path = visible ? ":/icons/final/hires/mrv-eye-visible.png" : ":/icons/final/hires/mrv-eye-invisible.png";
        const int side = display_size(0.1875f);
        return scaled_icon(path, side, side);
    }
    // In the name column, editing receives the name text, while display receives a pixmap.
    if (column == 1 && role == Qt::EditRole)
        return QString::fromStdString(layer->GetName());
    if (column == 1 && role == Qt::DisplayRole) {
        const int side = display_size(0.29166668f);
        // Computed in double and narrowed to float; a maximum of 0 or a negative value gives no
        // valid tenth (the test is made before any conversion to int).
        const float progress = float(double(mProgressValue) / (double(mProgressMax) * 0.01));
        const float t = progress * 0.1f;
        // t is checked against (-1, 11) before the cast, because casting an out-of-range float to
        // int is undefined. The cast truncates toward zero, so every t that passes maps to a tenth
        // from 0 to 10.
        const bool tenthValid = t > -1.0f && t < 11.0f;
        const int tenth = tenthValid ? int(t) : -1;
        const bool valid = tenth >= 0 && tenth <= 10;
        // Only the layer named by mProgressLayerId shows the strip. A finished run (tenth 10) with
        // the flag set falls through to the normal thumbnail.
        if (layer->GetId() == mProgressLayerId && valid && !(tenth == 10 && mProgressFlag)) {
            QPixmap& strip = progress_strip(side);
            strip.fill(QColor(80, 80, 80, 255));
            QPainter painter(&strip);
            painter.setPen(QPen(QBrush(QColor(164, 164, 164, 255), Qt::SolidPattern), 1.0, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
            // Without the flag, or with a tenth of 0 or 1, a single line is drawn at x 0.
            const int lines = tenth > 1 && mProgressFlag ? tenth : 1;
            for (int i = 0; i < lines; ++i)
                painter.drawLine(QPointF(3 * i, 0), QPointF(3 * i, strip.height()));
            painter.end();
            return strip;
        }
        auto* bitmap = dynamic_cast<LayerBitmap*>(layer);
        // Only bitmap layers have thumbnails; every other layer type shows an empty pixmap.
        if (!bitmap)
            return QPixmap();
        QImage image;
        {
            // The painter thread redraws the thumbnail under this lock.
            QMutexLocker lock(bitmap->GetThumbnailMutex());
            if (Image* thumbnail = bitmap->GetThumbnail())
                image = image_to_qimage(*thumbnail, 0, 0, -1, -1);
        }
        // The image is copied while the lock is held, and scaled only after the lock is released.
        if (image.isNull())
            return QPixmap();
        return QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (column == 2 && (role == Qt::DisplayRole || role == Qt::EditRole))
        return QString::fromStdString(layer->GetName());
    if (column == 3 && role == Qt::DisplayRole) {
        QString path = layer->IsLocked() ? ":/icons/final/hires/layer-locked-small.png"
                                         : ":/icons/final/hires/layer-unlocked-small.png";
        // The lock icon's bounding box is narrower than it is tall: 8 by 12 at 96 DPI.
        return scaled_icon(path, display_size(0.083333336f), display_size(0.125f));
    }
    if (column == 4 && role == Qt::DisplayRole) {
        ParameterFloat* opacity = layer->GetParameters().GetFloat(LayerParameterIds::OPACITY);
        // The painter thread writes it (an undo) under the table's lock.
        float const shown = read_under_table_lock(opacity, [opacity] { return opacity->GetValueIn(); });
        // The 'g' format with 6 significant digits shows 0.5 as "0.5" and 1 as "1".
        return QString::number(double(shown), 'g', 6);
    }
    return QVariant();
}

bool LayersModel::setData(QModelIndex const& index, QVariant const& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !mpLayerManager)
        return false;
    Layer* layer = mpLayerManager->GetLayerAt(index.row());
    if (!layer)
        return false;
    switch (index.column()) {
    case 2:
        // The rename is applied directly in the calling thread, and only this one cell is
        // refreshed.
        layer->SetName(value.toString().toUtf8().toStdString());
        emit dataChanged(index, index);
        return true;
    case 3: {
        PainterQtInterface* painter = mpPainter;
        // The painter is asked to end the current drawing before the lock state changes.
        Post([painter] { painter->FinishDrawing(); });
        layer->SetLocked(value.toBool());
        // The whole row is refreshed because the lock changes the background of every column, not
        // just the lock icon.
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumns - 1));
        return true;
    }
    case 0: {
        // The layer is found again by its id when the change arrives: it may be gone by then.
        const int id = layer->GetId();
        const bool visible = value.toBool();
        LayerManager* layers = mpLayerManager;
        QPointer<LayersModel> self(this);
        auto apply = mListeners.Wrap([self, layers, id, visible] {
            if (!self || !layers->HasLayer(id))
                return;
            if (Layer* l = layers->GetLayerById(id))
                l->SetVisible(visible);
            const int row = layers->GetLayerPosition(id);
            if (row >= 0)
                emit self->dataChanged(self->index(row, 0), self->index(row, 0));
        });
        // The change is first posted to the painter thread, which passes it on to the GUI thread.
        // Returning false reports that nothing has changed yet; the refresh is emitted when the
        // visibility is actually applied.
        Post([apply] { exec_in_thread(gui_thread(), apply, true, ""); });
        return false;
    }
    // Columns 1 and 4 accept no edits.
    default:
        return false;
    }
}

void LayersModel::CreateProgressBar(int value, int maximum, int layerId, bool flag)
{
    // The values are only stored here and no refresh is emitted; the next data() call for column 1
    // of that layer draws the strip.
    mProgressValue = value;
    mProgressMax = maximum;
    mProgressLayerId = layerId;
    mProgressFlag = flag;
}

void LayersModel::Post(std::function<void()> const& f)
{
    // ExecKeepState hands the step to the painter. Without a painter, the step runs at once in the
    // calling thread.
    if (mpPainter)
        mpPainter->ExecKeepState(f, "");
    else
        f();
}

void LayersModel::RunWithGuiPaused(std::function<void()> const& f)
{
    // On the GUI thread, or with no painter, there is nothing to pause, so f runs directly.
    if (!mpPainter || QThread::currentThread() == gui_thread()) {
        f();
        return;
    }
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    f();
}

void LayersModel::ResetWrapper(std::function<void()> const& f)
{
    RunWithGuiPaused([this, &f] {
        beginResetModel();
        // The guard's lambda pairs the endResetModel call with beginResetModel even if f throws.
        ScopedGuard end([this] { endResetModel(); });
        f();
    });
}

void LayersModel::RefreshCell(int layerId, int column)
{
    // Always posted, never looked up here: a parameter's listener runs with the layer's table
    // locked, and the manager's lock is taken before a table's. The posted call finds no row for a
    // layer that has gone.
    if (!mpLayerManager)
        return;
    LayerManager* layers = mpLayerManager;
    QPointer<LayersModel> self(this);
    // The row is read where the refresh runs, so a reorder in between refreshes the new row.
    exec_in_thread(gui_thread(), mListeners.Wrap([self, layers, layerId, column] {
        if (!self)
            return;
        const int row = layers->GetLayerPosition(layerId);
        if (row < 0)
            return;
        QModelIndex cell = self->index(row, column);
        emit self->dataChanged(cell, cell);
    }),
                   false, "");
}

void LayersModel::SetupLayerParameters(Layer* layer)
{
    auto* bitmap = dynamic_cast<LayerBitmap*>(layer);
    // Only bitmap layers get these listeners.
    if (!bitmap)
        return;
    const int id = layer->GetId();
    auto& parameters = layer->GetParameters();
    struct Watch
    {
        Parameter* parameter;
        int column;
    };
    // Each watched parameter is paired with the column that shows it, so a change refreshes only
    // that cell.
    Watch const watches[] = {{parameters.Get(LayerParameterIds::OPACITY), 4},
                             {parameters.Get(LayerParameterIds::LOCKED), 3},
                             {parameters.Get(LayerParameterIds::VISIBLE), 0}};
    for (Watch const& w : watches) {
        const int column = w.column;
        w.parameter->GetCallbacks().AddAndExecute(
            "LayersModel", thread(), mListeners.Wrap([this, id, column](Parameter*) { RefreshCell(id, column); }),
            true, w.parameter);
    }
    // Any change to the thumbnail refreshes column 1, whatever the changed box.
    if (Image* thumbnail = bitmap->GetThumbnail())
        thumbnail->AddChangedCallback(
            thread(), mListeners.Wrap([this, id](BoundingBox<int>) { RefreshCell(id, 1); }), true);
}

void LayersModel::SetupNewLayer(Layer* layer)
{
    LayerManager* layers = mpLayerManager;
    // Both the listener setup and the manager's invalidation run later, on the painter thread.
    auto setup = mListeners.Wrap([this, layer, layers] {
        SetupLayerParameters(layer);
        layers->InvalidateAndCheck();
    });
    Post(setup);
}

void LayersModel::ArtworkInitializationFinished()
{
    // Once an artwork has loaded, every bitmap layer present gets its listeners.
    Post(mListeners.Wrap([this] {
        for (int i = 0; i < rowCount(); ++i)
            if (Layer* layer = mpLayerManager->GetLayerAt(i))
                if (is_bitmap(layer))
                    SetupLayerParameters(layer);
    }));
}

void LayersModel::Clear()
{
    RunWithGuiPaused([this] {
        // All rows are removed in a single notification around the manager's Clear; when there are
        // no rows, no notification is sent.
        const int n = rowCount();
        if (n > 0)
            beginRemoveRows(QModelIndex(), 0, n - 1);
        mpLayerManager->Clear();
        if (n > 0)
            endRemoveRows();
    });
}

QItemSelection LayersModel::GetCurrentLayerSelection() const
{
    // With no manager the position is -1, so both indexes are invalid.
    const int position = mpLayerManager ? mpLayerManager->GetCurrentLayerPosition() : -1;
    return QItemSelection(index(position, 0), index(position, columnCount() - 1));
}

void LayersModel::InsertLayer(Layer* layer, int position, std::function<void()> const& extra,
                              std::function<void()> const& afterActions)
{
    // f runs synchronously, so capturing by reference is enough here.
    RunWithGuiPaused([&] {
        beginInsertRows(QModelIndex(), position, position);
        // endInsertRows comes last, after afterActions, even if a step throws.
        ScopedGuard end([this] { endInsertRows(); });
        {
            // Adding the layer and running extra record no undo actions; afterActions runs after
            // the block ends, so it can record one.
            BlockNewActions block(mpActions);
            mpLayerManager->AddLayer(layer, position);
            if (extra)
                extra();
        }
        if (afterActions)
            afterActions();
    });
}

LayerBitmap* LayersModel::CreateNewLayer(LayerType::Enum type, int position, bool undoable)
{
    if (!mpLayerManager)
        return nullptr;
    // A position of 7 with 3 rows becomes 3, and -2 becomes 0.
    position = std::max(0, std::min(position, rowCount()));
    std::unique_ptr<Layer> created(mpLayerManager->CreateNewLayer(type, ColorAuc(0, 0, 0, 0)));
    if (!created)
        return nullptr;
    // The new layer stays owned by the unique_ptr until this callback returns, so an exception
    // here frees it.
    if (mOnLayerCreated)
        mOnLayerCreated(created.get());
    Layer* layer = created.release();
    const int id = layer->GetId();
    InsertLayer(
        layer, position, [this, layer] { SetupNewLayer(layer); },
        [this, id, undoable] {
            // The undo record is added outside the block, and only when undoable is set.
            if (undoable && mpActions)
                mpActions->AddAction(std::make_unique<ActionNewLayer>(id, mpLayerManager, this));
        });
    mpLayerManager->SetCurrentLayerById(id, true);
    return dynamic_cast<LayerBitmap*>(layer);
}

void LayersModel::CopyLayerToLayersModel(Layer* layer, int position)
{
    if (!layer || !mpLayerManager)
        return;
    LayerManager* layers = mpLayerManager;
    // The whole insert runs on the painter thread and records no undo action.
    Post([this, layer, position, layers] {
        InsertLayer(layer, position, nullptr, nullptr);
        layers->SetCurrentLayerByPosition(position, true);
        layers->UpdateCurrentLayer();
        layers->CheckIntegrity();
    });
}

void LayersModel::RemoveLayerAtPos(int position)
{
    if (!mpLayerManager)
        return;
    LayerManager* layers = mpLayerManager;
    Post([this, position, layers] {
        // This check runs when the posted step executes: the last remaining layer and out-of-range
        // positions are never removed.
        if (layers->GetLayerCount() <= 1 || position < 0 || position >= layers->GetLayerCount())
            return;
        RunWithGuiPaused([&] {
            beginRemoveRows(QModelIndex(), position, position);
            ScopedGuard end([this] { endRemoveRows(); });
            layers->RemoveLayerAt(position);
            layers->InvalidateAll();
            layers->CheckIntegrity();
        });
    });
}

std::vector<int> LayersModel::RemoveLayersAtPos(std::vector<int> positions)
{
    if (!mpLayerManager)
        return positions;
    // If any chosen layer is locked, nothing is removed and the input is returned unchanged.
    for (int p : positions)
        if (Layer* layer = mpLayerManager->GetLayerAt(p))
            if (layer->IsLocked())
                return positions;
    // Each layer once: a repeat would take out a further layer that the undo record does not keep.
    std::vector<int> once;
    for (int p : positions)
        if (std::find(once.begin(), once.end(), p) == once.end())
            once.push_back(p);
    positions = std::move(once);
    // When every layer is chosen, the last position in the caller's order is spared. With 3 layers
    // and {2, 0, 1}, layer 1 stays and {0, 2} are removed.
    if (!positions.empty() && int(positions.size()) == mpLayerManager->GetLayerCount())
        positions.pop_back();
    if (positions.empty())
        return positions;
    // Ascending, as the undo record puts them back.
    std::sort(positions.begin(), positions.end());
    RunWithGuiPaused([&] {
        if (mpActions)
            mpActions->AddAction(std::make_unique<ActionDeleteLayer>(positions, mpPainter, this));
        BlockNewActions block(mpActions);
        for (size_t i = 0; i < positions.size(); ++i) {
            // Each removal shifts every later chosen row up by one, so {0, 2} becomes removal of
            // 0, then 1. The adjusted positions are what this function returns.
            RemoveLayerAtPos(positions[i]);
            for (size_t j = i + 1; j < positions.size(); ++j)
                if (positions[j] > positions[i])
                    --positions[j];
        }
    });
    return positions;
}

Layer* LayersModel::DuplicateLayerAtPos(int position)
{
    if (!mpLayerManager)
        return nullptr;
    Layer* source = mpLayerManager->GetLayerAt(position);
    if (!source)
        return nullptr;
    try {
        std::unique_ptr<Layer> created(mpLayerManager->CreateNewLayer(source->GetType(), ColorAuc(0, 0, 0, 0)));
        if (!created)
            return nullptr;
        if (mOnLayerCreated)
            mOnLayerCreated(created.get());
        const LayerType::Enum type = source->GetType();
        // Only these types have their content copied; other types get a blank layer of the same
        // type.
        if (type == LayerType::BITMAP || type == LayerType::EDITABLE || type == LayerType::FLUID)
            created->CopyFrom(source);
        auto& parameters = created->GetParameters();
        // The copy never starts out referential or locked, whatever the source was.
        parameters.GetBool(LayerParameterIds::IS_REFERENTIAL)->SetValue(false);
        parameters.GetBool(LayerParameterIds::LOCKED)->SetValue(false);
        const std::string name = GetDuplicateLayerName(QString::fromStdString(source->GetName())).toUtf8().toStdString();
        Layer* layer = created.release();
        InsertLayer(
            layer, position, [this, layer] { SetupNewLayer(layer); }, [layer, name] { layer->SetName(name); });
        return layer;
    } catch (std::exception const& e) {
        show_exception_error(e, tr("Unable to create a new layer."));
        return nullptr;
    }
}

void LayersModel::DuplicateLayersAtPos(std::vector<int> positions)
{
    Post([this, positions]() mutable {
        if (positions.empty() || !mpLayerManager)
            return;
        // Ascending and once each, a copy never lands above one already made, so the recorded
        // positions of the copies hold.
        positions = sorted_unique(positions);
        RunWithGuiPaused([&] {
            std::vector<int> result;
            for (size_t i = 0; i < positions.size(); ++i) {
                Layer* layer = DuplicateLayerAtPos(positions[i]);
                if (!layer)
                    continue;
                // Each copy sits at its source's old row, and the source moves below it. For {1,
                // 3}: the copy of 1 lands at 1, the old 3 becomes 4, and the result is {1, 4}.
                const int n = mpLayerManager->FindLayerPosition(layer->GetId());
                result.push_back(n);
                for (size_t j = i + 1; j < positions.size(); ++j)
                    if (positions[j] >= n)
                        ++positions[j];
            }
            // A single undo record covers all copies; failed duplications are left out of it.
            if (mpActions)
                mpActions->AddAction(std::make_unique<ActionDuplicateLayer>(result, mpPainter, this));
        });
    });
}

LayerBitmap* LayersModel::CollapseLayers(std::vector<int> positions)
{
    if (positions.size() < 2 || !mpLayerManager)
        return nullptr;
    std::sort(positions.begin(), positions.end());
    QStringList names;
    // The merged layer is fluid if any chosen layer is fluid; otherwise it is a bitmap.
    LayerType::Enum type = LayerType::BITMAP;
    for (int p : positions) {
        Layer* layer = mpLayerManager->GetLayerAt(p);
        if (layer && is_bitmap(layer))
            names << QString::fromStdString(layer->GetName());
        if (layer && layer->GetType() == LayerType::FLUID)
            type = LayerType::FLUID;
    }
    // Only bitmap layers contribute their names, in ascending position order.
    const std::string name = (QStringLiteral("Merged ") + names.join(", ")).toUtf8().toStdString();
    LayerBitmap* merged = nullptr;
    try {
        std::unique_ptr<Layer> created(mpLayerManager->CreateNewLayer(type, ColorAuc(0, 0, 0, 0)));
        merged = dynamic_cast<LayerBitmap*>(created.get());
        if (!merged)
            return nullptr;
        if (mOnLayerCreated)
            mOnLayerCreated(created.get());
        std::vector<int> sorted = positions;
        mpLayerManager->CollapseLayers(sorted, merged);
        created.release();
    } catch (std::exception const& e) {
        show_exception_error(e, tr("Unable to create a new layer."));
        return nullptr;
    }
    const int p0 = positions.front();
    LayerManager* layers = mpLayerManager;
    InsertLayer(
        merged, p0,
        [&] {
            // The merged layer goes in at the lowest chosen row, pushing every chosen layer down
            // by one: {2, 5} becomes {3, 6}.
            for (int& p : positions)
                ++p;
            SetupNewLayer(merged);
        },
        [merged, name, layers] {
            merged->SetName(name);
            layers->CheckIntegrity();
        });
    if (mpActions)
        mpActions->AddAction(std::make_unique<ActionCollapseLayer>(positions, p0, mpPainter, this));
    {
        BlockNewActions block(mpActions);
        for (size_t i = 0; i < positions.size(); ++i) {
            // Each removal shifts the later rows up: removing 3 then 6 becomes removing 3 then 5.
            RemoveLayerAtPos(positions[i]);
            mpLayerManager->CheckIntegrity();
            for (size_t j = i + 1; j < positions.size(); ++j)
                if (positions[j] > positions[i])
                    --positions[j];
        }
    }
    // The merged layer becomes the current layer.
    mpLayerManager->SetCurrentLayerById(merged->GetId(), true);
    return merged;
}

Layer* LayersModel::ConvertLayersToBitmapLayers(int position)
{
    if (!mpLayerManager)
        return nullptr;
    auto* source = dynamic_cast<LayerBitmap*>(mpLayerManager->GetLayerAt(position));
    // Only layers that are LayerBitmap can be converted.
    if (!source)
        return nullptr;
    const std::string name = source->GetName();
    LayerBitmap* converted = nullptr;
    try {
        std::unique_ptr<Layer> created(mpLayerManager->CreateNewLayer(LayerType::BITMAP, ColorAuc(0, 0, 0, 0)));
        converted = dynamic_cast<LayerBitmap*>(created.get());
        if (!converted)
            return nullptr;
        if (mOnLayerCreated)
            mOnLayerCreated(created.get());
        Image* image = converted->GetImage();
        image->CopyFrom(*source->GetImage());
        // The whole image is marked dirty so that every part of it is redrawn.
        image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
        created.release();
    } catch (std::exception const& e) {
        show_exception_error(e, tr("Unable to create a new layer."));
        return nullptr;
    }
    LayerManager* layers = mpLayerManager;
    // The new layer goes in at the top, which pushes the source to position + 1. That row is then
    // removed, and when the source was not at the top, the new layer is moved away from row 0, all
    // without an undo record.
    InsertLayer(
        converted, 0, [this, converted] { SetupNewLayer(converted); },
        [converted, name, layers] {
            converted->SetName(name);
            layers->CheckIntegrity();
        });
    {
        BlockNewActions block(mpActions);
        RemoveLayerAtPos(position + 1);
        if (position != 0)
            MoveRow({0}, position + 1, false);
        mpLayerManager->CheckIntegrity();
    }
    mpLayerManager->SetCurrentLayerById(converted->GetId(), true);
    return converted;
}

void LayersModel::MoveRow(std::vector<int> rows, int destination, bool makeAction)
{
    if (!mpLayerManager)
        return;
    RunWithGuiPaused([&] {
        // The rows in the order the undo record keeps them (ascending, once each), which is the
        // only order its inverse moves restore.
        std::vector<int> order = sorted_unique(rows);
        // The manager's mutex is held for the whole sequence of moves.
        QMutexLocker lock(mpLayerManager->GetMutex().GetMutex());
        std::unique_ptr<ActionChangeLayerOrder> action;
        // The undo record is built before any move, and added only after all moves are done.
        if (makeAction)
            action = std::make_unique<ActionChangeLayerOrder>(order, destination, mpLayerManager, this);
        for (IndexMove const& move : make_index_moves(order, destination)) {
            const int to = move.first;
            const int from = move.second;
            // Qt refuses a move onto the row itself or onto the slot just below it, since neither
            // changes the order; such steps are skipped.
            if (to == from || to == from + 1)
                continue;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
            mpLayerManager->MoveLayer(from, to);
            endMoveRows();
        }
        if (action && mpActions)
            mpActions->AddAction(std::move(action));
    });
}

QString LayersModel::GetDuplicateLayerName(QString const& name)
{
    static const QRegularExpression copy(QStringLiteral("^(.*) copy \\(\\d+\\)$"));
    QString base = name;
    QRegularExpressionMatch m = copy.match(name);
    // An existing suffix is stripped first, so copying "Sky copy (2)" gives another "Sky copy (n)"
    // rather than "Sky copy (2) copy (1)".
    if (m.hasMatch())
        base = m.captured(1).trimmed();
    QSet<uint> used;
    if (!base.isEmpty() && mpLayerManager) {
        // The name is text, not a pattern: "Sky (1)" or "C++" must find their own copies.
        const QRegularExpression numbered(QRegularExpression::escape(base) + QStringLiteral(" copy \\((\\d+)\\)"));
        for (int i = 0; i < mpLayerManager->GetLayerCount(); ++i) {
            Layer* layer = mpLayerManager->GetLayerAt(i);
            // Only bitmap layer names count as used numbers.
            if (!layer || !is_bitmap(layer))
                continue;
            auto it = numbered.globalMatch(QString::fromStdString(layer->GetName()));
            while (it.hasNext())
                used.insert(it.next().captured(1).toUInt());
        }
    }
    uint n = 1;
    // The smallest unused number from 1 is chosen: with "Sky copy (1)" and "Sky copy (3)" present,
    // the new name is "Sky copy (2)". The search stops at 1000.
    while (n < 1000 && used.contains(n))
        ++n;
    return QStringLiteral("%1 copy (%2)").arg(base).arg(n);
}

QString LayersModel::GetUniqueLayerName(QString const& name)
{
    if (!mpLayerManager)
        return name;
    bool taken = false;
    for (int i = 0; i < mpLayerManager->GetLayerCount(); ++i)
        if (Layer* layer = mpLayerManager->GetLayerAt(i))
            taken = taken || QString::fromStdString(layer->GetName()) == name;
    // A name nobody uses is returned unchanged.
    if (!taken)
        return name;
    const QRegularExpression numbered(QRegularExpression::escape(name) + QStringLiteral(" (\\d{1,2})"));
    QSet<uint> used;
    for (int i = 0; i < mpLayerManager->GetLayerCount(); ++i)
        if (Layer* layer = mpLayerManager->GetLayerAt(i)) {
            auto it = numbered.globalMatch(QString::fromStdString(layer->GetName()));
            while (it.hasNext())
                used.insert(it.next().captured(1).toUInt());
        }
    // Numbers start at 2 and are padded to two digits: with "Paper" and "Paper 02" present, the
    // result is "Paper 03". The search stops at 1000.
    uint n = 2;
    while (n < 1000 && used.contains(n))
        ++n;
    return QStringLiteral("%1 %2").arg(name).arg(n, 2, 10, QChar('0'));
}
