/*
 * Shows gradient presets as an icon grid that can be reordered by internal drag, and reports a
 * completed click as SelectionChanged. A press remembers the left-button position, and a release
 * over the same row emits that row, so a drag that ends elsewhere selects nothing. The view owns
 * the no-focus-rect style it installs and passes its icon size to the model, whose data draws
 * previews at that size. On resize, the vertical scroll bar is switched off when the last item
 * fits.
 */
#include "halvane/qt/colors/gradients_view.h"

#include "common/qt/app/style_no_focus_rect.h"
#include "halvane/qt/colors/gradients_model.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>

GradientsView::GradientsView(QWidget* parent)
    : QListView(parent)
{
    setDragEnabled(true);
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
    // The style wraps the application's style; the view owns it, and the destructor deletes it.
    mpStyle = new StyleNoFocusRect(QApplication::style());
    setStyle(mpStyle);
    setIconSize(QSize(40, 14));
}

GradientsView::~GradientsView()
{
    // The style is detached before deletion, so the widget never points at a freed style.
    setStyle(nullptr);
    delete mpStyle;
}

void GradientsView::SetGradientsModel(GradientsModel* model)
{
    setModel(model);
    mpGradientsModel = model;
    // The model draws at mIconSize, so it takes the view's size now; a later setIconSize reaches
    // it only if that value is copied again.
    if (model)
        model->mIconSize = iconSize();
}

QPixmap GradientsView::GradientPixmap(QModelIndex const& index) const
{
    if (!mpGradientsModel)
        return QPixmap();
    QIcon const icon = mpGradientsModel->data(index, Qt::DecorationRole).value<QIcon>();
    return icon.pixmap(mpGradientsModel->mIconSize, QIcon::Normal, QIcon::Off);
}

int GradientsView::SelectedRow() const
{
    QModelIndexList const selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void GradientsView::mousePressEvent(QMouseEvent* event)
{
    QAbstractItemView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        mPressPos = event->pos();
}

void GradientsView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Both positions must hit the same row; pressing on one preset and releasing on another emits
    // nothing.
    QModelIndex const pressed = indexAt(mPressPos);
    QModelIndex const released = indexAt(event->pos());
    if (pressed.isValid() && released.isValid() && pressed.row() == released.row() && pressed.row() >= 0)
        emit SelectionChanged(pressed.row());
}

void GradientsView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    if (model()) {
        // With no rows the index is invalid and its rect empty, which is why fits also checks
        // rowCount.
        QRect const last = rectForIndex(model()->index(model()->rowCount() - 1, 0));
        bool const fits = model()->rowCount() > 0 && QRect(0, 0, width(), height()).contains(last);
        setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    } else {
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // Layout is redone after the policy change, since showing or hiding the bar changes the width
    // that items flow into.
    doItemsLayout();
}
