/*
 * Edits the fields of one light-field set on the canvas. It converts positions between field
 * units, canvas pixels (field units times the canvas sample factor) and viewport pixels. It
 * hit-tests each field's centre and its three value handles, and applies the moves, rotations and
 * scales sent by a BoundingBoxEditor that it owns and serves as the object. Commands on the
 * selection are wrapped between StartFieldsAction and FinishFieldsAction, and between
 * StartKeyframesAction and FinishKeyframesAction, so that each command becomes one undo step.
 * Parameter reads and writes take the field table's mutex, and a GoingCallbacks subscription lets
 * the editor drop a set that is being destroyed.
 */
#include "halvane/lightfield/editor/kestra_field_editor.h"

#include "common/painter/actions/actions.h"
#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/animation/animation.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/dpi_factor.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/editor/action_change_kestra_fields.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <algorithm>
#include <cfloat>
#include <cmath>

using Ids = KestraFieldsParameterIds;

namespace
{

// This reads the application's modifier state at the moment of the call, not the state carried by
// a mouse event.
bool shift_held()
{
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

bool control_held()
{
    return QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
}

// int() truncates toward zero, so adding or subtracting 0.5 first rounds halves away from zero:
// 2.5 gives 3 and -2.5 gives -3.
int round_half_away(float x)
{
    return int(x < 0.0f ? x - 0.5f : x + 0.5f);
}

int dpi_scaled(int n)
{
    return DpiFactor::Scale(n);
}

float squared_distance(float ax, float ay, float bx, float by)
{
    float const dx = ax - bx, dy = ay - by;
    return dx * dx + dy * dy;
}

// Each row is one marker shape in three colours (plain, blue, red), and the rows are loaded into
// mSnapPixmaps by [shape][colour].
char const* const kMarkerFiles[4][3] = {
    {":/cursors/snap_17.png", ":/cursors/snap_17_blue.png", ":/cursors/snap_17_red.png"},
    {":/cursors/snap_13_c.png", ":/cursors/snap_13_blue_c.png", ":/cursors/snap_13_red_c.png"},
    {":/cursors/snap_13_b.png", ":/cursors/snap_13_blue_b.png", ":/cursors/snap_13_red_b.png"},
    {":/cursors/snap_13_a.png", ":/cursors/snap_13_blue_a.png", ":/cursors/snap_13_red_a.png"},
};

} // namespace

KestraFieldEditor::KestraFieldEditor(PainterQtInterface* painter)
    : mpPainter(painter)
    , mpViewport(painter ? painter->GetViewport() : nullptr)
    , mCurveEditor(painter)
{
    // Every slot is freed before it is refilled, and the destructor frees whatever pixmaps remain.
    for (int shape = 0; shape < 4; ++shape) {
        for (int colour = 0; colour < 3; ++colour) {
            QPixmap*& slot = mSnapPixmaps[shape][colour];
            delete slot;
            slot = new QPixmap(QString::fromLatin1(kMarkerFiles[shape][colour]));
        }
    }
    // The callback is registered for any thread, so LetGoOf may run outside the GUI thread; the
    // destructor removes the callback before anything else is freed.
    mFieldsGoing = KestraFields::GoingCallbacks().Add(any_thread(), [this](KestraFields const* going) { LetGoOf(going); });
}

KestraFieldEditor::~KestraFieldEditor()
{
    KestraFields::GoingCallbacks().Remove(mFieldsGoing);
    for (auto& shape : mSnapPixmaps)
        for (auto& colour : shape.second)
            delete colour.second;
    delete mpBoundingBoxEditor;
    delete mpSelectionRect;
    // Pending actions are the gesture's; they are not pushed from here.
    delete mpFieldsAction;
    delete mpKeyframesAction;
}

// mLinkedFields is an atomic copy of the pointer, so LetGoOf can compare it from any thread
// without the pause.
void KestraFieldEditor::SetKestraFields(KestraFields* fields)
{
    if (fields != mpKestraFields) {
        // Both point into the set that is left.
        mpAlignedField = nullptr;
        mFieldsBeforeRect.clear();
    }
    mpKestraFields = fields;
    mLinkedFields = fields;
}

// The cheap atomic check runs first, without the pause. mpKestraFields is checked again under the
// pause because the set may have been switched in the meantime.
void KestraFieldEditor::LetGoOf(KestraFields const* going)
{
    // Most sets that go (undo copies, an earlier artwork's) are not the editor's.
    if (!going || mLinkedFields.load() != going)
        return;
    // The canvas overlay, the timeline and the panels read the set through the editor in the GUI
    // thread: held, none of them is halfway through it while the editor lets go.
    GUI_PauseResume_ScopedGuard hold(mpPainter);
    if (mpKestraFields != going)
        return;
    ClearSelection();
    SetKestraFields(nullptr);
}

// ---- Geometry ----

KestraField* KestraFieldEditor::FieldAt(int position) const
{
    // A position indexes the display order mOrder, which maps it to a slot in mFields. Any
    // position below kMaxFields yields a slot, including positions at or beyond the current count.
    if (!mpKestraFields || position < 0 || position >= KestraFields::kMaxFields)
        return nullptr;
    return &mpKestraFields->mFields[size_t(mpKestraFields->mOrder[size_t(position)])];
}

float KestraFieldEditor::SampleFactor() const
{
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    return canvas ? canvas->GetSampleFactor() : 1.0f;
}

float KestraFieldEditor::Zoom() const
{
    // fabs keeps a mirrored view's zoom positive. A missing viewport or a zero scale gives 1, so
    // the handle offsets in HitsAt still get a finite factor.
    float const zoom = mpViewport ? std::fabs(mpViewport->GetTransform().mScaleX) : 1.0f;
    return zoom > 0.0f ? zoom : 1.0f;
}

AffineTransformMapper KestraFieldEditor::Forward() const
{
    return mpViewport ? mpViewport->GetCanvasToViewport() : AffineTransformMapper();
}

AffineTransformMapper KestraFieldEditor::Inverse() const
{
    return mpViewport ? mpViewport->GetViewportToCanvas() : AffineTransformMapper();
}

// The pointer goes from viewport to canvas pixels and then to field units: with a sample factor of
// 2, canvas point (200, 100) becomes field point (100, 50).
Coord2d<float> KestraFieldEditor::PointerInFieldUnits(Mouse const& mouse) const
{
    Coord2d<float> const p = Inverse().Map(mouse.mX, mouse.mY);
    float const s = SampleFactor();
    return Coord2d<float>(p.x / s, p.y / s);
}

Coord2d<float> KestraFieldEditor::FieldPos(KestraField const* field) const
{
    auto const* pos = static_cast<ParameterCoord2f const*>(field->mpParameters->Get(Ids::FIELD_POS));
    QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
    return pos->GetValue();
}

float KestraFieldEditor::FieldValueIn(KestraField* field, int id) const
{
    ParameterFloat* p = field->mpParameters->GetFloat(Ids::Enum(id));
    QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
    return p->GetValueIn();
}

// This is the reverse of PointerInFieldUnits. A position with no field gives a default coordinate.
Coord2d<float> KestraFieldEditor::FieldOnScreen(int position) const
{
    KestraField const* field = FieldAt(position);
    if (!field)
        return Coord2d<float>();
    Coord2d<float> const p = FieldPos(field);
    float const s = SampleFactor();
    return Forward().Map(p.x * s, p.y * s);
}

// Values are written under the field's table lock, under which the render copies the fields.
void KestraFieldEditor::SetFieldPos(KestraField* field, Coord2d<float> const& pos)
{
    auto* p = static_cast<ParameterCoord2f*>(field->mpParameters->Get(Ids::FIELD_POS));
    QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
    p->SetValue(pos);
}

void KestraFieldEditor::SetFieldValueIn(KestraField* field, int id, float input)
{
    ParameterFloat* p = field->mpParameters->GetFloat(Ids::Enum(id));
    QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
    p->SetValueIn(input);
}

// The stored value is scaled, not the input value that FieldValueIn reads.
void KestraFieldEditor::ScaleFieldValue(KestraField* field, int id, float factor)
{
    ParameterFloat* p = field->mpParameters->GetFloat(Ids::Enum(id));
    QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
    p->SetValue(p->GetValue() * factor);
}

int KestraFieldEditor::HandleHitRadius()
{
    // The radius follows the screen density: at 96 dpi it is 96 / 12 = 8 pixels, and it never
    // drops below 1.
    return std::max(1, round_half_away(float(DpiFactor::GetEffectiveDpi()) / 12.0f));
}

int KestraFieldEditor::CentreHitRadius()
{
    return dpi_scaled(25);
}

// ---- State ----

void KestraFieldEditor::SetBoundingBoxEditorCopy(BoundingBoxEditor const* box)
{
    // The copy is bound to this editor and to mPointer, so it acts on these fields and this
    // pointer state rather than the source's. A null box simply deletes the current editor.
    BoundingBoxEditor* copy = nullptr;
    if (box) {
        copy = new BoundingBoxEditor(*box);
        copy->mpObject = this;
        copy->mpMouse = &mPointer;
    }
    delete mpBoundingBoxEditor;
    mpBoundingBoxEditor = copy;
}

void KestraFieldEditor::DeleteBoundingBoxEditor()
{
    delete mpBoundingBoxEditor;
    mpBoundingBoxEditor = nullptr;
}

void KestraFieldEditor::UpdateEditorMode()
{
    // While a drag is in progress the mode stays fixed.
    if (mInteracting)
        return;
    // The bounding-box mode needs a set and a snap type of BOUNDING_BOX, which
    // SnapTypeFromSelection gives only for two or more selected fields.
    mMode = (mpKestraFields && mSnapType == SnapType::BOUNDING_BOX) ? Mode::BOUNDING_BOX : Mode::IDLE;
    if (mpBoundingBoxEditor) {
        // Shift alone turns on pivot mode, while Shift together with Control does not.
        mpBoundingBoxEditor->mPivotMode = shift_held() && !control_held();
        mpBoundingBoxEditor->mRefreshCursor = true;
        mpBoundingBoxEditor->MouseMove(12);
    }
}

void KestraFieldEditor::ResetBoundingBox(bool force)
{
    if (mpBoundingBoxEditor && (force || !mInteracting))
        mpBoundingBoxEditor->SetBoundingBox(BoundingBox<float>());
}

void KestraFieldEditor::UpdateBoundingBox(bool force)
{
    if (mpBoundingBoxEditor && (force || !mInteracting))
        mpBoundingBoxEditor->UpdateFromObject();
}

void KestraFieldEditor::SetModifierMode(int mode)
{
    if (mpBoundingBoxEditor)
        mpBoundingBoxEditor->SetModifierMode(mode);
}

void KestraFieldEditor::SetShiftPressed(bool pressed)
{
    if (!mpBoundingBoxEditor)
        return;
    mpBoundingBoxEditor->mPivotMode = pressed;
    mpBoundingBoxEditor->mRefreshCursor = true;
    mpBoundingBoxEditor->MouseMove(12);
}

void KestraFieldEditor::SetCropMode(bool on)
{
    // Turning crop off always returns to IDLE, whatever the mode was before the crop.
    mMode = on ? Mode::CROP : Mode::IDLE;
}

void KestraFieldEditor::SetEditMode(bool on)
{
    mEditMode = on;
    mEditModeCallbacks.Process("", on);
}

bool KestraFieldEditor::IsSelectionRectLargeEnough() const
{
    if (!mpSelectionRect)
        return false;
    // A crop rectangle needs more than 5 pixels on each side. Any other rectangle only needs to be
    // non-empty.
    int const t = mMode == Mode::CROP ? 5 : 0;
    QRect const& r = *mpSelectionRect;
    return std::abs(r.right() - r.left() + 1) > t && std::abs(r.bottom() - r.top() + 1) > t;
}

void KestraFieldEditor::StartCropRect(Mouse const& mouse)
{
    int const x = int(mouse.mX), y = int(mouse.mY);
    delete mpSelectionRect;
    // The corner one pixel up and left of the start gives width and height 0, so the rectangle
    // stays too small until the pointer moves.
    mpSelectionRect = new QRect(QPoint(x, y), QPoint(x - 1, y - 1));
}

bool KestraFieldEditor::IsInSelectionRect(Coord2d<float> const& p) const
{
    if (!mpSelectionRect)
        return false;
    // The bounds are normalised first, so a rectangle dragged up or to the left still tests
    // correctly. Both edges are inclusive.
    QPoint const lo = GetSelectionRectMin(), hi = GetSelectionRectMax();
    return float(lo.x()) <= p.x && p.x <= float(hi.x()) && float(lo.y()) <= p.y && p.y <= float(hi.y());
}

QPoint KestraFieldEditor::GetSelectionRectMin() const
{
    if (!mpSelectionRect)
        return QPoint();
    QRect const& r = *mpSelectionRect;
    return QPoint(std::min(r.left(), r.right()), std::min(r.top(), r.bottom()));
}

QPoint KestraFieldEditor::GetSelectionRectMax() const
{
    if (!mpSelectionRect)
        return QPoint();
    QRect const& r = *mpSelectionRect;
    return QPoint(std::max(r.left(), r.right()), std::max(r.top(), r.bottom()));
}

void KestraFieldEditor::UpdateBoundingBoxEditor(Mouse const* mouse)
{
    if (mpKestraFields && mSnapType == SnapType::BOUNDING_BOX) {
        // The box editor reads the pointer through mPointer, so the latest mouse state is copied
        // there first.
        if (mouse)
            mPointer = *mouse;
        if (!mpBoundingBoxEditor) {
            // The editor is created only once per selection, without rotation or edge handles. It
            // is deleted again when the selection no longer calls for a box.
            mpBoundingBoxEditor = new BoundingBoxEditor(&mPointer, mpViewport);
            mpBoundingBoxEditor->mpObject = this;
            mpBoundingBoxEditor->mNoRotationHandle = true;
            mpBoundingBoxEditor->mNoEdgeHandles = true;
            if (shift_held()) {
                mpBoundingBoxEditor->mPivotMode = true;
                mpBoundingBoxEditor->mRefreshCursor = true;
            }
            mpBoundingBoxEditor->mMargin = 20.0f;
        }
        mpBoundingBoxEditor->SetBoundingBox(BoundingBox<float>());
    } else {
        DeleteBoundingBoxEditor();
    }
}

void KestraFieldEditor::UpdateGuidelines()
{
    Settings settings;
    settings.beginGroup("guidelines");
    // A damaged setting must not make millions of guidelines; -2 and below all mean none.
    int const h = settings.ReadInt("horizontal", -2, 100, 3);
    int const v = settings.ReadInt("vertical", -2, 100, 3);
    float const s = SampleFactor();
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    float const W = canvas ? float(canvas->GetWidth()) : 0.0f;
    float const H = canvas ? float(canvas->GetHeight()) : 0.0f;
    // fill splits size into count + 1 equal gaps and includes both ends. For example, count 3 on a
    // 1000-pixel side gives lines at 0, 250, 500, 750 and 1000. Count -1 leaves only the line at
    // 0, and -2 or below leaves the list empty.
    auto fill = [](std::vector<Guideline>& list, int count, float size) {
        list.clear();
        int const n = count + 1;
        if (n < 0)
            return;
        list.push_back(Guideline());
        for (int k = 1; k <= n; ++k) {
            Guideline g;
            g.mPosition = float(k) * (size / float(n));
            list.push_back(g);
        }
    };
    // Positions are stored in canvas pixels (canvas size times sample factor), which
    // FindNearestGuideline maps to the viewport.
    fill(mGuidelinesX, h, W * s);
    fill(mGuidelinesY, v, H * s);
}

int KestraFieldEditor::GetHoverCursor(Mouse const& mouse)
{
    return HitTest(mouse).second >= 0 ? 11 : 3;
}

int KestraFieldEditor::GetCursorType(Mouse const& mouse)
{
    auto boxCursor = [&]() {
        int c = mpBoundingBoxEditor->GetCursor();
        // When the box editor reports cursor 3, the field hover test picks the cursor instead.
        return c == 3 ? GetHoverCursor(mouse) : c;
    };
    switch (mMode) {
    case Mode::BOUNDING_BOX:
        if (mpBoundingBoxEditor)
            mCursorType = boxCursor();
        break;
    case Mode::CROP:
        mCursorType = 29;
        break;
    // During a field drag the cursor chosen last is kept.
    case Mode::DRAG_FIELD:
        break;
    case Mode::IDLE:
        // A selection rectangle in progress takes precedence over the box and hover cursors.
        if (IsSelectionRectLargeEnough())
            mCursorType = 3;
        else if (mpBoundingBoxEditor)
            mCursorType = boxCursor();
        else
            mCursorType = GetHoverCursor(mouse);
        break;
    }
    return mCursorType;
}

void KestraFieldEditor::StartInteractiveRender()
{
    BrushKestra* brush = mpPainter ? mpPainter->GetBrushKestra() : nullptr;
    if (!brush)
        return;
    // Interaction switches the brush to its faster settings, and FinishInteractiveRender restores
    // them.
    brush->mHighQuality = false;
    brush->mBilinear = false;
    // The image's flags are the painter thread's to write.
    auto* image = static_cast<ImageOneFrameFloat*>(mpPainter->GetImageOneFrame());
    if (image)
        exec_in_thread(
            mpPainter->thread(),
            [image] {
                image->mFullResolution = false;
                image->mBackgroundPreview = true;
            },
            true, "");
}

void KestraFieldEditor::FinishInteractiveRender()
{
    if (!mpPainter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    // The layer is told to restart and recompose even when rendering is disabled, but quality is
    // restored only when rendering is enabled.
    if (auto* layer = layers ? dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)) : nullptr) {
        layer->mRestart = true;
        layer->mRecompose = true;
    }
    if (!mpPainter->IsRenderingEnabled())
        return;
    // Full resolution and bilinear sampling return only when the sample factor is exactly 1.
    bool const e = SampleFactor() == 1.0f;
    auto* image = static_cast<ImageOneFrameFloat*>(mpPainter->GetImageOneFrame());
    if (image) {
        image->mFullResolution = e;
        image->mBackgroundPreview = false;
    }
    if (BrushKestra* brush = mpPainter->GetBrushKestra()) {
        brush->mBilinear = e;
        brush->mHighQuality = true;
    }
}

