/*
 * Edits the stroke path of the current editable layer from pointer and key events. A press opens a
 * pending undo action, a move drags points or box handles, and a release closes the action and
 * pushes it through the painter's action stack. Picking and dragging work in canvas units through
 * the viewport's view-to-canvas mapper, while curve hit tests and drawing work in view pixels
 * through its inverse. Falloff weights made at the start of a drag are tied to one path and its
 * point count, and WeightsStillValid drops them when either changes. The atomic mode is read once
 * per handler to choose the behaviour, and Control held switches modes 2 and 3 to 4 until it is
 * released.
 */
#include "common/painter/tools/editor.h"

#include "common/painter/actions/action_add_point.h"
#include "common/painter/actions/action_change_point_type.h"
#include "common/painter/actions/action_manipulate_bounding_box.h"
#include "common/painter/actions/action_move_points.h"
#include "common/painter/actions/action_remove_point.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameters.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/tool.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/viewport.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cfloat>
#include <cmath>

namespace
{
// Squared distance from a to (x, y). No square root is taken because the result is only compared
// with other squared distances and with a squared radius.
float squared_distance(Coord2d<float> const& a, float x, float y)
{
    const float dx = a.x - x;
    const float dy = a.y - y;
    return dx * dx + dy * dy;
}

// True Euclidean distance, computed in double and narrowed to float. IsOnCurve needs real lengths
// because it adds and subtracts them.
float length(Coord2d<float> const& a, Coord2d<float> const& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return float(std::sqrt(double(dx * dx + dy * dy)));
}

// Solid pen with the given RGBA colour, width, cap and join. Draw uses alpha 255 at width 1 for
// lines and alpha 85 at width 2 for their halos.
QPen pen(int r, int g, int b, int a, int width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(QBrush(QColor(r, g, b, a)), width, Qt::SolidLine, cap, join);
}
} // namespace

// Keeps the four collaborators as plain pointers. Pointer, PointerStep and IsOnCurve read mpMouse
// without a check, so it has to be non-null whenever they run.
Editor::Editor(PainterQtInterface* painter, Mouse* mouse, LayerManager* layers, Viewport* viewport)
    : mpPainter(painter)
    , mpMouse(mouse)
    , mpLayerManager(layers)
    , mpViewport(viewport)
{}

Editor::~Editor() = default;

