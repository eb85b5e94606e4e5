/*
 * Runs each vector action's undo and redo while a scoped guard holds the GUI thread paused, and
 * gives subclasses shared helpers. The helpers list the points or handles that moved, look a layer
 * up again by id, and refresh the spline, box editors, editor mode, brush and repaint after the
 * path changed. The guard resumes the GUI thread when it leaves scope, also when UndoVector or
 * RedoVector throws.
 */
#include "common/painter/actions/action_vector.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"
#include "common/painter/tools/tool.h"
#include "common/painter/tools/tool_manager.h"

namespace
{
// The GUI thread sits blocked for the lifetime of this guard (a no-op in the GUI thread itself).
class GuiPaused
{
public:
    explicit GuiPaused(PainterQtInterface* painter)
        : mpPainter(painter)
    {
        if (mpPainter)
            mpPainter->GuiPause();
    }
    ~GuiPaused()
    {
        if (mpPainter)
            mpPainter->GuiResume();
    }
    GuiPaused(GuiPaused const&) = delete;
    GuiPaused& operator=(GuiPaused const&) = delete;

private:
    PainterQtInterface* mpPainter;
};

bool same(float a, float b)
{
    // NaNs compare unequal to everything; here they count as no move.
    return a == b || (a != a) || (b != b);
}
} // namespace

void ActionVector::Undo()
{
    GuiPaused paused(mpPauser);
    UndoVector();
}

void ActionVector::Redo()
{
    GuiPaused paused(mpPauser);
    RedoVector();
}

std::vector<ActionVector::Move> ActionVector::PointMoves(std::vector<EditorPathPoint> const& before,
                                                         std::vector<EditorPathPoint> const& now)
{
    std::vector<Move> moves;
    // Only indices present in both lists are compared, so extra points at the end of the longer
    // list give no move. For example, before (1, 2) and now (4, 2) at index 0 give dx -3, dy 0,
    // index 0.
    for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
        if (!same(before[i].x, now[i].x) || !same(before[i].y, now[i].y))
            moves.push_back({before[i].x - now[i].x, before[i].y - now[i].y, int(i)});
    }
    return moves;
}

std::vector<ActionVector::Move> ActionVector::HandleMoves(std::vector<Coord2d<float>> const& before,
                                                          std::vector<Coord2d<float>> const& now)
{
    std::vector<Move> moves;
    for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
        if (!same(before[i].x, now[i].x) || !same(before[i].y, now[i].y))
            moves.push_back({before[i].x - now[i].x, before[i].y - now[i].y, int(i)});
    }
    return moves;
}

LayerEditable* ActionVector::FindLayer(LayerManager* layers, int layerId)
{
    if (!layers)
        return nullptr;
    // The cast gives null when the id names a layer of another kind, as well as when no layer is
    // found.
    return dynamic_cast<LayerEditable*>(layers->GetLayerById(layerId));
}

LayerEditable* ActionVector::FindLayer(PainterQtInterface* painter, int layerId)
{
    return painter ? FindLayer(painter->GetLayerManager(), layerId) : nullptr;
}

void ActionVector::Refresh(PainterQtInterface* painter, Editor* editor, LayerEditable* layer, int layerId,
                           bool spline, bool boxes)
{
    // The layer must not be null: its path is used without a check.
    EditorPath* path = layer->GetPath();
    if (spline)
        EditorPath::BuildSpline(11, path->mPoints, &path->mSpline, 0);
    if (boxes) {
        if (layer->GetPathBoxEditor()->mpObject)
            layer->GetPathBoxEditor()->UpdateFromObject();
        if (layer->GetStrandsBoxEditor()->mpObject)
            layer->GetStrandsBoxEditor()->UpdateFromObject();
    }
    if (editor && editor->GetMode() == 1)
        editor->SetMode(0);
    if (!painter)
        return;
    if (ToolManager* tools = painter->GetToolManager())
        tools->SetCurrentTool(ToolId::STRAND_BRUSH);
    // The brush takes the path's paint parameters between the two SetStateOn calls; an empty path
    // leaves the brush as it was.
    painter->SetStateOn(false);
    if (!path->mPoints.empty())
        path->mPaintParams.ApplyToBrush(painter);
    painter->SetStateOn(true);
    // The finished hint is lowered only for the repaint of this layer's stroke and raised again
    // once the call returns.
    painter->SetRepaintFinishedHint(false);
    painter->RepaintEditorVelkStroke(false, path, layerId);
    painter->SetRepaintFinishedHint(true);
}
