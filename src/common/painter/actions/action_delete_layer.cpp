#include "common/painter/actions/action_delete_layer.h"

#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"

ActionDeleteLayer::ActionDeleteLayer(std::vector<int> const& positions, PainterQtInterface* painter,
                                     LayerStackUndoTarget* layersModel)
    : Action(ActionType::ACTION_DELETE_LAYER)
    , mpPainter(painter)
    , mpLayerManager(painter->GetLayerManager())
    , mpLayersModel(layersModel)
    , mLayers(mpLayerManager, positions)
{}

ActionDeleteLayer::~ActionDeleteLayer()
{
    // Set from the start, but the layers are the action's only once they have left the manager:
    // an action dropped before that (new actions blocked) must not free layers in use.
    if (mHoldsLayers)
        mLayers.DeleteThoseOutOf(mpLayerManager);
}

void ActionDeleteLayer::Undo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mHoldsLayers = false;
    mLayers.InsertAll(mpLayersModel);
}

void ActionDeleteLayer::Redo()
{
    GUI_PauseResume_ScopedGuard pause(mpPainter);
    mHoldsLayers = true;
    mLayers.TakeOutAll(mpLayersModel);
}
