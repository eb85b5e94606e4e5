/*
 * Runs the layer panel's table view and turns mouse input on it into layer changes. A press in the
 * eye column (0) flips visibility, Alt alone solos a layer, and a press in the lock column (3)
 * flips the lock; dragging on from either column paints the same change over more rows. Drags from
 * other columns move the selected rows through LayersModel::MoveRow, with paintEvent drawing the
 * drop line. The selection and the layer manager's current-layer parameter follow each other, and
 * widget work asked for from other threads is sent to the GUI thread behind a QPointer.
 */
#include "common/qt/layers/layers_view.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/layers/item_view_delegate_pixmap.h"
#include "common/qt/layers/layers_model.h"
#include "common/qt/app/style_no_focus_rect.h"
#include "common/qt/widgets/widget_helpers.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <set>

namespace
{
// Scales a size given for 96 DPI to the effective DPI, rounded and never below 1: at 144 DPI, 26
// becomes 39, and at 10 DPI, 1 rounds to 0 and is raised to 1.
int scaled(int dpi, int size)
{
    const int s = int(std::lround(double(dpi) * size / 96.0));
    return s <= 0 ? 1 : s;
}

QThread* gui_thread()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
}
} // namespace

LayersView::LayersView(QWidget* parent)
    : QTableView(parent)
{
    setShowGrid(false);
    setDragEnabled(true);
    setDragDropOverwriteMode(false);
    setDragDropMode(QAbstractItemView::InternalMove);
    setAcceptDrops(true);
    // The built-in indicator is off because paintEvent draws its own line across the row.
    setDropIndicatorShown(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mpStyle = new StyleNoFocusRect(style());
    setStyle(mpStyle);
    // Columns 0, 3 and 1 (eye, lock, thumbnail) are painted by pixmap delegates; name and opacity
    // use the default delegate.
    setItemDelegateForColumn(0, new ItemViewDelegatePixmap(this));
    setItemDelegateForColumn(3, new ItemViewDelegatePixmap(this));
    setItemDelegateForColumn(1, new ItemViewDelegatePixmap(this));
    connect(&DpiManager::Instance(), SIGNAL(DpiChanged(int)), this, SLOT(OnDpiChanged()));
}

LayersView::~LayersView()
{
    // Closed first, before any member goes away, since the callbacks it wrapped capture this view.
    mListeners.Close();
    delete mpStyle;
}

void LayersView::SetLayersModel(LayersModel* model)
{
    mpLayersModel = model;
    setModel(model);
    // Adding or removing rows can make the last row fit or overflow, so the scroll bar policy is
    // checked again.
    connect(model, SIGNAL(rowsInserted(const QModelIndex&, int, int)), this, SLOT(UpdateScrollBars()));
    connect(model, SIGNAL(rowsRemoved(const QModelIndex&, int, int)), this, SLOT(UpdateScrollBars()));
}

void LayersView::PainterInitializationFinished()
{
    OnDpiChanged();
    horizontalHeader()->hide();
    verticalHeader()->hide();
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (!layers)
        return;
    // Runs in whichever thread changes the current layer.
    ParameterInt* current = layers->GetCurrentLayerIdParameter();
    // Selects just the current layer's row and drops any multi-selection; negative ids are
    // skipped.
    current->GetCallbacks().AddAndExecute("LayersView", any_thread(), mListeners.Wrap([this, layers](Parameter* p) {
        const int id = static_cast<ParameterInt*>(p)->GetValue();
        if (id >= 0)
            SelectLayerByPos(layers->GetLayerPosition(id), false);
    }),
                                          true, current);
    auto select = mListeners.Wrap([this](QVector<int> positions) {
        selectRows(std::vector<int>(positions.begin(), positions.end()));
    });
    // A direct connection, so selectRows runs in the emitter's thread; it takes the layer mutex
    // there and sends the widget work to the GUI thread itself.
    connect(layers, &LayerManager::Select_signal, this, select, Qt::DirectConnection);
}

void LayersView::OnDpiChanged()
{
    const int d = DpiManager::Instance().GetEffectiveDpi();
    QHeaderView* header = horizontalHeader();
    // The header's minimum would otherwise widen the narrow lock column.
    header->setMinimumSectionSize(std::min(header->minimumSectionSize(), scaled(d, 12)));
    // Fixed widths at 96 DPI are eye 26, thumbnail 38, lock 12 and opacity 28; at 192 DPI they
    // double to 52, 76, 24 and 56.
    header->resizeSection(0, scaled(d, 26));
    header->resizeSection(1, scaled(d, 38));
    header->resizeSection(3, scaled(d, 12));
    header->resizeSection(4, scaled(d, 28));
    // The name column is stretched over the width left, only once a model supplies the columns.
    if (model())
        stretch_column_to_fit(this, 2);
    // Likewise the row header's minimum would keep rows from getting lower at a small DPI.
    QHeaderView* rows = verticalHeader();
    const int row = scaled(d, 30);
    rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), row));
    rows->setDefaultSectionSize(row);
}

