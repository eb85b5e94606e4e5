#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/callbacks.h"
#include "common/painter/base/coord2d.h"
#include "common/painter/core/mouse.h"
#include "common/painter/tools/bounding_box_editable_object.h"
#include "halvane/lightfield/editor/curve_editor.h"
#include "halvane/lightfield/kestra_field.h"

#include <QColor>
#include <QPoint>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

class ActionAddKeyframes;
class ActionChangeKestraFields;
class BoundingBoxEditor;
class KestraFields;
class Mouse;
class PainterQtInterface;
class QPainter;
class QPixmap;
class QRect;
class Viewport;
struct AffineTransformMapper;

struct KestraFieldEditor_SnapType
{
    enum Enum
    {
        CENTER = 0,
        DIST_LENGTH = 1,
        DIST_Z = 2,
        MASS = 3,
        BOUNDING_BOX = 4,
        NONE = 5,
    };
};

struct KestraFieldEditor_Mode
{
    enum Enum
    {
        IDLE = 0,
        DRAG_FIELD = 1,
        BOUNDING_BOX = 2,
        CROP = 3,
    };
};

// A guideline position in artwork units; active while a dragged field snaps to it.
struct KestraFieldEditor_Guideline
{
    float mPosition = 0.0f;
    bool mActive = false;
};

// The on-canvas editor of the fields of the current light-field layer: selection, dragging of a
// field's centre and handles, group moves, turns and scales through a bounding-box editor, copy,
// duplicate and delete, keyframes of fields, crop, and the overlay that shows it all. It lives in
// the GUI thread; each gesture or command that changes fields is one undo step.
class KestraFieldEditor : public BoundingBoxEditableObject
{
public:
    using SnapType = KestraFieldEditor_SnapType;
    using Mode = KestraFieldEditor_Mode;
    using Guideline = KestraFieldEditor_Guideline;

    explicit KestraFieldEditor(PainterQtInterface* painter);
    ~KestraFieldEditor() override;
    KestraFieldEditor(KestraFieldEditor const&) = delete;
    KestraFieldEditor& operator=(KestraFieldEditor const&) = delete;

    // State and set-up.
    // The set the editor shows and edits; the GUI thread reads it, so it is set there or with the
    // GUI thread held.
    void SetKestraFields(KestraFields* fields);
    KestraFields* GetKestraFields() const { return mpKestraFields; }
    // Called as a set is destroyed, in the destroying thread: when it is the editor's set, the
    // editor lets go of it (and of the selection in it) with the GUI thread held.
    void LetGoOf(KestraFields const* going);
    PainterQtInterface* GetPainter() const { return mpPainter; }
    std::unordered_set<int>& GetSelectedFields() { return mSelectedFields; }
    SnapType::Enum GetSnapType() const { return mSnapType; }
    void SetSnapType(SnapType::Enum type) { mSnapType = type; }
    Mode::Enum GetMode() const { return mMode; }
    BoundingBoxEditor* GetBoundingBoxEditor() const { return mpBoundingBoxEditor; }
    // Replaces the handle editor by a copy of box (none for null); the copy edits this editor.
    void SetBoundingBoxEditorCopy(BoundingBoxEditor const* box);
    void UpdateEditorMode();
    void ResetBoundingBox(bool force);
    void UpdateBoundingBox(bool force);
    void SetModifierMode(int mode);
    void SetShiftPressed(bool pressed);
    bool IsCropMode() const { return mMode == Mode::CROP; }
    void SetCropMode(bool on);
    void SetEditMode(bool on);
    bool IsEditMode() const { return mEditMode; }
    bool IsSelectionRectLargeEnough() const;
    void StartCropRect(Mouse const& mouse);
    bool IsInSelectionRect(Coord2d<float> const& p) const;
    QPoint GetSelectionRectMin() const;
    QPoint GetSelectionRectMax() const;
    QRect const* GetSelectionRect() const { return mpSelectionRect; }
    void UpdateBoundingBoxEditor(Mouse const* mouse);
    void UpdateGuidelines();
    void OnArtworkInitialized() { UpdateGuidelines(); }
    int GetHoverCursor(Mouse const& mouse);
    int GetCursorType(Mouse const& mouse);
    void StartInteractiveRender();
    void FinishInteractiveRender();

    // Selection and field commands.
    bool IsSelectionEditable() const;
    void ClearSelection();
    void SetSelectedFields(std::unordered_set<int> const& fields);
    std::pair<int, int> HitTest(Mouse const& mouse);
    void CollectHits(Mouse const& mouse);
    void StartFieldsAction();
    void FinishFieldsAction();
    // frames: the timeline's selected frames (emptied by the step's undo and redo), or null for
    // the current frame.
    void StartKeyframesAction(std::shared_ptr<std::set<int>> const& frames);
    void FinishKeyframesAction(std::shared_ptr<std::set<int>> const& frames);
    void SetKeyframes();
    void SetKeyframesForFields();
    // The keys at the current frame as an undo step of their own, which the edit just before joins
    // it to when it can take them; inside an open keyframe step they are part of that step.
    void SetKeyframesAsStep();
    bool RemoveKeyframes(int frame, bool dropCachedFrames);
    void DeleteFields();
    void AddField();
    bool SelectAllFields(Mouse const* mouse);
    bool CopyFields();
    bool Copy();
    bool CopyFieldParameters();
    void RandomizeFields();
    std::pair<KestraField*, float> FindAlignedField(KestraField* field, bool xAxis);
    std::pair<int, float> FindNearestGuideline(KestraField* field, bool xAxis);
    bool FindAlignment(KestraField* field, bool xAxis);
    int DuplicateFields(Mouse const& mouse);
    int PasteFields(Mouse const& mouse);

