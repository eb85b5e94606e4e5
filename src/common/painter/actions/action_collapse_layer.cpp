/*
 * Undoes and redoes a merge of layers by moving the very same layers between the stack and this
 * action, pausing the painter's GUI meanwhile. Which layers the action holds depends on mUndone:
 * after Undo it holds the merged layer, otherwise the sources. The destructor deletes only the
 * layers the action holds.
 */
#include "common/painter/actions/action_collapse_layer.h"

#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"

ActionCollapseLayer::ActionCollapseLayer(std::vector<int> const& positions, int target,
                                         PainterQtInterface* painter, LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_COLLAPSE_LAYER)
    , mpPainter(painter)
    , mpLayerManager(painter->GetLayerManager())
    , mpLayersModel(layersModel)
    , mSources(mpLayerManager, positions)
    , mpMerged(mpLayerManager->GetLayerAt(target))
    , mMergedId(mpMerged ? mpMerged->GetId() : -1)
    , mTarget(target)
{}

ActionCollapseLayer::~ActionCollapseLayer()
{
    if (mUndone)
        delete_layer_out_of_manager(mpLayerManager, mpMerged, mMergedId);
    else
        mSources.DeleteThoseOutOf(mpLayerManager);
}

void ActionCollapseLayer::Undo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = true;
    // Sources go back before the merged layer is removed at target. The first source then becomes
    // the current layer.
    mSources.InsertAll(mpLayersModel);
    mpLayersModel->RemoveLayerAtPos(mTarget);
    if (!mSources.IsEmpty())
        mpLayerManager->SetCurrentLayerById(mSources.GetId(0), true);
}

void ActionCollapseLayer::Redo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = false;
    // The merged layer is put back at target before the sources are taken out, matching the
    // positions the constructor was given.
    mpLayersModel->CopyLayerToLayersModel(mpMerged, mTarget);
    mSources.TakeOutAll(mpLayersModel);
}
