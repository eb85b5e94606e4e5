#pragma once

#include "common/painter/actions/action.h"

#include <vector>

class LayerManager;
#include "common/painter/actions/undo_targets.h"

// Rows of the layer stack moved together in front of a destination row.
class ActionChangeLayerOrder : public Action
{
public:
    // rows as moved (ascending, each once; kept so whatever the list); destination counted in the
    // order before the move.
    ActionChangeLayerOrder(std::vector<int> const& rows, int destination, LayerManager* layerManager,
                           LayerStackUndoTarget* layersModel);
    ~ActionChangeLayerOrder() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }

private:
    LayerManager* mpLayerManager;
    LayerStackUndoTarget* mpLayersModel;
    std::vector<int> mRows;
    int mDestination;
};
