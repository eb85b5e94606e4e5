/*
 * Swaps editable layers for bitmap layers at fixed positions and back. The constructor keeps the
 * editable layers through KeptLayers and sizes two parallel slots, bitmap layer and its id, one
 * per kept layer. Undo fills those slots with whatever stands at each position before it puts the
 * kept editable layer there. Redo reuses a filled slot and converts afresh only when the slot is
 * null. mUndone tells the destructor which of the two sets is outside the layer manager and must
 * be freed.
 */
#include "common/painter/actions/action_convert_layer_to_bitmap.h"

#include "common/painter/actions/actions.h"
#include "common/painter/layers/layer_manager.h"

ActionConvertLayerToBitmap::ActionConvertLayerToBitmap(std::vector<int> const& positions,
                                                       LayerManager* layerManager,
                                                       LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_CONVERT_LAYER_TO_BITMAP)
    , mpLayerManager(layerManager)
    , mpLayersModel(layersModel)
    , mEditable(layerManager, positions)
    , mConverted(mEditable.Count(), nullptr)
    , mConvertedIds(mEditable.Count(), -1)
{}

ActionConvertLayerToBitmap::~ActionConvertLayerToBitmap()
{
    // After an undo the bitmap layers are the ones outside the manager; otherwise the editable
    // ones are.
    if (mUndone) {
        for (size_t i = 0; i < mConverted.size(); ++i)
            delete_layer_out_of_manager(mpLayerManager, mConverted[i], mConvertedIds[i]);
    } else {
        mEditable.DeleteThoseOutOf(mpLayerManager);
    }
}

void ActionConvertLayerToBitmap::Undo()
{
    // Recording of new actions is off while the stack is edited, so the removals and copies below
    // add no steps of their own; it is turned back on at the end.
    Actions* actions = mpLayersModel->GetActions();
    if (actions)
        actions->CreateNewActions(false);
    for (size_t i = 0; i < mEditable.Count(); ++i) {
        const int position = mEditable.GetPosition(i);
        Layer* converted = mpLayerManager->GetLayerAt(position);
        mConverted[i] = converted;
        // Read before RemoveLayerAtPos, since afterwards the position holds another layer; -1
        // marks an empty slot.
        mConvertedIds[i] = converted ? converted->GetId() : -1;
        mpLayersModel->RemoveLayerAtPos(position);
        mpLayersModel->CopyLayerToLayersModel(mEditable.GetLayer(i), position);
        mpLayerManager->SetCurrentLayerByPosition(position, true);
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
    for (size_t i = 0; i < mEditable.Count(); ++i) {
        const int position = mEditable.GetPosition(i);
        // The bitmap layer of the first conversion goes back, so later actions that keep it
        // still find the object they know.
        if (mConverted[i]) {
            mpLayersModel->RemoveLayerAtPos(position);
            mpLayersModel->CopyLayerToLayersModel(mConverted[i], position);
        } else {
            mpLayersModel->ConvertLayersToBitmapLayers(position);
        }
        mpLayerManager->SetCurrentLayerByPosition(position, true);
    }
    mUndone = false;
    if (actions)
        actions->CreateNewActions(true);
}
