/*
 * Takes duplicated layers out of the artwork on Undo and puts the same objects back on Redo, both
 * through KeptLayers with the GUI paused for the call.
 */
#include "common/painter/actions/action_duplicate_layer.h"

#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"

ActionDuplicateLayer::ActionDuplicateLayer(std::vector<int> const& positions, PainterQtInterface* painter,
                                           LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_DUPLICATE_LAYER)
    , mpPainter(painter)
    , mpLayerManager(painter->GetLayerManager())
    , mpLayersModel(layersModel)
    , mCopies(mpLayerManager, positions)
{}

ActionDuplicateLayer::~ActionDuplicateLayer()
{
    // Only while undone are the copies outside the layer manager and the action's to free.
    if (mUndone)
        mCopies.DeleteThoseOutOf(mpLayerManager);
}

void ActionDuplicateLayer::Undo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = true;
    mCopies.TakeOutAll(mpLayersModel);
}

void ActionDuplicateLayer::Redo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mUndone = false;
    mCopies.InsertAll(mpLayersModel);
}