// ---- Selection and commands ----

bool KestraFieldEditor::IsSelectionEditable() const
{
    return mpKestraFields && !mSelectedFields.empty() && mSnapType != SnapType::NONE;
}

void KestraFieldEditor::SnapTypeFromSelection()
{
    size_t const n = mSelectedFields.size();
    // With no selection the snap type is NONE, with one field it is CENTER, and with more it is
    // BOUNDING_BOX.
    mSnapType = n == 0 ? SnapType::NONE : (n == 1 ? SnapType::CENTER : SnapType::BOUNDING_BOX);
}

void KestraFieldEditor::ClearSelection()
{
    // The selection callbacks run only when a non-empty selection was actually cleared.
    bool const wasEmpty = mSelectedFields.empty();
    mSelectedFields.clear();
    DeleteBoundingBoxEditor();
    mSnapType = SnapType::NONE;
    mMode = Mode::IDLE;
    if (!wasEmpty)
        RunSelectionCallbacks();
}

void KestraFieldEditor::SetSelectedFields(std::unordered_set<int> const& fields)
{
    mSelectedFields = fields;
    SnapTypeFromSelection();
    RunSelectionCallbacks();
}

std::vector<std::pair<int, int>> KestraFieldEditor::HitsAt(Mouse const& mouse) const
{
    std::vector<std::pair<int, int>> hits;
    if (!mpKestraFields)
        return hits;
    // Selected fields are tested first, in set order, and the remaining fields follow by position,
    // so a selected field's parts lead the hit list.
    std::vector<int> candidates(mSelectedFields.begin(), mSelectedFields.end());
    int const count = mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue();
    for (int p = 0; p < count; ++p)
        if (!mSelectedFields.count(p))
            candidates.push_back(p);
    // Adding 0.5 tests the centre of the pointer's pixel.
    float const px = mouse.mX + 0.5f, py = mouse.mY + 0.5f;
    float const s = SampleFactor();
    // k turns field-unit values into viewport pixels. For example, mass 10 at zoom 2 and sample
    // factor 1 puts the mass handle 20 pixels right of the centre.
    float const k = Zoom() * s;
    float const rh = float(HandleHitRadius()), rc = float(CentreHitRadius());
    AffineTransformMapper const forward = Forward();
    for (int p : candidates) {
        KestraField* field = FieldAt(p);
        if (!field)
            continue;
        Coord2d<float> const pos = FieldPos(field);
        Coord2d<float> const c = forward.Map(pos.x * s, pos.y * s);
        float const mass = FieldValueIn(field, Ids::FIELD_MASS);
        float const dz = FieldValueIn(field, Ids::FIELD_DIST_Z);
        float const dl = FieldValueIn(field, Ids::FIELD_DIST_LENGTH);
        // The mass handle sits at the signed mass, where it is drawn and where a drag puts it.
        struct Handle
        {
            int type;
            float x, y, r;
        } const parts[4] = {
            {SnapType::MASS, c.x + mass * k, c.y, rh},
            {SnapType::DIST_Z, c.x, c.y - dz * k, rh},
            {SnapType::DIST_LENGTH, c.x, c.y + dl * k, rh},
            {SnapType::CENTER, c.x, c.y, rc},
        };
        // One point may hit several parts of several fields, and every hit is kept. Within a field
        // the handles come before the centre.
        for (Handle const& part : parts)
            if (squared_distance(px, py, part.x, part.y) < part.r * part.r)
                hits.emplace_back(part.type, p);
    }
    return hits;
}

