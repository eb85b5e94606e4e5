#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/base/coord2d.h"

#include <vector>

class Editor;
class EditorPath;
class LayerEditable;
class LayerManager;
class PainterQtInterface;
struct EditorPathPoint;

// The actions on editable (vector) layers; the painter recognises them by this class.
//
// The painter thread undoes and redoes them while the GUI thread draws and edits the same path, so
// both run with the GUI thread held paused. Each finds its layer again by id: a layer that is gone
// or no longer editable is left alone.
class ActionVector : public Action
{
public:
    using Action::Action;

    void Undo() final;
    void Redo() final;
    void OnApplied() const override {}

    // A record of one point or handle that moved: before minus after, and its index.
    struct Move
    {
        float dx;
        float dy;
        int index;
    };
    // The points whose position differs (a NaN counts as equal), in index order.
    static std::vector<Move> PointMoves(std::vector<EditorPathPoint> const& before,
                                        std::vector<EditorPathPoint> const& now);
    static std::vector<Move> HandleMoves(std::vector<Coord2d<float>> const& before,
                                         std::vector<Coord2d<float>> const& now);

protected:
    virtual void UndoVector() = 0;
    virtual void RedoVector() = 0;

    // The editable layer with the id, or null.
    static LayerEditable* FindLayer(LayerManager* layers, int layerId);
    static LayerEditable* FindLayer(PainterQtInterface* painter, int layerId);

    // Brings the layer, the editor and the painter up to date after the path changed: the spline,
    // the handle editors (when boxes), the editor's mode, the strand brush and the layer's pixels.
    static void Refresh(PainterQtInterface* painter, Editor* editor, LayerEditable* layer, int layerId, bool spline,
                        bool boxes);

    // The painter held while the path changes; null holds nothing.
    PainterQtInterface* mpPauser = nullptr;
};