void Editor::SetEditedPath(EditorPath* path, BoundingBoxEditor* pathBox, BoundingBoxEditor* strandsBox)
{
    mpPath = path;
    mpPathBoxEditor = pathBox;
    mpStrandsBoxEditor = strandsBox;
    // Cleared before anything else, so the selection, drag point and weights of the previous path
    // never apply to the new one. A null path still leaves the editor fully cleared.
    DropWeights();
    if (!path)
        return;
    // The path box edits the path itself, and the strands box edits the path's first-frame string
    // set.
    if (pathBox)
        pathBox->mpObject = path;
    if (strandsBox)
        strandsBox->mpObject = path->mpFirstFrameString.get();
    // Only for a path with points: each box that has no handles yet is given an inverted extent,
    // with the minimum at FLT_MAX and the maximum at -FLT_MAX.
    if (!path->mPoints.empty()) {
        for (BoundingBoxEditor* box : {pathBox, strandsBox}) {
            if (box && box->mHandles.empty())
                box->SetBoundingBox(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        }
    }
}

void Editor::SetEditedLayer(LayerEditable* layer)
{
    // A null layer clears the edited path and both box editors.
    if (layer)
        SetEditedPath(layer->GetPath(), layer->GetPathBoxEditor(), layer->GetStrandsBoxEditor());
    else
        SetEditedPath(nullptr, nullptr, nullptr);
}

// ---- geometry ----------------------------------------------------------------------------------

Coord2d<float> Editor::Pointer() const
{
    // Without a viewport, a default-constructed mapper is used in place of the view transform.
    const AffineTransformMapper m = mpViewport ? mpViewport->GetViewportToCanvas() : AffineTransformMapper();
    return m.Map(mpMouse->mX, mpMouse->mY);
}

Coord2d<float> Editor::PointerStep() const
{
    // The step is taken through the view's inverse, so a turned or mirrored view drags the point
    // along with the pointer.
    const AffineTransformMapper m = mpViewport ? mpViewport->GetViewportToCanvas() : AffineTransformMapper();
    // Mapping both ends and then subtracting cancels the view's offset, so only its rotation and
    // scale shape the step. For example, at zoom 2 a 10-pixel mouse move gives a 5-unit canvas
    // step.
    const Coord2d<float> now = m.Map(mpMouse->mX, mpMouse->mY);
    const Coord2d<float> before = m.Map(mpMouse->mPrevX, mpMouse->mPrevY);
    return Coord2d<float>(now.x - before.x, now.y - before.y);
}

Coord2d<float> Editor::ToScreen(Coord2d<float> const& p) const
{
    // Without a viewport, a default-constructed mapper is used, the same as in Pointer.
    const AffineTransformMapper m = mpViewport ? mpViewport->GetCanvasToViewport() : AffineTransformMapper();
    return m.Map(p);
}

float Editor::Zoom() const
{
    // The absolute value keeps a mirrored view positive, and a zero scale falls back to 1.
    const float zoom = mpViewport ? std::fabs(mpViewport->GetTransform().mScaleX) : 1.0f;
    return zoom > 0.0f ? zoom : 1.0f;
}

LayerEditable* Editor::CurrentEditable() const
{
    // The cast yields null when the current layer is not editable, and MousePress then skips all
    // point and box editing.
    return mpLayerManager ? dynamic_cast<LayerEditable*>(mpLayerManager->GetCurrentLayer()) : nullptr;
}

int Editor::CurrentLayerId() const
{
    // Returns -1 when there is no layer manager.
    return mpLayerManager ? mpLayerManager->GetCurrentLayerId() : -1;
}

void Editor::AddToStack(std::unique_ptr<Action> action)
{
    // When there is no painter or no action stack, the action is not stored and is destroyed on
    // return.
    Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
    if (actions)
        actions->AddAction(std::move(action));
}

// ---- picking -----------------------------------------------------------------------------------

int Editor::FindNearestPoint(int radius, unsigned char minSnap)
{
    // Returns the index of the closest point whose squared canvas distance from the pointer is
    // below radius squared, or -1. With minSnap 1 only snap points are considered; with 0 every
    // point is.
    if (!mpPath)
        return -1;
    const Coord2d<float> p = Pointer();
    float best = FLT_MAX;
    int index = -1;
    for (size_t i = 0; i < mpPath->mPoints.size(); ++i) {
        EditorPathPoint const& q = mpPath->mPoints[i];
        if ((q.isSnap ? 1 : 0) < int(minSnap))
            continue;
        const float dx = p.x - q.x;
        const float dy = p.y - q.y;
        const float d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            index = int(i);
        }
    }
    // The test is strict, so radius 12 accepts squared distances below 144 only. When nothing
    // qualifies, best stays FLT_MAX and the result is -1.
    return float(radius * radius) > best ? index : -1;
}

int Editor::FindNearestSplineSample(int radius)
{
    if (!mpPath)
        return -1;
    const Coord2d<float> p = Pointer();
    float best = FLT_MAX;
    int index = -1;
    // Same search as FindNearestPoint, run over the sampled spline instead of the control points.
    for (size_t i = 0; i < mpPath->mSpline.size(); ++i) {
        const float d = squared_distance(mpPath->mSpline[i], p.x, p.y);
        if (d < best) {
            best = d;
            index = int(i);
        }
    }
    return float(radius * radius) > best ? index : -1;
}