std::pair<int, int> KestraFieldEditor::HitTest(Mouse const& mouse)
{
    std::vector<std::pair<int, int>> const hits = HitsAt(mouse);
    // The first hit wins, so a selected field beats an unselected one, and a handle beats its
    // field's centre.
    return hits.empty() ? std::pair<int, int>(SnapType::NONE, -1) : hits.front();
}

void KestraFieldEditor::CollectHits(Mouse const& mouse)
{
    std::vector<std::pair<int, int>> const hits = HitsAt(mouse);
    if (hits.empty()) {
        mHits.clear();
        return;
    }
    // When the same hits come back, mHits keeps its old order. A different count or a new hit
    // replaces the list.
    if (hits.size() != mHits.size()) {
        mHits = hits;
        return;
    }
    // The same parts keep their order, so repeated clicks step through them.
    for (auto const& h : hits) {
        if (std::find(mHits.begin(), mHits.end(), h) == mHits.end()) {
            mHits = hits;
            return;
        }
    }
}

void KestraFieldEditor::StartFieldsAction()
{
    // Only one fields action is open at a time, so nested starts are ignored and the outer
    // caller's action records the whole change.
    if (!mpKestraFields || mpFieldsAction)
        return;
    mpFieldsAction = new ActionChangeKestraFields(mpPainter);
    mpFieldsAction->SaveStateBefore();
    // With auto-keyframing on, a keyframe action for the current frame opens alongside and is
    // closed in FinishFieldsAction.
    if (Animation::Instance()->mAutoKeyframe.load())
        StartKeyframesAction(nullptr);
}

