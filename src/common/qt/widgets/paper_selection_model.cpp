/*
 * Ignores select calls made with NoUpdate or an empty selection, leaving the current one; all
 * other calls reach QItemSelectionModel.
 */
#include "common/qt/widgets/paper_selection_model.h"

PaperSelectionModel::PaperSelectionModel(QAbstractItemModel* model)
    : QItemSelectionModel(model)
{}

void PaperSelectionModel::select(QItemSelection const& selection, QItemSelectionModel::SelectionFlags command)
{
    if (command == QItemSelectionModel::NoUpdate || selection.isEmpty())
        return;
    QItemSelectionModel::select(selection, command);
}