bool Editor::IsOnCurve(int s)
{
    // The sample needs a neighbour on each side. The first sample, the last sample and a -1 from a
    // missed search all give false.
    if (!mpPath || s <= 0 || size_t(s) + 1 >= mpPath->mSpline.size())
        return false;
    // Taken to view pixels, because the mouse coordinates compared against them are view
    // positions.
    const Coord2d<float> a = ToScreen(mpPath->mSpline[size_t(s) - 1]);
    const Coord2d<float> b = ToScreen(mpPath->mSpline[size_t(s) + 1]);
    const Coord2d<float> m(mpMouse->mX, mpMouse->mY);
    // The sum |ma| + |mb| − |ab| is zero when m lies on segment ab and grows as m moves off it.
    // With a=(0,0), b=(10,0) and m=(5,1), it gives 10.198 − 10 = 0.198, which is a hit; at m=(5,2)
    // it gives 0.770, which is a miss.
    return length(m, a) + length(m, b) - length(a, b) < 0.4f;
}

bool Editor::IsAnythingHit()
{
    // A hit is any of these: a spline sample within 10 canvas units, a hovered point, a non-empty
    // selection, or an active handle on either box.
    if (FindNearestSplineSample(10) >= 0 || mHoveredPoint >= 0 || !mSelection.empty())
        return true;
    return (mpPathBoxEditor && mpPathBoxEditor->mActiveHandle >= 0) ||
           (mpStrandsBoxEditor && mpStrandsBoxEditor->mActiveHandle >= 0);
}

int Editor::GetCursor()
{
    // The mode is read once, so every branch sees the same value even if the painter thread
    // changes it.
    const int mode = mMode.load();
    switch (mode) {
    case 0: {
        ToolManager* tools = mpPainter ? mpPainter->GetToolManager() : nullptr;
        // In mode 0, the eraser tool gets cursor 0 and every other tool gets 2.
        return tools && tools->GetCurrentToolId() == ToolId::ERASER ? 0 : 2;
    }
    case 1:
        return 2;
    case 2:
    case 3:
        // Also updates mHoveredPoint as a side effect. ApplyPointSelection later reads it.
        mHoveredPoint = FindNearestPoint(12, 0);
        if (mHoveredPoint >= 0)
            return mpPath->mPoints[size_t(mHoveredPoint)].isSnap ? 11 : 10;
        return mode == 2 ? 5 : 6;
    case 4: {
        if (FindNearestPoint(12, 0) >= 0)
            return 20;
        // Samples are searched within 100 canvas units, and IsOnCurve then requires the pointer to
        // lie on the local segment. A -1 from the search yields false.
        return IsOnCurve(FindNearestSplineSample(100)) ? 19 : 7;
    }
    case 5:
        return mpPathBoxEditor ? mpPathBoxEditor->GetCursor() : 2;
    case 6:
        return mpStrandsBoxEditor ? mpStrandsBoxEditor->GetCursor() : 2;
    default:
        return 2;
    }
}

// ---- weights -----------------------------------------------------------------------------------

void Editor::NoteWeightsMade()
{
    // Records which path and point count the current weights and selection belong to.
    mpWeightsPath = mpPath;
    mWeightsPointCount = mpPath ? mpPath->mPoints.size() : 0;
}

bool Editor::WeightsStillValid()
{
    // A null path, a different path or a changed point count clears the whole gesture state
    // through DropWeights.
    if (!mpPath || mpWeightsPath != mpPath || mWeightsPointCount != mpPath->mPoints.size()) {
        DropWeights();
        return false;
    }
    return true;
}

void Editor::DropWeights()
{
    // Clears the selection, the points in the radius, the saved snap flags, the drag point and the
    // anchor along with the weights. The whole gesture is discarded.
    mDragWeights.clear();
    mSelectionWeights.clear();
    mSelectionWeightsReady = false;
    mSelection.clear();
    mPointsInRadius.clear();
    mSavedSnapFlags.clear();
    mDragPoint = -1;
    mSelectionAnchor = -1;
    mpWeightsPath = nullptr;
    mWeightsPointCount = 0;
}

// ---- pointer -----------------------------------------------------------------------------------

