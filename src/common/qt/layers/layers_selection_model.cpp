/*
 * Widens each requested range to whole rows from column 1 to the last column, leaving column 0
 * out. A NoUpdate command or an empty selection changes nothing, so it never clears the rows
 * already selected.
 */
#include "common/qt/layers/layers_selection_model.h"

LayersSelectionModel::LayersSelectionModel(QAbstractItemModel* model)
    : QItemSelectionModel(model)
    , mpModel(model)
{}

void LayersSelectionModel::select(QItemSelection const& selection, QItemSelectionModel::SelectionFlags command)
{
    if (command == QItemSelectionModel::NoUpdate || selection.isEmpty())
        return;
    QItemSelection rows;
    const int last = mpModel->columnCount() - 1;
    for (QItemSelectionRange const& range : selection)
        rows.append(QItemSelectionRange(mpModel->index(range.top(), 1), mpModel->index(range.bottom(), last)));
    QItemSelectionModel::select(rows, command);
}