void KestraFieldEditor::FinishFieldsAction()
{
    if (!mpKestraFields || !mpFieldsAction)
        return;
    mpFieldsAction->SaveStateAfter();
    // The action list takes ownership. If there is no list, the unique_ptr frees the action.
    std::unique_ptr<Action> action(mpFieldsAction);
    mpFieldsAction = nullptr;
    if (Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr)
        actions->AddAction(std::move(action));
    if (Animation::Instance()->mAutoKeyframe.load())
        FinishKeyframesAction(nullptr);
}

std::vector<int> KestraFieldEditor::KeyframePositions() const
{
    std::vector<int> positions;
    if (!mpKestraFields)
        return positions;
    // In all-fields mode keyframes cover every field up to the count. Otherwise they cover only
    // the selected fields.
    if (Animation::Instance()->mAllFields.load()) {
        int const count = mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue();
        for (int p = 0; p < count; ++p)
            positions.push_back(p);
    } else {
        positions.assign(mSelectedFields.begin(), mSelectedFields.end());
    }
    return positions;
}

namespace
{

Ids::Enum const kAnimated[4] = {Ids::FIELD_POS, Ids::FIELD_DIST_LENGTH, Ids::FIELD_DIST_Z, Ids::FIELD_MASS};

} // namespace

void KestraFieldEditor::StartKeyframesAction(std::shared_ptr<std::set<int>> const& frames)
{
    if (!mpKestraFields || mpKeyframesAction)
        return;
    mpKeyframesAction = new ActionAddKeyframes(frames);
    // A null frame set is stored as {-1}, which FinishKeyframesAction reads as the current frame.
    mKeyframesActionFrames = frames ? *frames : std::set<int>{-1};
    for (int frame : mKeyframesActionFrames)
        for (int p : KeyframePositions()) {
            KestraField* field = FieldAt(p);
            for (Ids::Enum id : kAnimated)
                mpKeyframesAction->StoreBefore(field->mpParameters->Get(id), frame);
        }
}