void Editor::MousePress()
{
    const int mode = mMode.load();
    LayerEditable* layer = CurrentEditable();
    // Point and box editing need both an editable current layer and a path. The strand-brush
    // overlay toggle below runs either way.
    if (layer && mpPath) {
        switch (mode) {
        case 3:
            // Picks the points within 25 canvas units and turns them into snap points. This makes
            // the selection non-empty, so the mode-2 hit test that follows succeeds.
            PickPointsInRadius();
            // fall through
        case 2:
            if (IsAnythingHit()) {
                // The before-state is captured at press. The release either records it with the
                // after-state or throws it away.
                mpPendingMove = std::make_unique<ActionMovePoints>(mpPath, this, layer->GetId());
                mpPendingMove->SaveStateBefore();
            }
            break;
        case 5:
        case 6: {
            BoundingBoxEditor* box = mode == 5 ? mpPathBoxEditor : mpStrandsBoxEditor;
            if (box && box->mActiveHandle >= 0) {
                mpPendingBox = std::make_unique<ActionManipulateBoundingBox>(this, mpViewport, layer, layer->GetId());
                // 0 selects the path box and 1 the strands box. MouseRelease passes the same value
                // to SaveStateAfter.
                mpPendingBox->SaveStateBefore(mode == 5 ? 0 : 1);
            }
            break;
        }
        case 4:
            // Mode 4 acts at the press itself; move and release do nothing in this mode.
            AddOrRemovePoint();
            break;
        default:
            break;
        }
    }
    if (mode == 0)
        return;
    ToolManager* tools = mpPainter ? mpPainter->GetToolManager() : nullptr;
    // With the strand brush, a press shows a hidden overlay, and a press that hits nothing hides a
    // shown one.
    if (tools && tools->GetCurrentToolId() == ToolId::STRAND_BRUSH) {
        if (mOverlayHidden)
            mOverlayHidden = false;
        else if (!IsAnythingHit())
            mOverlayHidden = true;
    }
}

void Editor::MouseMove()
{
    // Modes 0, 1 and 4 ignore movement.
    switch (mMode.load()) {
    case 2:
        DragPoint();
        break;
    case 3:
        DragSelection();
        break;
    case 5:
        if (mpPathBoxEditor)
            mpPathBoxEditor->MouseMove(12);
        break;
    case 6:
        if (mpStrandsBoxEditor)
            mpStrandsBoxEditor->MouseMove(12);
        break;
    default:
        break;
    }
}

void Editor::MouseRelease()
{
    const int mode = mMode.load();
    // A release at exactly the press position counts as a click.
    const bool samePlace = mpMouse->mPressX == mpMouse->mReleaseX && mpMouse->mPressY == mpMouse->mReleaseY;
    // Stores the after-state and pushes the move. Moving out of mpPendingMove leaves it empty, so
    // a second call does nothing.
    auto finishMove = [this] {
        if (!mpPendingMove)
            return;
        mpPendingMove->SaveStateAfter();
        AddToStack(std::move(mpPendingMove));
    };
    switch (mode) {
    case 2:
        if (samePlace) {
            // A click records only the snap toggle's own action, and the unused move action is
            // discarded.
            TogglePointUnderPointer();
            mpPendingMove.reset();
        } else {
            finishMove();
        }
        break;
    case 3:
        // Snap flags are restored, and the hovered point possibly toggled, before the move is kept
        // or dropped.
        ApplyPointSelection();
        if (samePlace)
            mpPendingMove.reset();
        else
            finishMove();
        break;
    case 5:
    case 6: {
        BoundingBoxEditor* box = mode == 5 ? mpPathBoxEditor : mpStrandsBoxEditor;
        // Nothing is recorded unless the press created a pending box action.
        if (box && box->mActiveHandle >= 0 && mpPendingBox) {
            mpPendingBox->SaveStateAfter(mode == 5 ? 0 : 1);
            AddToStack(std::move(mpPendingBox));
        }
        break;
    }
    default:
        break;
    }
}

