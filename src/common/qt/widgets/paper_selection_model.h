#pragma once

#include <QItemSelectionModel>

// Keeps one paper selected: an empty selection (a click on empty space, a clear request) is refused.
class PaperSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
public:
    explicit PaperSelectionModel(QAbstractItemModel* model);

    using QItemSelectionModel::select;
    void select(QItemSelection const& selection, QItemSelectionModel::SelectionFlags command) override;
};