void KestraFieldEditor::FinishKeyframesAction(std::shared_ptr<std::set<int>> const& frames)
{
    if (!mpKestraFields || !mpKeyframesAction)
        return;
    // The same frames and fields as at the start.
    (void)frames;
    for (int frame : mKeyframesActionFrames)
        for (int p : KeyframePositions()) {
            KestraField* field = FieldAt(p);
            for (Ids::Enum id : kAnimated)
                mpKeyframesAction->StoreAfter(field->mpParameters->Get(id), frame);
        }
    // A current-frame keyframe change that had an effect may merge into the action already on the
    // list, such as the fields edit it came with.
    bool const currentFrame = mKeyframesActionFrames == std::set<int>{-1};
    std::unique_ptr<Action> action(mpKeyframesAction);
    mpKeyframesAction = nullptr;
    Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
    if (!actions)
        return;
    if (currentFrame && action->HasEffect())
        actions->AllowMergeIntoCurrentAction();
    actions->AddAction(std::move(action));
}

void KestraFieldEditor::SetKeyframes()
{
    if (mpKestraFields)
        SetKeyframesForFields();
}

void KestraFieldEditor::SetKeyframesForFields()
{
    if (!mpKestraFields)
        return;
    for (int p : KeyframePositions()) {
        KestraField* field = FieldAt(p);
        for (Ids::Enum id : kAnimated)
            Animation::Instance()->AddKeyframeFromParameter(field->mpParameters->Get(id));
    }
    if (mpPainter)
        emit mpPainter->TimelineChanged_signal();
}