void Editor::PickPointsInRadius()
{
    mPointsInRadius.clear();
    mSavedSnapFlags.clear();
    const Coord2d<float> p = Pointer();
    // The points are collected within 25 canvas units of the pointer.
    EditorPath::FindPointsInRadius(25, p.x, p.y, 0, mpPath->mPoints, &mPointsInRadius);
    for (int i : mPointsInRadius) {
        // Each saved flag is stored in the same order as mPointsInRadius, and each picked point is
        // then forced to type 1.
        mSavedSnapFlags.push_back(mpPath->mPoints[size_t(i)].isSnap);
        mpPath->SetPointType(i, 1);
    }
    // The selection starts equal to the picked points, so mSavedSnapFlags[i] belongs to
    // mSelection[i]. An anchor appended later has no saved flag.
    mSelection = mPointsInRadius;
    // Ties the selection to this path and point count, even though no weights exist yet.
    NoteWeightsMade();
}

void Editor::ApplyPointSelection()
{
    if (mpPath) {
        const size_t n = mpPath->mPoints.size();
        // Restores each picked point's original snap type. The loop is bounded by both vectors,
        // and indices at or past the current point count are skipped.
        for (size_t i = 0; i < mSavedSnapFlags.size() && i < mSelection.size(); ++i) {
            if (size_t(mSelection[i]) < n)
                mpPath->SetPointType(mSelection[i], mSavedSnapFlags[i] ? 1 : 0);
        }
        bool hovered = false;
        for (int i : mSelection)
            hovered = hovered || i == mHoveredPoint;
        // When the selection held the hovered point, the point nearest the pointer is toggled,
        // which records its own undo action.
        if (!mSelection.empty() && hovered)
            TogglePointUnderPointer();
    }
    mSelection.clear();
    mPointsInRadius.clear();
    mSavedSnapFlags.clear();
    mSelectionWeights.clear();
    mSelectionWeightsReady = false;
}

void Editor::TogglePointType(int index)
{
    // The first and last points are never toggled, and -1 from a missed search is rejected along
    // with them.
    if (!mpPath || index <= 0 || index >= int(mpPath->mPoints.size()) - 1)
        return;
    // The change is applied first, and then the action that describes it is recorded.
    mpPath->SetPointType(index, mpPath->mPoints[size_t(index)].isSnap ? 0 : 1);
    AddToStack(std::make_unique<ActionChangePointType>(this, mpPath, index, CurrentLayerId()));
}

void Editor::TogglePointUnderPointer()
{
    TogglePointType(FindNearestPoint(12, 0));
}

void Editor::AddOrRemovePoint()
{
    // Only called from MousePress, which has already checked that mpPath is set.
    const int n = int(mpPath->mPoints.size());
    const int hit = FindNearestPoint(12, 0);
    mHoveredPoint = hit;
    const int s = FindNearestSplineSample(100);
    // Removal needs at least three points, so the path keeps two. The action is created before
    // RemovePoint so it can copy the point and its index while they still exist.
    if (hit >= 0 && n >= 3) {
        AddToStack(std::make_unique<ActionRemovePoint>(this, mpPath, mpPath->mPoints[size_t(hit)], hit,
                                                       CurrentLayerId()));
        mpPath->RemovePoint(hit);
        return;
    }
    if (!IsOnCurve(s))
        return;
    // Every 10 spline samples are treated as one segment between control points k−1 and k. For
    // example, sample 25 gives k=3, and the new point goes between points 2 and 3.
    const int k = s / 10 + 1;
    // A sample that maps outside the existing segments adds nothing.
    if (k < 1 || k >= n)
        return;
    const Coord2d<float> p = Pointer();
    EditorPathPoint point;
    point.x = p.x;
    point.y = p.y;
    // The pressure of the two points it goes between.
    point.pressure = (mpPath->mPoints[size_t(k - 1)].pressure + mpPath->mPoints[size_t(k)].pressure) * 0.5f;
    point.angle = 0.0f;
    point.cornerAngle = 0.0f;
    // The inserted point is always a snap point.
    point.isSnap = true;
    point.isHelper = false;
    point.mbut = 1;
    point.type = 1;
    mHoveredPoint = 999;
    // Recorded before the insert, the same order used for removal.
    AddToStack(std::make_unique<ActionAddPoint>(this, mpPath, CurrentLayerId(), point, k));
    mpPath->InsertPoint(k, point);
}

