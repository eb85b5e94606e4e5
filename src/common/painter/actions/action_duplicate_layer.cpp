#include "common/painter/actions/action_duplicate_layer.h"

#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"

ActionDuplicateLayer::ActionDuplicateLayer(std::vector<int> const& positions, PainterQtInterface* painter,
                                           LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_DUPLICATE_LAYER)
    , mpPainter(painter)
    , mpLayerManager(painter->GetLayerManager())
    , mpLayersModel(layersModel)
{
    for (int position : positions) {
        Layer* layer = mpLayerManager->GetLayerAt(position);
        if (!layer)
            continue;
        mPositions.push_back(position);
        mCopies.push_back(layer);
        mCopyIds.push_back(layer->GetId());
    }
}

ActionDuplicateLayer::~ActionDuplicateLayer()
{
    if (mUndone)
        delete_layers_out_of_manager(mpLayerManager, mCopies, mCopyIds);
}

void ActionDuplicateLayer::Undo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = true;
    for (size_t i = mPositions.size(); i-- > 0;)
        mpLayersModel->RemoveLayerAtPos(mPositions[i]);
}

void ActionDuplicateLayer::Redo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = false;
    for (size_t i = 0; i < mCopies.size(); ++i)
        mpLayersModel->CopyLayerToLayersModel(mCopies[i], mPositions[i]);
}