void KestraFieldEditor::SetKeyframesAsStep()
{
    if (!mpKestraFields)
        return;
    // Inside an open keyframe action the new keys join that action. Otherwise they get one of
    // their own as a single undo step.
    if (mpKeyframesAction) {
        SetKeyframesForFields();
        return;
    }
    StartKeyframesAction(nullptr);
    SetKeyframesForFields();
    FinishKeyframesAction(nullptr);
}

bool KestraFieldEditor::RemoveKeyframes(int frame, bool dropCachedFrames)
{
    if (!mpKestraFields)
        return false;
    Animation* animation = Animation::Instance();
    // Frame 0 is replaced by the current frame.
    if (frame == 0)
        frame = animation->mCurrentFrame.load();
    // Every parameter's span counts, not only the position's: the four tracks are stored apart and
    // a file may key the mass or a distance where the position has no key. Such a removal changes
    // the animation over its own span all the same; keeping that span's cached pictures would
    // play the old frames, and reporting nothing removed would tell the user the key was not there.
    bool any = false;
    for (int p : KeyframePositions()) {
        KestraField* field = FieldAt(p);
        for (Ids::Enum id : kAnimated) {
            std::pair<int, int> const span = animation->RemoveKeyframe(field->mpParameters->Get(id), frame);
            // A non-positive first element means nothing was removed for that parameter. Otherwise
            // the pair is also used to drop the matching cached frames.
            if (span.first <= 0)
                continue;
            any = true;
            if (dropCachedFrames)
                animation->mFrameCache.Remove(span.second, span.first);
        }
    }
    return any;
}

void KestraFieldEditor::DeleteFields()
{
    if (!mpKestraFields)
        return;
    ParameterInt* countParameter = mpKestraFields->mpParameters->GetInt(Ids::COUNT);
    // With a selection, the selected fields are removed. Without one, the count drops by one,
    // which removes the last field.
    if (!mSelectedFields.empty()) {
        Animation::Instance()->InvalidateCurrentFrame();
        StartFieldsAction();
        mpKestraFields->RemoveFields(mSelectedFields);
        ClearSelection();
        FinishFieldsAction();
        return;
    }
    int const count = countParameter->GetValue();
    if (count < 1)
        return;
    StartFieldsAction();
    // The count parameter and mCount are always changed together.
    countParameter->SetValue(count - 1);
    mpKestraFields->mCount = count - 1;
    FinishFieldsAction();
}

void KestraFieldEditor::AddField()
{
    if (!mpKestraFields)
        return;
    ParameterInt* countParameter = mpKestraFields->mpParameters->GetInt(Ids::COUNT);
    int const count = countParameter->GetValue();
    // The count never exceeds kMaxFields.
    if (count + 1 > KestraFields::kMaxFields)
        return;
    StartFieldsAction();
    countParameter->SetValue(count + 1);
    mpKestraFields->mCount = count + 1;
    DeleteBoundingBoxEditor();
    mSnapType = SnapType::CENTER;
    mMode = Mode::IDLE;
    // The new field's position, the old count, becomes the only selection. It shows whatever the
    // slot at that position holds.
    mSelectedFields = {count};
    RunSelectionCallbacks();
    FinishFieldsAction();
}

bool KestraFieldEditor::SelectAllFields(Mouse const* mouse)
{
    if (!mpKestraFields)
        return false;
    int const count = mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue();
    // Nothing is done, and false is returned, when the set is empty or every field is already
    // selected.
    if (count == 0 || int(mSelectedFields.size()) == count)
        return false;
    StartFieldsAction();
    mSelectedFields.clear();
    for (int p = 0; p < count; ++p)
        mSelectedFields.insert(p);
    SnapTypeFromSelection();
    UpdateBoundingBoxEditor(mouse);
    if (mSnapType == SnapType::BOUNDING_BOX)
        mMode = Mode::BOUNDING_BOX;
    FinishFieldsAction();
    RunSelectionCallbacks();
    return true;
}

bool KestraFieldEditor::CopyFields()
{
    if (!mpKestraFields || mSelectedFields.empty())
        return false;
    mCopiedFields.clear();
    // A fresh copy restarts the paste offset, so the first paste lands 20 units away.
    mPasteCount = 0;
    for (int p : mSelectedFields)
        if (KestraField* field = FieldAt(p))
            mCopiedFields.push_back(*field);
    return true;
}

bool KestraFieldEditor::Copy()
{
    if (!mpKestraFields || mSnapType > SnapType::MASS)
        return false;
    return CopyFields();
}