void Editor::DragPoint()
{
    if (!mpPath)
        return;
    // While the button is not 1, each move re-picks the drag point and recomputes its falloff
    // weights. Once button 1 is down, both stay fixed for the drag.
    if (mpMouse->mButton != 1) {
        mDragPoint = FindNearestPoint(12, 0);
        mpPath->ComputeDragWeights(mDragPoint, &mDragWeights, Zoom());
        NoteWeightsMade();
        return;
    }
    // Nothing moves without a picked point, an actual movement and weights that still match the
    // path.
    if (mDragPoint < 0 || !mpMouse->mMoved || !WeightsStillValid())
        return;
    // A dragged non-snap point becomes a snap point, and that change is recorded as its own
    // action.
    if (!mpPath->mPoints[size_t(mDragPoint)].isSnap)
        TogglePointType(mDragPoint);
    const Coord2d<float> d = PointerStep();
    mpPath->MovePointWithFalloff(mDragWeights, d.x, d.y, mDragPoint);
    // The strand set and the pointer record start at point 0 and follow it as far as it moved.
    for (auto const& w : mDragWeights) {
        if (w.first != 0)
            continue;
        if (mDragPoint == 0) {
            mpPath->MoveStrandsAndMouse(d.x, d.y);
        } else {
            // When point 0 is moved only by falloff, the strands follow a cosine-shaped step. The
            // step is scaled by point 0's weight relative to the first entry's weight, and a zero
            // first weight gives a ratio of 0.
            const float d1 = mDragWeights.front().second;
            const Coord2d<float> m = EditorPath::FalloffCosine(d.x, d.y, d1 != 0.0f ? w.second / d1 : 0.0f);
            mpPath->MoveStrandsAndMouse(m.x, m.y);
        }
        break;
    }
}

void Editor::DragSelection()
{
    if (!mpPath)
        return;
    // The weights are built only once per gesture. Until then, each move may still change the
    // selection.
    if (!mSelectionWeightsReady) {
        if (mpMouse->mButton == 1) {
            // When the button is held and the pointer moves, the anchor is added to the selection,
            // but only if it is not already there.
            if (mSelectionAnchor >= 0 && mpMouse->mMoved && size_t(mSelectionAnchor) < mpPath->mPoints.size()) {
                bool present = false;
                for (int i : mSelection)
                    present = present || i == mSelectionAnchor;
                if (!present)
                    mSelection.push_back(mSelectionAnchor);
            }
        } else {
            // Hovering keeps the anchor on the point nearest the pointer.
            mSelectionAnchor = FindNearestPoint(12, 0);
        }
        if (mSelection.empty())
            return;
        mSelectionWeights.clear();
        // One weight list is built per selected point, in selection order, so mSelectionWeights[i]
        // belongs to mSelection[i].
        for (int i : mSelection) {
            Weights w;
            mpPath->ComputeDragWeights(i, &w, Zoom());
            mSelectionWeights.push_back(w);
        }
        mSelectionWeightsReady = true;
        NoteWeightsMade();
    }
    if (mSelection.empty() || !WeightsStillValid())
        return;
    const Coord2d<float> d = PointerStep();
    bool first = false;
    for (size_t i = 0; i < mSelection.size() && i < mSelectionWeights.size(); ++i) {
        mpPath->MovePointWithFalloff(mSelectionWeights[i], d.x, d.y, mSelection[i]);
        first = first || mSelection[i] == 0;
    }
    // When point 0 is among those selected, the strands and the pointer record move by the full
    // step.
    if (first)
        mpPath->MoveStrandsAndMouse(d.x, d.y);
    // Rebuilds the spline from the moved points, so the overlay and the curve hit tests see the
    // new shape.
    EditorPath::BuildSpline(11, mpPath->mPoints, &mpPath->mSpline, 0);
}