void LayersView::UpdateScrollBars()
{
    // The wrapped call may run in the GUI thread after this returns; the QPointer then reads null
    // if the view was destroyed by that time.
    QPointer<LayersView> self(this);
    exec_in_thread(gui_thread(), mListeners.Wrap([self] {
        if (!self || !self->mpLayersModel)
            return;
        const int rows = self->mpLayersModel->rowCount();
        const QRect r(QPoint(0, 0), self->contentsRect().size());
        const QRect v = self->visualRect(self->mpLayersModel->index(rows - 1, 1));
        // The bar stays off while the last row's cell lies wholly inside the contents, and is
        // allowed only once the list overflows.
        self->setVerticalScrollBarPolicy(r.contains(v, true) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        // Stretched again because showing or hiding the bar changes the width left for the name
        // column.
        stretch_column_to_fit(self, 2);
    }),
                   true, "");
}

// If the current layer is not among the rows, the first listed row becomes current, under the
// layer manager's mutex: with the current layer at position 2, rows {0,3} make position 0 current,
// while rows {2,4} leave it. An empty list changes nothing.
void LayersView::selectRows(std::vector<int> const& rows)
{
    if (rows.empty())
        return;
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (layers) {
        QMutexLocker lock(layers->GetMutex().GetMutex());
        ParameterInt* current = layers->GetCurrentLayerIdParameter();
        const int position = layers->GetLayerPosition(current->GetValue());
        const bool inRows = std::find(rows.begin(), rows.end(), position) != rows.end();
        if (!inRows && rows.front() >= 0 && rows.front() < layers->GetLayerCount())
            current->SetValue(layers->GetLayerIdAt(rows.front()));
    }
    QPointer<LayersView> self(this);
    exec_in_thread(gui_thread(), mListeners.Wrap([self, rows] {
        if (!self || !self->mpLayersModel || !self->selectionModel())
            return;
        LayersModel* model = self->mpLayersModel;
        // Moving the current index selects nothing by itself: a first single-row selection would
        // make that row's layer current before the whole selection arrives.
        self->selectionModel()->setCurrentIndex(model->index(rows.front(), 1), QItemSelectionModel::NoUpdate);
        QItemSelection selection;
        for (int row : rows)
            selection.append(QItemSelectionRange(model->index(row, 1), model->index(row, 1)));
        self->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }),
                   true, "");
}

// Sorted and without duplicates, because each selected row has several selected cells: cells
// (2,1), (2,2) and (0,1) give rows 0 and 2.
std::vector<int> LayersView::GetSelectedRows() const
{
    std::set<int> rows;
    for (QModelIndex const& index : selectedIndexes())
        if (index.row() >= 0)
            rows.insert(index.row());
    return std::vector<int>(rows.begin(), rows.end());
}

bool LayersView::IsRowSelected(int row) const
{
    std::vector<int> rows = GetSelectedRows();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

void LayersView::SelectCurrentLayer(bool keepMultiSelection)
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (layers)
        SelectLayerByPos(layers->GetCurrentLayerPosition(), keepMultiSelection);
}

void LayersView::SelectLayerByPos(int position, bool keepMultiSelection)
{
    if (!mpPainter || !mpPainter->GetLayerManager())
        return;
    // Applies the whole existing selection again to keep it; otherwise only the one row is
    // selected.
    if (keepMultiSelection && IsRowSelected(position))
        selectRows(GetSelectedRows());
    else
        selectRows({position});
}

// Only deselected cells still inside the model are passed on, so cells of rows already removed are
// not handed to the base class. When exactly one row stays selected, its layer becomes current
// under the layer mutex; with several rows the current layer is left alone. SelectionChanged is
// emitted either way.
void LayersView::selectionChanged(QItemSelection const& selected, QItemSelection const& deselected)
{
    if (!mpLayersModel) {
        QTableView::selectionChanged(selected, deselected);
        return;
    }
    const int columns = mpLayersModel->columnCount();
    const int rows = mpLayersModel->rowCount();
    QItemSelection kept;
    for (QModelIndex const& index : deselected.indexes())
        if (index.column() < columns && index.row() < rows)
            kept.select(index, index);
    QTableView::selectionChanged(selected, kept);
    std::vector<int> selectedRows = GetSelectedRows();
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (layers && selectedRows.size() == 1) {
        QMutexLocker lock(layers->GetMutex().GetMutex());
        const int row = selectedRows.front();
        if (row >= 0 && row < layers->GetLayerCount())
            layers->GetCurrentLayerIdParameter()->SetValue(layers->GetLayerIdAt(row));
    }
    emit SelectionChanged();
}

// Presses in the eye and lock columns are handled here and never reach the base class, so they
// neither change the selection nor start a row drag. mPressPos is kept for the drag painting and
// startDrag that follow.
void LayersView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    if (!mpLayersModel)
        return;
    mPressPos = QPoint(int(std::lround(event->localPos().x())), int(std::lround(event->localPos().y())));
    const QModelIndex index = indexAt(mPressPos);
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    const int column = index.isValid() ? index.column() : -1;
    if (column == 0 && layers) {
        // Only Alt alone solos; Alt with another modifier falls through to a plain toggle.
        if (event->modifiers() == Qt::AltModifier) {
            ToggleSolo(index.row());
            event->accept();
            return;
        }
        // A plain click ends any solo and takes two snapshots: each layer's visibility at press,
        // for DragPaint, and the ids of the visible layers, for a later solo to restore.
        mSoloActive = false;
        mSoloLayerId = -1;
        mVisibleAtPress.clear();
        mVisibleBeforeSolo.clear();
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            if (Layer* layer = layers->GetLayerAt(p)) {
                mVisibleAtPress.push_back(layer->IsVisible());
                if (layer->IsVisible())
                    mVisibleBeforeSolo.push_back(layer->GetId());
            }
        if (Layer* layer = layers->GetLayerAt(index.row())) {
            layer->SetVisible(!layer->IsVisible());
            mpLayersModel->setData(index, QVariant(layer->IsVisible()), Qt::EditRole);
            event->accept();
        }
        return;
    }
    if (column == 3 && layers) {
        mLockedAtPress.clear();
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            if (Layer* layer = layers->GetLayerAt(p))
                mLockedAtPress.push_back(layer->IsLocked());
        if (Layer* layer = layers->GetLayerAt(index.row())) {
            mpLayersModel->setData(index, QVariant(!layer->IsLocked()), Qt::EditRole);
            event->accept();
        }
        emit SelectionChanged();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

// Alt-click on the solo layer restores the snapshot; on any other layer it shows only that layer.
// With A and C visible, Alt-click B shows only B and remembers {A,C}, Alt-click C shows only C,
// and Alt-click C again shows A and C.
void LayersView::ToggleSolo(int row)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    Layer* target = layers->GetLayerAt(row);
    if (!target)
        return;
    const int id = target->GetId();
    auto hideAll = [layers] {
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            if (Layer* layer = layers->GetLayerAt(p))
                layer->SetVisible(false);
    };
    if (mSoloActive && mSoloLayerId == id) {
        mSoloActive = false;
        mSoloLayerId = -1;
        hideAll();
        for (int visibleId : mVisibleBeforeSolo)
            if (Layer* layer = layers->GetLayerById(visibleId))
                layer->SetVisible(true);
        return;
    }
    // The snapshot is taken again only when no other layer was the last solo, so switching the
    // solo keeps the state from before the first solo.
    if (!(mSoloLayerId >= 0 && mSoloLayerId != id)) {
        mVisibleBeforeSolo.clear();
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            if (Layer* layer = layers->GetLayerAt(p))
                if (layer->IsVisible())
                    mVisibleBeforeSolo.push_back(layer->GetId());
    }
    hideAll();
    mSoloActive = true;
    mSoloLayerId = id;
    target->SetVisible(true);
}

// The cell under the cursor, in the pressed column only, gets the opposite of the pressed row's
// state at press, and only if it had that same state at press. Pressing a visible row hides it,
// and dragging then hides rows that were visible while leaving hidden ones. Passing over a row
// again sets the same value.
void LayersView::DragPaint(QMouseEvent* event, int column, std::vector<bool> const& atPress)
{
    const QModelIndex pressed = indexAt(mPressPos);
    const QModelIndex under = indexAt(QPoint(int(std::lround(event->localPos().x())),
                                             int(std::lround(event->localPos().y()))));
    if (!under.isValid() || under.column() != column)
        return;
    if (column == 0)
        mSoloActive = false;
    const int p = pressed.row();
    const int q = under.row();
    if (p >= 0 && p < int(atPress.size()) && q >= 0 && q < int(atPress.size()) && atPress[p] == atPress[q])
        mpLayersModel->setData(under, QVariant(!atPress[p]), Qt::EditRole);
}

void LayersView::mouseMoveEvent(QMouseEvent* event)
{
    if (!mpLayersModel)
        return;
    const QModelIndex pressed = indexAt(mPressPos);
    // Moves after a press in the eye or lock column only paint; they never reach the base class,
    // so the selection does not follow them.
    if (pressed.isValid() && pressed.column() == 0) {
        DragPaint(event, 0, mVisibleAtPress);
        return;
    }
    if (pressed.isValid() && pressed.column() == 3) {
        DragPaint(event, 3, mLockedAtPress);
        return;
    }
    QAbstractItemView::mouseMoveEvent(event);
}

// The drag image shows the selected cells visible in the viewport, painted as selected at 30%
// opacity relative to their bounding box, and has no pixmap when none is visible. Eye and lock
// presses never start a drag.
void LayersView::startDrag(Qt::DropActions supportedActions)
{
    if (!mpLayersModel)
        return;
    const QModelIndex pressed = indexAt(mPressPos);
    if (pressed.isValid() && (pressed.column() == 0 || pressed.column() == 3))
        return;
    const QModelIndexList indexes = selectionModel()->selection().indexes();
    if (indexes.isEmpty())
        return;
    // Kept so that a drop on the starting row does nothing; mDropRow stays -1 until dragMoveEvent
    // sets it.
    mDragStartRow = indexes.first().row();
    mDropRow = -1;
    auto* drag = new QDrag(this);
    drag->setMimeData(mpLayersModel->mimeData(indexes));
    const QRect viewportRect(QPoint(0, 0), viewport()->size());
    QRect bounds;
    std::vector<std::pair<QRect, QModelIndex>> cells;
    for (QModelIndex const& index : indexes) {
        const QRect r = visualRect(index);
        if (r.intersects(viewportRect)) {
            cells.push_back({r, index});
            bounds |= r;
        }
    }
    bounds &= viewportRect;
    QPixmap pixmap;
    if (!cells.empty()) {
        pixmap = QPixmap(bounds.size());
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setOpacity(0.3);
        QStyleOptionViewItem option = viewOptions();
        option.state |= QStyle::State_Selected;
        for (auto const& cell : cells) {
            option.rect = cell.first.translated(-bounds.topLeft());
            itemDelegate(cell.second)->paint(&painter, option, cell.second);
        }
    }
    drag->setPixmap(pixmap);
    drag->setHotSpot(mPressPos - bounds.topLeft() - QPoint(horizontalOffset(), verticalOffset()));
    drag->exec(supportedActions, Qt::MoveAction);
}

void LayersView::dragEnterEvent(QDragEnterEvent* event)
{
    QTableView::dragEnterEvent(event);
}

// Maps a viewport y to the row a drop goes in front of: the upper half of row r gives r and the
// lower half gives r + 1. With row 2 spanning y 60 to 89 (half 15), y 70 gives 2 because 85 is
// still in row 2, and y 80 gives 3. Empty space inside the viewport below the rows gives rowCount;
// anywhere else gives -1.
int LayersView::DropRowAt(int y) const
{
    if (!mpLayersModel)
        return -1;
    const int r = rowAt(y);
    if (r >= 0) {
        const int h = rowHeight(r) / 2;
        if (rowAt(y + h) == r)
            return r;
        if (rowAt(y - h) == r)
            return r + 1;
        return -1;
    }
    if (y >= 0 && y <= viewport()->height() - 1)
        return mpLayersModel->rowCount();
    return -1;
}

void LayersView::dragMoveEvent(QDragMoveEvent* event)
{
    QTableView::dragMoveEvent(event);
    mDropRow = DropRowAt(int(std::lround(event->posF().y())));
    event->accept();
}

void LayersView::dropEvent(QDropEvent* event)
{
    if (!mpLayersModel)
        return;
    QTableView::dropEvent(event);
    // Moves all selected rows in front of mDropRow as one undo step; a drop with no valid row, or
    // on the starting row, moves nothing.
    if (mDropRow >= 0 && mDropRow != mDragStartRow)
        mpLayersModel->MoveRow(GetSelectedRows(), mDropRow, true);
}

// During a drag, draws a 2-pixel grey line across all columns at the top of the drop row, or under
// the last row when the drop goes to the end.
void LayersView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (state() != QAbstractItemView::DraggingState || !mpLayersModel)
        return;
    const int rows = mpLayersModel->rowCount();
    if (mDropRow < 0 || mDropRow > rows)
        return;
    int y;
    if (mDropRow == rows)
        y = rows > 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : 0;
    else
        y = rowViewportPosition(mDropRow);
    int width = 0;
    for (int c = 0; c < mpLayersModel->columnCount(); ++c)
        width += columnWidth(c) - (showGrid() ? 1 : 0);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(180, 180, 180), 2));
    const int x = columnViewportPosition(0);
    painter.drawLine(x, y, x + width, y);
}

void LayersView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // A new size can make the rows fit or overflow, so the scroll bar is checked again.
    UpdateScrollBars();
}
