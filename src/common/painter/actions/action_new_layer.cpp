/*
 * Takes an added layer out on Undo and puts the same object back on Redo. The position and pointer
 * are read at construction, so the layer must be in the manager then. The destructor frees it only
 * after Undo.
 */
#include "common/painter/actions/action_new_layer.h"

#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"
#include "common/painter/layers/layer_manager.h"

ActionNewLayer::ActionNewLayer(int layerId, LayerManager* layerManager, LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_NEW_LAYER)
    , mpLayerManager(layerManager)
    , mPosition(layerManager->GetLayerPosition(layerId))
    , mpLayer(layerManager->GetLayerById(layerId))
    , mpLayersModel(layersModel)
    , mLayerId(layerId)
{}

ActionNewLayer::~ActionNewLayer()
{
    if (mUndone)
        delete_layer_out_of_manager(mpLayerManager, mpLayer, mLayerId);
}

void ActionNewLayer::Undo()
{
    mpLayersModel->RemoveLayerAtPos(mPosition);
    mUndone = true;
}

void ActionNewLayer::Redo()
{
    mpLayersModel->CopyLayerToLayersModel(mpLayer, mPosition);
    mUndone = false;
}