void Editor::NudgeBox(float dx, float dy)
{
    const int mode = mMode.load();
    // Only modes 5 and 6 have a box to move.
    BoundingBoxEditor* box = mode == 5 ? mpPathBoxEditor : mode == 6 ? mpStrandsBoxEditor : nullptr;
    if (!box)
        return;
    box->Translate(dx, dy);
    if (mpPainter)
        mpPainter->RepaintEditorVelkStroke(false, mpPath, CurrentLayerId());
}

bool Editor::KeyPress(int key, int modifiers)
{
    const int mode = mMode.load();
    if (key == Qt::Key_Control) {
        // Control only takes effect with a path in mode 2 or 3. In that case it commits the
        // selection, restoring the picked points' snap types, before switching to mode 4.
        if (!mpPath || (mode != 2 && mode != 3))
            return false;
        mModeBeforeControl = mode;
        mControlSwitched = true;
        ApplyPointSelection();
        mMode = 4;
        mHoveredPoint = -1;
        return true;
    }
    if (mode != 5 && mode != 6)
        return false;
    // Any of Shift, Control or Alt makes the step 10 instead of 1.
    const float step = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ? 10.0f : 1.0f;
    switch (key) {
    case Qt::Key_Left: NudgeBox(-step, 0.0f); return true;
    case Qt::Key_Right: NudgeBox(step, 0.0f); return true;
    case Qt::Key_Up: NudgeBox(0.0f, -step); return true;
    case Qt::Key_Down: NudgeBox(0.0f, step); return true;
    default: return false;
    }
}

bool Editor::KeyRelease(int key, bool autoRepeat)
{
    // Auto-repeated releases are ignored, and so is a release whose press did not switch the mode.
    if (key != Qt::Key_Control || autoRepeat || !mControlSwitched)
        return false;
    mControlSwitched = false;
    mMode = mModeBeforeControl;
    return true;
}

// ---- overlay -----------------------------------------------------------------------------------

