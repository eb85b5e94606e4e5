#pragma once

#include <QItemSelectionModel>

// The layers view's selection: whole rows without the eye column, and an empty request never
// clears what is selected.
class LayersSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
public:
    explicit LayersSelectionModel(QAbstractItemModel* model);

    using QItemSelectionModel::select;
    void select(QItemSelection const& selection, QItemSelectionModel::SelectionFlags command) override;

private:
    QAbstractItemModel* mpModel;
};