bool KestraFieldEditor::CopyFieldParameters()
{
    // This needs exactly one selected field and exactly one copied field.
    if (!mpKestraFields || mSelectedFields.size() != 1 || mCopiedFields.size() != 1)
        return false;
    KestraField* field = FieldAt(*mSelectedFields.begin());
    KestraField const& source = mCopiedFields.front();
    // When all three values already match, nothing is changed and no undo step is added.
    if (field->HasSameValueAs(source, Ids::FIELD_MASS) && field->HasSameValueAs(source, Ids::FIELD_DIST_Z) &&
        field->HasSameValueAs(source, Ids::FIELD_DIST_LENGTH))
        return false;
    StartFieldsAction();
    for (Ids::Enum id : {Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH}) {
        QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
        field->SetValueFrom(source, id);
    }
    if (Animation::Instance()->mAutoKeyframe.load())
        SetKeyframesForFields();
    FinishFieldsAction();
    return true;
}

void KestraFieldEditor::RandomizeFields()
{
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    if (mpKestraFields && canvas)
        mpKestraFields->Randomize(canvas->GetWidth(), canvas->GetHeight());
}

std::pair<KestraField*, float> KestraFieldEditor::FindAlignedField(KestraField* field, bool xAxis)
{
    AffineTransformMapper const forward = Forward();
    float const s = SampleFactor();
    auto screen = [&](KestraField const* f) {
        Coord2d<float> const p = FieldPos(f);
        Coord2d<float> const m = forward.Map(p.x * s, p.y * s);
        return xAxis ? m.x : m.y;
    };
    float const c = screen(field);
    int const count = mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue();
    KestraField* best = nullptr;
    float bestD = FLT_MAX;
    for (int p = 0; p < count; ++p) {
        KestraField* other = FieldAt(p);
        if (other == field)
            continue;
        // Distances are truncated to whole pixels, and strict less-than keeps the first field
        // found at a tie.
        float const d = float(int(std::fabs(screen(other) - c)));
        if (d < bestD) {
            bestD = d;
            best = other;
        }
    }
    // The nearest field is returned only when it is under 10 scaled pixels away. At scale 1, an
    // offset of 9.7 counts and 10.2 does not. The distance is returned either way.
    return {best && bestD < float(dpi_scaled(10)) ? best : nullptr, bestD};
}

std::pair<int, float> KestraFieldEditor::FindNearestGuideline(KestraField* field, bool xAxis)
{
    AffineTransformMapper const m = Forward();
    float const s = SampleFactor();
    Coord2d<float> const p = FieldPos(field);
    Coord2d<float> const screen = m.Map(p.x * s, p.y * s);
    float const c = xAxis ? screen.x : screen.y;
    std::vector<Guideline> const& list = xAxis ? mGuidelinesX : mGuidelinesY;
    int best = -1;
    float bestD = FLT_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
        // Guideline positions are canvas pixels mapped with the scale and offset of one axis only.
        float const g = xAxis ? m.m11 * list[i].mPosition + m.dx : m.m22 * list[i].mPosition + m.dy;
        float const d = float(int(std::fabs(g - c)));
        if (d < bestD) {
            bestD = d;
            best = int(i);
        }
    }
    return {best >= 0 && bestD < float(dpi_scaled(10)) ? best : -1, bestD};
}

bool KestraFieldEditor::FindAlignment(KestraField* field, bool xAxis)
{
    // Every marker on this axis is cleared first, so only the winning match stays lit.
    std::vector<Guideline>& list = xAxis ? mGuidelinesX : mGuidelinesY;
    for (Guideline& g : list)
        g.mActive = false;
    int const axis = xAxis ? 0 : 1;
    // The count is read again on each pass, and only fields below it are touched.
    for (int p = 0; p < KestraFields::kMaxFields; ++p)
        if (p < mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue())
            FieldAt(p)->mEditorFlags[axis] = false;
    std::pair<KestraField*, float> const other = FindAlignedField(field, xAxis);
    std::pair<int, float> const guide = FindNearestGuideline(field, xAxis);
    if (!other.first && guide.first < 0)
        return false;
    // A guideline wins over an aligned field at equal distance.
    if (guide.first >= 0 && (!other.first || guide.second <= other.second))
        list[size_t(guide.first)].mActive = true;
    else
        other.first->mEditorFlags[axis] = true;
    mpAlignedField = field;
    return true;
}

int KestraFieldEditor::DuplicateFields(Mouse const& mouse)
{
    if (!CopyFields())
        return 0;
    return PasteFields(mouse);
}

int KestraFieldEditor::PasteFields(Mouse const& mouse)
{
    if (!mpKestraFields || mCopiedFields.empty())
        return 0;
    ParameterInt* countParameter = mpKestraFields->mpParameters->GetInt(Ids::COUNT);
    int const count = countParameter->GetValue();
    int const n = count + int(mCopiedFields.size());
    if (n > KestraFields::kMaxFields) {
        report_info(QCoreApplication::translate("KestraFieldEditor", "Maximum number of fields is %1.")
                        .arg(KestraFields::kMaxFields));
        return 0;
    }
    // Each paste since the last copy moves further away. The first lands at (+20, -20) field units
    // and the second at (+40, -40), so Duplicate, which copies first, always offsets by 20.
    int const k = ++mPasteCount;
    StartFieldsAction();
    Animation::Instance()->InvalidateCurrentFrame();
    mSelectedFields.clear();
    for (size_t i = 0; i < mCopiedFields.size(); ++i) {
        // Pasted fields fill the positions that follow the current count.
        int const position = count + int(i);
        KestraField* field = FieldAt(position);
        {
            QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
            *field = mCopiedFields[i];
        }
        Coord2d<float> const pos = FieldPos(field);
        SetFieldPos(field, Coord2d<float>(pos.x + 20.0f * float(k), pos.y - 20.0f * float(k)));
        mSelectedFields.insert(position);
    }
    SnapTypeFromSelection();
    UpdateBoundingBoxEditor(&mouse);
    if (mSnapType == SnapType::BOUNDING_BOX)
        mMode = Mode::BOUNDING_BOX;
    // The count is raised only after the new fields are written and selected.
    countParameter->SetValue(n);
    mpKestraFields->mCount = n;
    FinishFieldsAction();
    RunSelectionCallbacks();
    return 1;
}

