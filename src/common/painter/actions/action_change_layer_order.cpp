/*
 * Moves a set of layer-stack rows in front of a destination row, and back again, and after each
 * way selects the moved layers. Rows are sorted and made unique on construction. Redo moves them
 * in one call, while Undo replays the per-row moves from make_undo_index_moves one by one.
 */
#include "common/painter/actions/action_change_layer_order.h"

#include "common/painter/actions/undo_targets.h"
#include "common/painter/base/geometry.h"
#include "common/painter/layers/layer_manager.h"

ActionChangeLayerOrder::ActionChangeLayerOrder(std::vector<int> const& rows, int destination,
                                               LayerManager* layerManager, LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_CHANGE_LAYER_ORDER)
    , mpLayerManager(layerManager)
    , mpLayersModel(layersModel)
    , mRows(sorted_unique(rows))
    , mDestination(destination)
{}

ActionChangeLayerOrder::~ActionChangeLayerOrder() = default;

void ActionChangeLayerOrder::Redo()
{
    // Ids are read before the move because the rows shift. The moved layers are then found by id
    // to select them at their new positions.
    std::vector<int> ids;
    for (int row : mRows)
        ids.push_back(mpLayerManager->GetLayerIdAt(row));
    mpLayersModel->MoveRow(mRows, mDestination, false);
    std::vector<int> positions;
    for (int id : ids)
        positions.push_back(mpLayerManager->GetLayerPosition(id));
    if (!positions.empty())
        mpLayerManager->Select(positions);
}

void ActionChangeLayerOrder::Undo()
{
    for (IndexMove const& move : make_undo_index_moves(mRows, mDestination)) {
        // A move onto its own row is skipped.
        if (move.first == move.second)
            continue;
        mpLayersModel->MoveRow({move.second}, move.first, false);
    }
    // After the undo moves, the layers are back at their original rows, so mRows selects them
    // directly.
    if (!mRows.empty())
        mpLayerManager->Select(mRows);
}
