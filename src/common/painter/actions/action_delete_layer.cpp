#include "common/painter/actions/action_delete_layer.h"

#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"

ActionDeleteLayer::ActionDeleteLayer(std::vector<int> const& positions, PainterQtInterface* painter,
                                     LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_DELETE_LAYER)
    , mpPainter(painter)
    , mpLayerManager(painter->GetLayerManager())
    , mpLayersModel(layersModel)
{
    for (int position : positions) {
        Layer* layer = mpLayerManager->GetLayerAt(position);
        if (!layer)
            continue;
        mPositions.push_back(position);
        mLayers.push_back(layer);
        mLayerIds.push_back(layer->GetId());
    }
}

ActionDeleteLayer::~ActionDeleteLayer()
{
    // Set from the start, but the layers are the action's only once they have left the manager:
    // an action dropped before that (new actions blocked) must not free layers in use.
    if (mHoldsLayers)
        delete_layers_out_of_manager(mpLayerManager, mLayers, mLayerIds);
}

void ActionDeleteLayer::Undo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mHoldsLayers = false;
    for (size_t i = 0; i < mLayers.size(); ++i)
        mpLayersModel->CopyLayerToLayersModel(mLayers[i], mPositions[i]);
}

void ActionDeleteLayer::Redo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mHoldsLayers = true;
    for (size_t i = mPositions.size(); i-- > 0;)
        mpLayersModel->RemoveLayerAtPos(mPositions[i]);
}