void Editor::Draw(QPainter* p)
{
    if (!mpPath)
        return;
    // The painter state is saved here and restored at the end, so the pens and antialiasing do not
    // leak to later drawing.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const QPen greyLine = pen(128, 128, 128, 255, 1, Qt::RoundCap, Qt::RoundJoin);
    const QPen greyHalo = pen(128, 128, 128, 85, 2, Qt::RoundCap, Qt::RoundJoin);
    const QPen greyBoxLine = pen(128, 128, 128, 255, 1, Qt::SquareCap, Qt::MiterJoin);
    const QPen greyBoxHalo = pen(128, 128, 128, 85, 2, Qt::SquareCap, Qt::MiterJoin);
    const QPen yellow = pen(200, 200, 0, 255, 1, Qt::SquareCap, Qt::MiterJoin);
    const QPen yellowHalo = pen(200, 200, 0, 85, 2, Qt::SquareCap, Qt::MiterJoin);
    const QPen red = pen(200, 0, 0, 255, 1, Qt::RoundCap, Qt::RoundJoin);
    const QPen redHalo = pen(200, 0, 0, 85, 2, Qt::RoundCap, Qt::RoundJoin);

    // The spline is built once in view pixels and is drawn in every mode except 6.
    QPainterPath line;
    for (size_t i = 0; i < mpPath->mSpline.size(); ++i) {
        const Coord2d<float> s = ToScreen(mpPath->mSpline[i]);
        if (i == 0)
            line.moveTo(s.x, s.y);
        else
            line.lineTo(s.x, s.y);
    }
    const int mode = mMode.load();
    if (mode == 3) {
        // A 50-pixel circle centred on the mouse in view pixels, with its corner rounded to whole
        // pixels.
        const QRectF circle(std::round(mpMouse->mX - 25.0f), std::round(mpMouse->mY - 25.0f), 50.0, 50.0);
        p->setPen(greyLine);
        p->drawEllipse(circle);
        p->setPen(greyHalo);
        p->drawEllipse(circle);
    }
    // Nothing but the mode-3 circle is drawn when the path has fewer than two points or the
    // overlay is hidden.
    if (mpPath->mPoints.size() >= 2 && !mOverlayHidden) {
        if (mode == 6) {
            BrushVelk* brush = mpPainter ? mpPainter->GetBrushVelk() : nullptr;
            // The line is drawn through the smaller of the brush's part count and the string set's
            // count, and the loop further caps it at StringVec::SLOTS. Without a brush, nothing is
            // drawn.
            const int n = brush ? std::min(brush->mStrings.mParameters.GetInt(StringsParameterIds::PART_NUM)->GetValue(),
                                           mpPath->mpFirstFrameString->count)
                                : 0;
            if (n >= 2) {
                QPainterPath strands;
                StringVec const& sv = *mpPath->mpFirstFrameString;
                for (int i = 0; i < n && i < StringVec::SLOTS; ++i) {
                    const Coord2d<float> s = ToScreen(Coord2d<float>(sv.x[i], sv.y[i]));
                    if (i == 0)
                        strands.moveTo(s.x, s.y);
                    else
                        strands.lineTo(s.x, s.y);
                }
                // Each line is drawn twice: a thin opaque stroke, then a wider translucent halo
                // over it.
                p->strokePath(strands, red);
                p->strokePath(strands, redHalo);
            }
            if (mpStrandsBoxEditor) {
                p->setPen(greyBoxLine);
                mpStrandsBoxEditor->DrawOutline(p);
                p->setPen(greyBoxHalo);
                mpStrandsBoxEditor->DrawOutline(p);
                p->setPen(yellow);
                mpStrandsBoxEditor->DrawRotationHandle(p, 50);
                mpStrandsBoxEditor->DrawHandles(p);
            }
        } else if (mode == 5) {
            p->strokePath(line, greyLine);
            p->strokePath(line, greyHalo);
            if (mpPathBoxEditor) {
                p->setPen(greyBoxLine);
                mpPathBoxEditor->DrawOutline(p);
                p->setPen(greyBoxHalo);
                mpPathBoxEditor->DrawOutline(p);
                p->setPen(yellow);
                mpPathBoxEditor->DrawHandles(p);
                mpPathBoxEditor->DrawRotationHandle(p, 50);
                p->setPen(yellowHalo);
                mpPathBoxEditor->DrawRotationHandle(p, 50);
            }
        } else {
            p->strokePath(line, greyLine);
            p->strokePath(line, greyHalo);
            // 8-pixel marks, using the delete variants in mode 4.
            DrawPointMarks(p, 8, mode == 4);
        }
    }
    p->restore();
}

void Editor::DrawPointMarks(QPainter* p, int size, bool deleteVariant)
{
    // Loaded once: the marks are drawn on every repaint.
    static const QPixmap key(":/cursors/snap_key.png");
    static const QPixmap noKey(":/cursors/snap_nokey.png");
    static const QPixmap keyDelete(":/cursors/snap_key_delete.png");
    static const QPixmap noKeyDelete(":/cursors/snap_nokey_delete.png");
    for (EditorPathPoint const& q : mpPath->mPoints) {
        const Coord2d<float> s = ToScreen(Coord2d<float>(q.x, q.y));
        // Snap points get the key image, and the others get the no-key image.
        QPixmap const& pixmap = q.isSnap ? (deleteVariant ? keyDelete : key) : (deleteVariant ? noKeyDelete : noKey);
        // A square of the given size centred on the point, with its corner truncated to int and
        // shifted by one pixel.
        const QRect target(int(s.x - float(size) * 0.5f) + 1, int(s.y - float(size) * 0.5f) + 1, size, size);
        p->drawPixmap(target, pixmap, pixmap.rect());
    }
}