    // Pointer.
    void MousePress(Mouse const& mouse);
    void MouseMove(Mouse const& mouse);
    void MouseRelease(Mouse const& mouse);

    // Overlay.
    void Draw(QPainter* painter);
    // Differs whenever the editor's own part of what Draw shows has changed (mode, selection,
    // handles, guidelines, the selected field's keys); the canvas repaints on a new stamp.
    uint64_t GetOverlayStamp() const;
    void DrawField(QPainter* painter, int position);
    void GetFieldMarkerStyle(int position, int shape, QColor* colour, QPixmap** marker) const;
    void DrawGuidelineTicks(QPainter* painter);
    void DrawSelectionRect(QPainter* painter);

    // The handle editor's object: the selected fields' centres, in artwork units.
    BoundingBox<float> GetBoundingBox() override;
    BoundingBox<float> GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred) override;
    void Translate(float dx, float dy) override;
    void RotateScale(float factor, float angle, float pivotX, float pivotY) override;
    void ScaleAxis(float, int, float, float, float) override {}

    // Field geometry, shared with the undo actions and the tests.
    KestraField* FieldAt(int position) const;
    float SampleFactor() const;
    float Zoom() const;
    Coord2d<float> PointerInFieldUnits(Mouse const& mouse) const;
    Coord2d<float> FieldOnScreen(int position) const;
    static int HandleHitRadius();
    static int CentreHitRadius();

    Callbacks_Impl<CALLBACKS_THREAD_AWARE, bool> mEditModeCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE, std::unordered_set<int> const&> mSelectionCallbacks;
    Callbacks_Impl<CALLBACKS_THREAD_AWARE> mPointerReleasedCallbacks;

    bool mEditingEnabled = true;
    bool mFieldsMoved = false;
    // Also written by the artwork reader, in the painter thread.
    std::atomic<bool> mLockOnGuides{false};
    bool mInteracting = false;
    std::vector<Guideline> mGuidelinesX;
    std::vector<Guideline> mGuidelinesY;
    std::vector<KestraField> mCopiedFields;
    int mPasteCount = 0;
    std::vector<std::pair<int, int>> mHits;
    int mLastHitSnapType = SnapType::NONE;
    int mLastHitField = -1;
    Coord2d<float> mGrabOffset;

private:
    std::vector<std::pair<int, int>> HitsAt(Mouse const& mouse) const;
    bool SelectOnPress(Mouse const& mouse);
    int SelectFieldAt(Mouse const& mouse);
    void ToggleFieldSelection(Mouse const& mouse);
    void StartSelectionRect(Mouse const& mouse);
    void UpdateRectSelection();
    void DragFieldPart(Mouse const& mouse);
    bool SnapDraggedField(Mouse const& mouse);
    void ApplyCrop();
    void ApplyPick(std::pair<int, int> const& pick, bool checkCurrent);
    void SnapTypeFromSelection();
    void DeleteBoundingBoxEditor();
    void RunSelectionCallbacks() { mSelectionCallbacks.Process("", mSelectedFields); }
    void DrawMarker(QPainter* painter, QPixmap const* marker, float x, float y);
    void SetFieldPos(KestraField* field, Coord2d<float> const& pos);
    void SetFieldValueIn(KestraField* field, int id, float input);
    void ScaleFieldValue(KestraField* field, int id, float factor);
    float FieldValueIn(KestraField* field, int id) const;
    Coord2d<float> FieldPos(KestraField const* field) const;
    AffineTransformMapper Forward() const;
    AffineTransformMapper Inverse() const;
    std::vector<int> KeyframePositions() const;

    KestraFields* mpKestraFields = nullptr;
    // mpKestraFields as another thread may compare it while a set goes.
    std::atomic<KestraFields const*> mLinkedFields{nullptr};
    Callbacks<KestraFields const*>::CallbackWeak mFieldsGoing;
    PainterQtInterface* mpPainter = nullptr;
    Viewport* mpViewport = nullptr;
    std::unordered_set<int> mSelectedFields;
    SnapType::Enum mSnapType = SnapType::NONE;
    // Switched from the GUI thread (the Edit button), read by the pointer commands in the painter
    // thread.
    std::atomic<bool> mEditMode{false};
    std::map<int, std::map<int, QPixmap*>> mSnapPixmaps;
    Mode::Enum mMode = Mode::IDLE;
    int mCursorType = 3;
    QRect* mpSelectionRect = nullptr;
    BoundingBoxEditor* mpBoundingBoxEditor = nullptr;
    std::unordered_set<KestraField*> mFieldsBeforeRect;
    KestraField* mpAlignedField = nullptr;
    ActionChangeKestraFields* mpFieldsAction = nullptr;
    ActionAddKeyframes* mpKeyframesAction = nullptr;
    // The frames the pending keyframe step records (-1: the current frame).
    std::set<int> mKeyframesActionFrames;
    bool mHadSelectionOnPress = false;
    // The pointer state last handed in; the handle editor reads this copy, never the caller's.
    Mouse mPointer;
    CurveEditor mCurveEditor;
};
