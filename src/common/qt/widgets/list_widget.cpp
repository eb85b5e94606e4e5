/*
 * Lays out a QListWidget whose items all share one grid cell. UpdateSizeForDpi rescales each
 * item's size hint to the effective DPI and takes the largest of these, and of each item's styled
 * content, as the cell. It then pins the widget's width to that cell. resizeEvent then shows the
 * vertical scroll bar only while the last item's rectangle lies outside the widget.
 */
#include "common/qt/widgets/list_widget.h"

#include "common/painter/base/float_to_int.h"
#include "common/qt/app/dpi_manager.h"

#include <cmath>

ListWidget::ListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set after the policies above; while it is false, resizeEvent leaves the scroll bar policy
    // alone.
    mFitVerticalScrollBar = true;
    connect(this, SIGNAL(itemSelectionChanged()), this, SLOT(OnItemSelectionChanged()));
}

void ListWidget::OnItemSelectionChanged()
{
    update();
}

void ListWidget::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    if (!mFitVerticalScrollBar)
        return;
    // The last item's rectangle is checked against the widget's own rectangle; doItemsLayout then
    // lays the items out again for the viewport width the new policy leaves.
    QRect const last = rectForIndex(model()->index(count() - 1, 0));
    setVerticalScrollBarPolicy(rect().contains(last) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    doItemsLayout();
}

QSize ListWidget::ItemContentSize(QListWidgetItem* item) const
{
    QStyleOptionViewItem option = viewOptions();
    option.text = item->text();
    option.features |= QStyleOptionViewItem::HasDisplay;
    if (!item->icon().isNull()) {
        option.icon = item->icon();
        option.features |= QStyleOptionViewItem::HasDecoration;
    }
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
}

void ListWidget::UpdateSizeForDpi(int itemDpi)
{
    // f is one over the DPI the hints were made for, with 0 or less counting as 96. For example, a
    // 32 px hint made at 96 DPI, with an effective DPI of 144, becomes round(144 / 96 * 32) = 48.
    // A side of 0 or less stays 0, and any positive side is at least 1.
    float const f = 1.0f / float(itemDpi > 0 ? itemDpi : 96);
    float const dpi = float(DpiManager::Instance().GetEffectiveDpi());
    auto scale = [&](int c) {
        if (c <= 0)
            return 0;
        int const r = truncate_to_int(std::round(dpi * f * float(c)));
        return r < 1 ? 1 : r;
    };
    QSize cell(-1, -1);
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        QSize const hint = it->sizeHint();
        // A hint with a negative side is treated as unset, so the item's current visual size is
        // used instead.
        QSize const size = hint.width() >= 0 && hint.height() >= 0
                               ? QSize(scale(hint.width()), scale(hint.height()))
                               : visualRect(indexFromItem(it)).size();
        cell = cell.expandedTo(size).expandedTo(ItemContentSize(it));
    }
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(cell);
    setGridSize(cell);
    // The frame is the width outside the contents rectangle; equal minimum and maximum fix the
    // widget at one cell plus frame.
    int const frame = width() - contentsRect().width();
    setMaximumWidth(cell.width() + frame);
    setMinimumWidth(cell.width() + frame);
}
