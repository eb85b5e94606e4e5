// The field editor's pointer handlers: click and band selection, dragging one part of a field,
// handing a group to the handle editor, click cycling through overlapping parts, and the crop.
#include "halvane/lightfield/editor/kestra_field_editor.h"

#include "common/painter/animation/animation.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"

#include <QGuiApplication>
#include <QRect>
#include <algorithm>
#include <cmath>

using Ids = KestraFieldsParameterIds;

namespace
{

// Reads the keyboard state from Qt at the moment of the call, not from the Mouse event, so a press
// and its release may see different answers.
bool shift_held()
{
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

// Reads the animation's atomic auto-keyframe flag; each handler asks again, so a change mid-drag
// takes effect on the next move.
bool auto_keyframe()
{
    return Animation::Instance()->mAutoKeyframe.load();
}

} // namespace

// Each press stores the pointer and clears mInteracting, which later handlers set when an
// interactive render must be finished on release. The order of the checks sets the mode: crop
// first, then an active handle of the frame, then a field hit to drag; anything else starts a
// band.
void KestraFieldEditor::MousePress(Mouse const& mouse)
{
    mPointer = mouse;
    mInteracting = false;
    // With editing switched off, a press only flips edit mode, and MouseMove and MouseRelease then
    // return at once.
    if (!mEditingEnabled) {
        SetEditMode(!mEditMode);
        return;
    }
    // Only the left button records it; MouseRelease reads it to decide whether a plain click on
    // empty space leaves edit mode.
    if (mouse.mButton == 1)
        mHadSelectionOnPress = IsSelectionEditable();
    // Started before any branch so that MouseRelease, which always calls FinishFieldsAction while
    // editing is enabled, closes a matching action.
    StartFieldsAction();
    // Crop is checked before edit mode because the crop band also grows while edit mode is off.
    if (mMode == Mode::CROP) {
        StartCropRect(mouse);
        return;
    }
    if (!mEditMode)
        return;
    // A grabbed handle of the frame wins over any field under the pointer.
    if (mpBoundingBoxEditor && mpBoundingBoxEditor->mActiveHandle >= 0) {
        mMode = Mode::BOUNDING_BOX;
        return;
    }
    bool const selected = SelectOnPress(mouse);
    // With shift held, the press has already toggled one field and still starts a band, which then
    // inverts the fields it covers. A snap type past MASS also falls back to a band.
    if (!selected || !mpKestraFields || mSnapType > SnapType::MASS || shift_held()) {
        mMode = Mode::IDLE;
        StartSelectionRect(mouse);
        UpdateBoundingBoxEditor(&mouse);
        return;
    }
    mMode = Mode::DRAG_FIELD;
    DeleteBoundingBoxEditor();
    // On this branch SelectFieldAt ran without shift and left exactly one selected position.
    KestraField* field = FieldAt(*mSelectedFields.begin());
    Coord2d<float> const p = PointerInFieldUnits(mouse);
    Coord2d<float> const pos = FieldPos(field);
    // Keeps the pointer's offset from the field centre so a centre drag does not jump; for
    // example, a pointer at (105, 52) on a field at (100, 50) gives (5, 2).
    mGrabOffset = Coord2d<float>(p.x - pos.x, p.y - pos.y);
}

// Returns whether anything is selected after the press, not whether the press hit something: a
// shift click that misses still returns true when the selection was not empty.
bool KestraFieldEditor::SelectOnPress(Mouse const& mouse)
{
    if (!mpKestraFields)
        return false;
    if (shift_held())
        ToggleFieldSelection(mouse);
    else
        SelectFieldAt(mouse);
    return !mSelectedFields.empty();
}

// HitTest gives (snap type, position); a negative position is a miss and leaves the selection and
// the snap type unchanged.
void KestraFieldEditor::ToggleFieldSelection(Mouse const& mouse)
{
    std::pair<int, int> const hit = HitTest(mouse);
    if (hit.second < 0)
        return;
    if (mSelectedFields.count(hit.second))
        mSelectedFields.erase(hit.second);
    else
        mSelectedFields.insert(hit.second);
    // The snap type is derived again from the whole selection, since a toggle can leave several
    // fields or none.
    SnapTypeFromSelection();
    RunSelectionCallbacks();
}

// Returns the selected position, or -1. With a part already picked, every part under the pointer
// goes into mHits, so a release without movement can cycle through them in SnapDraggedField;
// otherwise a single hit test decides.
int KestraFieldEditor::SelectFieldAt(Mouse const& mouse)
{
    int target = -1;
    // Cycling applies only when fields exist, something is selected and the current snap type is
    // at most MASS.
    if (mpKestraFields && mSnapType <= SnapType::MASS && !mSelectedFields.empty()) {
        CollectHits(mouse);
        if (mHits.empty()) {
            mLastHitSnapType = SnapType::NONE;
            mLastHitField = -1;
            mSnapType = SnapType::NONE;
        } else {
            // The current pick is stored as the last hit, which SnapDraggedField looks up in mHits
            // to step to the next one.
            std::pair<int, int> const current(mSnapType, *mSelectedFields.begin());
            mLastHitSnapType = current.first;
            mLastHitField = current.second;
            std::pair<int, int> pick = mHits.front();
            // Pressing on the part already picked keeps it, unless that part is a centre and
            // another part of the same field lies in front; then the front hit wins.
            if (current.first == SnapType::CENTER && mHits.front().second == current.second &&
                mHits.front().first != SnapType::CENTER)
                pick = mHits.front();
            else if (std::find(mHits.begin(), mHits.end(), current) != mHits.end())
                pick = current;
            mSnapType = SnapType::Enum(pick.first);
            target = pick.second;
        }
    } else {
        std::pair<int, int> const hit = HitTest(mouse);
        mSnapType = SnapType::Enum(hit.first);
        target = hit.second;
        // A plain hit test leaves no list, so the release cannot cycle.
        mHits.clear();
        mLastHitSnapType = SnapType::NONE;
        mLastHitField = -1;
    }
    // A miss empties the selection; the callbacks run only when something was selected.
    if (target < 0) {
        if (!mSelectedFields.empty()) {
            mSelectedFields.clear();
            RunSelectionCallbacks();
        }
        return target;
    }
    // Picking the same single field again runs no callbacks, even when the snap type has changed.
    bool const same = mSelectedFields.size() == 1 && *mSelectedFields.begin() == target;
    if (!same) {
        mSelectedFields = {target};
        RunSelectionCallbacks();
    }
    return target;
}

// A band starts empty: its corner one pixel up and left of the start gives a QRect of width and
// height 0, which MouseRelease tests to tell a click from a drag.
void KestraFieldEditor::StartSelectionRect(Mouse const& mouse)
{
    int const x = int(mouse.mX), y = int(mouse.mY);
    delete mpSelectionRect;
    mpSelectionRect = new QRect(QPoint(x, y), QPoint(x - 1, y - 1));
    mFieldsBeforeRect.clear();
    // The selection before the band is kept as field pointers, and UpdateRectSelection matches
    // each position against it through FieldAt.
    for (int p : mSelectedFields)
        if (KestraField* field = FieldAt(p))
            mFieldsBeforeRect.insert(field);
}

// Each active position ends selected when it is inside the band XOR it was selected before. With
// field 2 selected and a band covering fields 2 and 3, only 3 stays selected; shrinking the band
// off field 2 selects it again.
void KestraFieldEditor::UpdateRectSelection()
{
    // Bands that fail IsSelectionRectLargeEnough change nothing, so a slightly shaky click leaves
    // the selection alone.
    if (!mpKestraFields || !IsSelectionRectLargeEnough())
        return;
    int const count = mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue();
    bool changed = false, anyBefore = false;
    for (int p = 0; p < count; ++p) {
        bool const before = mFieldsBeforeRect.count(FieldAt(p)) > 0;
        anyBefore = anyBefore || before;
        bool const inside = IsInSelectionRect(FieldOnScreen(p));
        bool const select = inside ? !before : before;
        bool const is = mSelectedFields.count(p) > 0;
        if (select != is) {
            changed = true;
            if (select)
                mSelectedFields.insert(p);
            else
                mSelectedFields.erase(p);
        }
    }
    SnapTypeFromSelection();
    // The callbacks also run when the selection is unchanged, as long as anything was selected
    // before the band.
    if (changed || anyBefore)
        RunSelectionCallbacks();
}

// Outside edit mode only a crop band follows the pointer; in edit mode the current mode decides
// what happens.
void KestraFieldEditor::MouseMove(Mouse const& mouse)
{
    mPointer = mouse;
    if (!mEditingEnabled)
        return;
    if (!mEditMode) {
        if (mMode == Mode::CROP && mpSelectionRect)
            mpSelectionRect->setBottomRight(QPoint(int(mouse.mX), int(mouse.mY)));
        return;
    }
    switch (mMode) {
    case Mode::IDLE:
        if (mpSelectionRect) {
            mpSelectionRect->setBottomRight(QPoint(int(mouse.mX), int(mouse.mY)));
            UpdateRectSelection();
        }
        break;
    case Mode::DRAG_FIELD:
        // Only a left-button drag moves a field part.
        if (mouse.mButton != 1)
            break;
        DragFieldPart(mouse);
        // The interactive render starts once the pointer leaves the press point, and mInteracting
        // makes MouseRelease finish it.
        if (mouse.mX != mouse.mPressX || mouse.mY != mouse.mPressY) {
            StartInteractiveRender();
            mInteracting = true;
        }
        // With auto-keyframing on, each step of the drag writes keys at the current frame.
        if (auto_keyframe() && mpKestraFields)
            SetKeyframesForFields();
        break;
    case Mode::BOUNDING_BOX:
        if (mpBoundingBoxEditor) {
            mpBoundingBoxEditor->MouseMove(12);
            if (mInteracting)
                StartInteractiveRender();
            if (auto_keyframe() && mouse.mButton == 1 && mpKestraFields)
                SetKeyframesForFields();
        }
        break;
    case Mode::CROP:
        if (mpSelectionRect)
            mpSelectionRect->setBottomRight(QPoint(int(mouse.mX), int(mouse.mY)));
        break;
    }
}

// Moves the picked part of the first selected field: either the centre itself, or a value read off
// as the pointer's offset from the centre in field units.
void KestraFieldEditor::DragFieldPart(Mouse const& mouse)
{
    if (!mpKestraFields)
        return;
    // Runs on every left-button move in DRAG_FIELD, even one not reported as moved, so any such
    // move stops the release from cycling picks.
    mHits.clear();
    mLastHitSnapType = SnapType::NONE;
    mLastHitField = -1;
    if (!mouse.mMoved || mSelectedFields.empty())
        return;
    mInteracting = true;
    Animation::Instance()->InvalidateCurrentFrame();
    // The brush renders at lower quality while a part is dragged.
    if (BrushKestra* brush = mpPainter ? mpPainter->GetBrushKestra() : nullptr)
        brush->mHighQuality = false;
    Coord2d<float> const p = PointerInFieldUnits(mouse);
    KestraField* field = FieldAt(*mSelectedFields.begin());
    Coord2d<float> const c = FieldPos(field);
    // With the centre at (100, 50) and the pointer at (130, 40), MASS becomes 30, DIST_Z becomes
    // 10 and DIST_LENGTH becomes max(0, -10) = 0.
    switch (mSnapType) {
    case SnapType::MASS:
        SetFieldValueIn(field, Ids::FIELD_MASS, p.x - c.x);
        break;
    case SnapType::DIST_Z:
        SetFieldValueIn(field, Ids::FIELD_DIST_Z, c.y - p.y);
        break;
    case SnapType::DIST_LENGTH:
        SetFieldValueIn(field, Ids::FIELD_DIST_LENGTH, std::max(0.0f, p.y - c.y));
        break;
    case SnapType::CENTER:
        SetFieldPos(field, Coord2d<float>(p.x - mGrabOffset.x, p.y - mGrabOffset.y));
        // When neither axis lines up, the aligned field is dropped, so the release snaps nothing.
        if (mLockOnGuides) {
            bool const x = FindAlignment(field, true);
            bool const y = FindAlignment(field, false);
            if (!x && !y)
                mpAlignedField = nullptr;
        }
        break;
    default:
        break;
    }
    mFieldsMoved = true;
}

// A release applies what the press started, resets the mode, clears the held button from the
// stored pointer and closes the fields action. A render begun interactively is finished last.
void KestraFieldEditor::MouseRelease(Mouse const& mouse)
{
    mPointer = mouse;
    if (!mEditingEnabled)
        return;
    // Any release outside crop turns edit mode on, so a click on the canvas while edit mode is off
    // enters it on release.
    if (mMode != Mode::CROP && !mEditMode)
        SetEditMode(true);
    switch (mMode) {
    case Mode::CROP:
        ApplyCrop();
        // Set so that the block below finishes the render after the crop.
        mInteracting = true;
        if (auto_keyframe() && mpKestraFields)
            SetKeyframesForFields();
        delete mpSelectionRect;
        mpSelectionRect = nullptr;
        break;
    case Mode::IDLE:
        // A click on empty space leaves edit mode: nothing was editable at the press, the band
        // never grew, and nothing is editable now.
        if (!mHadSelectionOnPress && !IsSelectionEditable() && mpSelectionRect &&
            mpSelectionRect->right() == mpSelectionRect->left() - 1 &&
            mpSelectionRect->bottom() == mpSelectionRect->top() - 1)
            SetEditMode(false);
        delete mpSelectionRect;
        mpSelectionRect = nullptr;
        UpdateBoundingBoxEditor(&mouse);
        break;
    case Mode::DRAG_FIELD:
        // Keys are written here only when a snap to a guide moved the field on release; moves
        // during the drag wrote their own.
        if (SnapDraggedField(mouse) && auto_keyframe() && mpKestraFields)
            SetKeyframesForFields();
        break;
    case Mode::BOUNDING_BOX:
        break;
    }
    // After a release the mode is BOUNDING_BOX only when the snap type is BOUNDING_BOX; a drag or
    // a crop never stays active.
    mMode = (mpKestraFields && mSnapType == SnapType::BOUNDING_BOX) ? Mode::BOUNDING_BOX : Mode::IDLE;
    // The button is up now: later hover updates of the handles must not drag.
    mPointer.mButton = 0;
    mPointer.mMoved = false;
    mPointerReleasedCallbacks.Process("");
    FinishFieldsAction();
    // With a painter present, the render is finished through its ExecKeepState.
    if (mInteracting) {
        if (mpPainter)
            mpPainter->ExecKeepState([this] { FinishInteractiveRender(); }, "FinishInteractiveRender");
        else
            FinishInteractiveRender();
        mInteracting = false;
    }
}

// With checkCurrent, a pick equal to the current snap type and first selected field changes
// nothing; otherwise the pick becomes the sole selection and the callbacks run.
void KestraFieldEditor::ApplyPick(std::pair<int, int> const& pick, bool checkCurrent)
{
    if (checkCurrent && !mSelectedFields.empty() && pick.first == mSnapType &&
        pick.second == *mSelectedFields.begin())
        return;
    mSnapType = SnapType::Enum(pick.first);
    mSelectedFields = {pick.second};
    RunSelectionCallbacks();
}

// On the release of a dragged field, it first snaps the aligned field to whatever that field lined
// up with, then clears every guide and editor mark. Only when no snap applied does a click with no
// movement cycle to the next part in mHits. Returns true only when a snap moved the field.
bool KestraFieldEditor::SnapDraggedField(Mouse const& mouse)
{
    if (!mpKestraFields)
        return false;
    int const count = mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue();
    bool applied = false;
    if (mpAlignedField) {
        Coord2d<float> pos = FieldPos(mpAlignedField);
        float const s = SampleFactor();
        for (int axis = 0; axis < 2; ++axis) {
            bool found = false;
            float value = 0.0f;
            // A field marked on this axis gives its coordinate; the first such active field wins.
            for (int p = 0; p < count && !found; ++p) {
                KestraField* field = FieldAt(p);
                if (field->mEditorFlags[axis]) {
                    Coord2d<float> const other = FieldPos(field);
                    value = axis == 0 ? other.x : other.y;
                    found = true;
                }
            }
            if (!found) {
                // Without a marked field, the first active guideline on the axis gives the value,
                // divided by SampleFactor as ApplyCrop does with canvas coordinates.
                for (Guideline const& g : axis == 0 ? mGuidelinesX : mGuidelinesY) {
                    if (g.mActive) {
                        value = g.mPosition / s;
                        found = true;
                        break;
                    }
                }
            }
            if (found) {
                (axis == 0 ? pos.x : pos.y) = value;
                SetFieldPos(mpAlignedField, pos);
                applied = true;
            }
        }
    }
    for (Guideline& g : mGuidelinesX)
        g.mActive = false;
    for (Guideline& g : mGuidelinesY)
        g.mActive = false;
    // The marks are cleared on every slot, active or not.
    for (KestraField& field : mpKestraFields->mFields)
        field.mEditorFlags[0] = field.mEditorFlags[1] = false;
    mpAlignedField = nullptr;
    if (applied)
        return true;
    // Cycling steps to the hit after the last pick and wraps around: with hits A, B, C and last
    // pick C, the next pick is A. If the last pick is not among the hits, the front hit is taken
    // without the check.
    if (mouse.mReleaseX == mouse.mPressX && mouse.mReleaseY == mouse.mPressY && !mHits.empty()) {
        std::pair<int, int> const last(mLastHitSnapType, mLastHitField);
        auto const it = std::find(mHits.begin(), mHits.end(), last);
        if (it != mHits.end()) {
            auto next = std::next(it);
            if (next == mHits.end())
                next = mHits.begin();
            ApplyPick(*next, true);
        } else {
            ApplyPick(mHits.front(), false);
        }
    }
    return false;
}

// Widens or heightens the crop band to the canvas's aspect ratio about its centre, maps it to
// field units, then moves and scales every field so the band fills the canvas width.
void KestraFieldEditor::ApplyCrop()
{
    if (!mpKestraFields || !IsSelectionRectLargeEnough())
        return;
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    if (!canvas || canvas->GetHeight() <= 0)
        return;
    // Does nothing without a canvas or with a zero height, which would leave A undefined.
    float const A = float(canvas->GetWidth()) / float(canvas->GetHeight());
    QRect const& r = *mpSelectionRect;
    int const x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
    // abs handles a band dragged up or to the left, whose right edge lies left of its left edge.
    int const w = std::abs(x1 - x0 + 1), h = std::abs(y1 - y0 + 1);
    int const cx = (x0 + x1) / 2 + 1, cy = (y0 + y1) / 2 + 1;
    float const ratio = float(w) / float(h);
    int left, top, right, bottom;
    // Example: a canvas of 200 x 100 (A = 2) and a band from (0,0) to (40,40) give w = h = 41 and
    // cx = cy = 21. The band is then widened to top 1, bottom 41, left int(21 - 41) = -20 and
    // right int(-20 + 82 - 1) = 61.
    if (A > ratio) {
        top = cy - h / 2;
        left = int(float(cx) - A * float(h) / 2.0f);
        bottom = top + h - 1;
        right = int(float(left) + A * float(h) - 1.0f);
    } else if (A < ratio) {
        top = int(float(cy) - (float(w) / A) / 2.0f);
        left = cx - w / 2;
        bottom = int(float(top) + float(w) / A - 1.0f);
        right = left + w - 1;
    } else {
        // When the ratios are equal the band is kept as it is, through its normalised corners.
        QPoint const lo = GetSelectionRectMin(), hi = GetSelectionRectMax();
        left = lo.x();
        top = lo.y();
        right = hi.x();
        bottom = hi.y();
    }
    // The corners are mapped to field units and the extent taken from both: in a turned or
    // mirrored view the mapped right corner need not lie right of the left one.
    AffineTransformMapper const inverse = mpViewport ? mpViewport->GetViewportToCanvas() : AffineTransformMapper();
    float const sf = SampleFactor();
    Coord2d<float> const a = inverse.Map(float(left), float(top));
    Coord2d<float> const b = inverse.Map(float(right), float(bottom));
    float const L = std::min(a.x, b.x) / sf, T = std::min(a.y, b.y) / sf;
    float const extent = std::fabs(b.x - a.x) / sf;
    // A band that maps to no width, or to NaN, ends the crop before anything is divided by it.
    if (!(extent > 0.0f))
        return;
    // Positions move by the band's corner and scale by the canvas width over the extent, and
    // values scale by its square: an extent of 50 on a canvas 200 wide gives scale 4, so a field
    // 10 right of L lands at x = 40 and a mass of 3 becomes 48.
    float const scale = float(canvas->GetWidth()) / extent;
    // Every slot is moved, including those past the active count.
    for (int p = 0; p < KestraFields::kMaxFields; ++p) {
        KestraField* field = FieldAt(p);
        Coord2d<float> const pos = FieldPos(field);
        SetFieldPos(field, Coord2d<float>((pos.x - L) * scale, (pos.y - T) * scale));
        ScaleFieldValue(field, Ids::FIELD_MASS, scale * scale);
        ScaleFieldValue(field, Ids::FIELD_DIST_Z, scale * scale);
        ScaleFieldValue(field, Ids::FIELD_DIST_LENGTH, scale * scale);
    }
}
