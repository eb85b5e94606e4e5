#include "common/painter/actions/action_collapse_layer.h"

#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"

ActionCollapseLayer::ActionCollapseLayer(std::vector<int> const& positions, int target,
                                         PainterQtInterface* painter, LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_COLLAPSE_LAYER)
    , mpPainter(painter)
    , mpLayerManager(painter->GetLayerManager())
    , mpLayersModel(layersModel)
    , mpMerged(mpLayerManager->GetLayerAt(target))
    , mMergedId(mpMerged ? mpMerged->GetId() : -1)
    , mTarget(target)
{
    for (int position : positions) {
        Layer* layer = mpLayerManager->GetLayerAt(position);
        if (!layer)
            continue;
        mPositions.push_back(position);
        mSources.push_back(layer);
        mSourceIds.push_back(layer->GetId());
    }
}

ActionCollapseLayer::~ActionCollapseLayer()
{
    if (mUndone)
        delete_layers_out_of_manager(mpLayerManager, {mpMerged}, {mMergedId});
    else
        delete_layers_out_of_manager(mpLayerManager, mSources, mSourceIds);
}

void ActionCollapseLayer::Undo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = true;
    for (size_t i = 0; i < mSources.size(); ++i)
        mpLayersModel->CopyLayerToLayersModel(mSources[i], mPositions[i]);
    mpLayersModel->RemoveLayerAtPos(mTarget);
    if (!mSources.empty())
        mpLayerManager->SetCurrentLayerById(mSourceIds.front(), true);
}

void ActionCollapseLayer::Redo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = false;
    mpLayersModel->CopyLayerToLayersModel(mpMerged, mTarget);
    for (size_t i = mPositions.size(); i-- > 0;)
        mpLayersModel->RemoveLayerAtPos(mPositions[i]);
}