// ---- The handle editor's object ----

BoundingBox<float> KestraFieldEditor::GetBoundingBox()
{
    // The box is in canvas pixels and encloses the selected centres only, not their handles.
    BoundingBox<float> box;
    float const s = SampleFactor();
    for (int p : mSelectedFields) {
        KestraField* field = FieldAt(p);
        if (!field)
            continue;
        Coord2d<float> const pos = FieldPos(field);
        box.Add(BoundingBox<float>(pos.x * s, pos.y * s, pos.x * s, pos.y * s));
    }
    return box;
}

BoundingBox<float> KestraFieldEditor::GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred)
{
    BoundingBox<float> box;
    float const s = SampleFactor();
    double const cs = std::cos(double(angle)), sn = std::sin(double(angle));
    for (int p : mSelectedFields) {
        KestraField* field = FieldAt(p);
        if (!field)
            continue;
        Coord2d<float> const pos = FieldPos(field);
        float const X = pos.x * s - float(pivotX), Y = pos.y * s - float(pivotY);
        // Each centre is rotated about the pivot. For example, an angle of pi/2 turns offset (10,
        // 0) into (0, 10).
        float const rx = float(cs * X - sn * Y), ry = float(sn * X + cs * Y);
        box.Add(BoundingBox<float>(rx, ry, rx, ry));
    }
    // A centred box is shifted so that its midpoint lies at the origin.
    if (centred && !box.IsEmpty()) {
        float const cx = (box.x0 + box.x1) * 0.5f, cy = (box.y0 + box.y1) * 0.5f;
        box = BoundingBox<float>(box.x0 - cx, box.y0 - cy, box.x1 - cx, box.y1 - cy);
    }
    return box;
}

void KestraFieldEditor::Translate(float dx, float dy)
{
    // The offsets are in canvas pixels and are divided by the sample factor: with factor 2, a
    // 10-pixel drag moves 5 field units.
    if (!mpKestraFields || dx * dx + dy * dy == 0.0f)
        return;
    // mInteracting is set here and nowhere in this file cleared. It keeps UpdateEditorMode and the
    // box updates from interfering with the drag.
    mInteracting = true;
    Animation::Instance()->InvalidateCurrentFrame();
    if (BrushKestra* brush = mpPainter ? mpPainter->GetBrushKestra() : nullptr)
        brush->mHighQuality = false;
    float const s = SampleFactor();
    for (int p : mSelectedFields) {
        KestraField* field = FieldAt(p);
        Coord2d<float> const pos = FieldPos(field);
        SetFieldPos(field, Coord2d<float>(pos.x + dx / s, pos.y + dy / s));
    }
    mFieldsMoved = true;
}

void KestraFieldEditor::RotateScale(float factor, float angle, float pivotX, float pivotY)
{
    if (!mpKestraFields || (factor == 1.0f && angle == 0.0f))
        return;
    mInteracting = true;
    Animation::Instance()->InvalidateCurrentFrame();
    if (BrushKestra* brush = mpPainter ? mpPainter->GetBrushKestra() : nullptr)
        brush->mHighQuality = false;
    float const s = SampleFactor();
    // The pivot arrives in canvas pixels and is converted to field units, like the positions.
    float const px = pivotX / s, py = pivotY / s;
    if (factor != 1.0f) {
        // With nothing selected, a scale only marks the fields as moved.
        if (mSelectedFields.empty()) {
            mFieldsMoved = true;
            return;
        }
        // Positions are divided by the factor about the pivot, and values by its square. With
        // factor 2, a field 10 units from the pivot ends 5 away and a mass of 8 becomes 2.
        float const sizes = 1.0f / (factor * factor);
        for (int p : mSelectedFields) {
            KestraField* field = FieldAt(p);
            Coord2d<float> const pos = FieldPos(field);
            SetFieldPos(field, Coord2d<float>((pos.x - px) / factor + px, (pos.y - py) / factor + py));
            ScaleFieldValue(field, Ids::FIELD_MASS, sizes);
            ScaleFieldValue(field, Ids::FIELD_DIST_Z, sizes);
            ScaleFieldValue(field, Ids::FIELD_DIST_LENGTH, sizes);
        }
    }
    // Rotation about the same pivot follows any scaling and works on the positions just written.
    if (angle != 0.0f) {
        double const cs = std::cos(double(angle)), sn = std::sin(double(angle));
        for (int p : mSelectedFields) {
            KestraField* field = FieldAt(p);
            Coord2d<float> const pos = FieldPos(field);
            float const X = pos.x - px, Y = pos.y - py;
            SetFieldPos(field, Coord2d<float>(float(X * cs - Y * sn + px), float(X * sn + Y * cs + py)));
        }
    }
    mFieldsMoved = true;
}
