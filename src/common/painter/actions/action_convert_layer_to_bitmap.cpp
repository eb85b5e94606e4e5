#include "common/painter/actions/action_convert_layer_to_bitmap.h"

#include "common/painter/actions/actions.h"
#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"
#include "common/painter/layers/layer_manager.h"

ActionConvertLayerToBitmap::ActionConvertLayerToBitmap(std::vector<int> const& positions,
                                                       LayerManager* layerManager,
                                                       LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_CONVERT_LAYER_TO_BITMAP)
    , mpLayerManager(layerManager)
    , mpLayersModel(layersModel)
{
    for (int position : positions) {
        Layer* layer = mpLayerManager->GetLayerAt(position);
        if (!layer)
            continue;
        mPositions.push_back(position);
        mEditable.push_back(layer);
        mEditableIds.push_back(layer->GetId());
    }
    mConverted.assign(mPositions.size(), nullptr);
    mConvertedIds.assign(mPositions.size(), -1);
}

ActionConvertLayerToBitmap::~ActionConvertLayerToBitmap()
{
    if (mUndone)
        delete_layers_out_of_manager(mpLayerManager, mConverted, mConvertedIds);
    else
        delete_layers_out_of_manager(mpLayerManager, mEditable, mEditableIds);
}

void ActionConvertLayerToBitmap::Undo()
{
    Actions* actions = mpLayersModel->GetActions();
    if (actions)
        actions->CreateNewActions(false);
    for (size_t i = 0; i < mPositions.size(); ++i) {
        Layer* converted = mpLayerManager->GetLayerAt(mPositions[i]);
        mConverted[i] = converted;
        mConvertedIds[i] = converted ? converted->GetId() : -1;
        mpLayersModel->RemoveLayerAtPos(mPositions[i]);
        mpLayersModel->CopyLayerToLayersModel(mEditable[i], mPositions[i]);
        mpLayerManager->SetCurrentLayerByPosition(mPositions[i], true);
    }
    mUndone = true;
    if (actions)
        actions->CreateNewActions(true);
}

void ActionConvertLayerToBitmap::Redo()
{
    Actions* actions = mpLayersModel->GetActions();
    if (actions)
        actions->CreateNewActions(false);
    for (size_t i = 0; i < mPositions.size(); ++i) {
        // The bitmap layer of the first conversion goes back, so later actions that keep it
        // still find the object they know.
        if (mConverted[i]) {
            mpLayersModel->RemoveLayerAtPos(mPositions[i]);
            mpLayersModel->CopyLayerToLayersModel(mConverted[i], mPositions[i]);
        } else {
            mpLayersModel->ConvertLayersToBitmapLayers(mPositions[i]);
        }
        mpLayerManager->SetCurrentLayerByPosition(mPositions[i], true);
    }
    mUndone = false;
    if (actions)
        actions->CreateNewActions(true);
}
