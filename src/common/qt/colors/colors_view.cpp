#include "common/qt/colors/colors_view.h"

ColorsView::ColorsView(QWidget* parent)
    : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setViewMode(QListView::IconMode);
    setSpacing(0);
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QColor ColorsView::ColorAt(int row) const
{
    if (!model())
        return QColor();
    return model()->index(row, 0).data(ColorRole).value<QColor>();
}
