/*
 * Shows palette swatches in an icon-mode list and turns mouse gestures into its own signals and
 * colour drags. A left press records its position and makes the swatch current. A release on the
 * same swatch emits SelectionChanged, while moving past the drag distance starts a colour drag of
 * the selected swatch. Drops take only colours from other sources and add them through the
 * ColorsModel. Colours and swatch size come from the ColorsModel when one is set, else from the
 * plain model's ColorRole data and the view's own size.
 */
#include "common/qt/colors/colors_view.h"

#include "common/qt/colors/color_drag.h"
#include "common/qt/colors/colors_model.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProxyStyle>

namespace
{
// The view's style without the focus rectangle.
class StyleNoFocusRect : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    // Only the focus frame is skipped; every other primitive is drawn by the wrapped style.
    void drawPrimitive(PrimitiveElement element, QStyleOption const* option, QPainter* painter,
                       QWidget const* widget) const override
    {
        if (element == PE_FrameFocusRect)
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};
} // namespace

ColorsView::ColorsView(QWidget* parent)
    : QListView(parent)
{
    setDragEnabled(true);
    setDragDropOverwriteMode(false);
    // Internal-move mode is kept, but the drag and drop handlers below replace its behaviour: own
    // drags are refused and drops only add colours.
    setDragDropMode(QAbstractItemView::InternalMove);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setViewMode(QListView::IconMode);
    setSpacing(0);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Over the application's style, which the proxy then does not own.
    mpStyle = new StyleNoFocusRect();
    setStyle(mpStyle);
}

ColorsView::~ColorsView()
{
    // The proxy is detached before it is deleted so the widget never keeps a pointer to a
    // destroyed style.
    setStyle(nullptr);
    delete mpStyle;
}

void ColorsView::SetColorsModel(ColorsModel* model)
{
    setModel(model);
    // Kept as the typed model for ColorAt, SwatchSize and dropEvent; a model set only through
    // setModel leaves this null.
    mpColorsModel = model;
}

QColor ColorsView::ColorAt(int row) const
{
    if (mpColorsModel) {
        // Out-of-range rows give an invalid colour instead of reaching EntryAt.
        if (row < 0 || row >= mpColorsModel->rowCount())
            return QColor();
        return mpColorsModel->EntryAt(row).mColor;
    }
    if (!model())
        return QColor();
    // An out-of-range row yields an invalid index with empty data, so the result is an invalid
    // QColor.
    return model()->index(row, 0).data(ColorRole).value<QColor>();
}

int ColorsView::SwatchSize() const
{
    return mpColorsModel ? mpColorsModel->SwatchSize() : mSwatchSize;
}

int ColorsView::SelectedRow() const
{
    if (!selectionModel())
        return -1;
    QModelIndexList const selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ColorsView::mousePressEvent(QMouseEvent* event)
{
    // The base handler is not called, so the current index is set only here and only by left
    // presses.
    if (event->button() != Qt::LeftButton)
        return;
    mPressPos = event->pos();
    QModelIndex const index = indexAt(mPressPos);
    if (index.isValid()) {
        emit pressed(index);
        setCurrentIndex(index);
    }
}

void ColorsView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Press and release must hit the same row, so a drag that ends on another swatch is not
    // reported as a click.
    QModelIndex const pressed = indexAt(mPressPos);
    QModelIndex const released = indexAt(event->pos());
    if (pressed.isValid() && released.isValid() && pressed.row() == released.row() && pressed.row() >= 0)
        emit SelectionChanged(pressed.row());
}

void ColorsView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Until the pointer has moved the platform drag distance, measured as Manhattan length, the
    // move still counts as part of a click; the base handler is never called, so QListView's own
    // drag never starts.
    if ((event->pos() - mPressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    int const row = SelectedRow();
    if (row == -1)
        return;
    start_color_drag(this, ColorAt(row));
}

void ColorsView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    if (model()) {
        // The scroll bar is offered only when the last swatch's rectangle does not fit inside the
        // widget; an empty model counts as not fitting.
        QRect const last = rectForIndex(model()->index(model()->rowCount() - 1, 0));
        bool const fits = model()->rowCount() > 0 && QRect(0, 0, width(), height()).contains(last);
        setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    // Lays the items out again for the new size, as the Adjust resize mode flows them.
    doItemsLayout();
}

void ColorsView::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags started by this view are refused, so swatches cannot be reordered or duplicated by
    // dropping them back.
    if (event->mimeData()->hasColor() && color_drag_source(event) != this)
        event->acceptProposedAction();
    else
        event->ignore();
}

// The item view's own move handling would refuse colours from other widgets in internal-move mode.
void ColorsView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasColor() && color_drag_source(event) != this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ColorsView::dropEvent(QDropEvent* event)
{
    // Without a ColorsModel there is nowhere to add the colour, so the drop is refused.
    if (!event->mimeData()->hasColor() || color_drag_source(event) == this || !mpColorsModel) {
        event->ignore();
        return;
    }
    int const row = mpColorsModel->AddColor(dropped_color(event->mimeData()));
    // The added colour becomes current, which also emits CurrentIndexChanged.
    setCurrentIndex(mpColorsModel->index(row, 0));
    event->acceptProposedAction();
}

void ColorsView::currentChanged(QModelIndex const& current, QModelIndex const& previous)
{
    QListView::currentChanged(current, previous);
    emit CurrentIndexChanged(current);
}
