#pragma once

#include "common/painter/base/coord2d.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class ActionManipulateBoundingBox;
class ActionMovePoints;
class BoundingBoxEditor;
class EditorPath;
class LayerEditable;
class LayerManager;
class Mouse;
class PainterQtInterface;
class QPainter;
class Viewport;

// Edits the stroke path of an editable layer on the canvas: picks, drags, adds and removes points,
// toggles snap points, drives the layer's two handle editors and hands every edit to the undo
// stack. Runs in the GUI thread; the painter thread only sets the mode (undo, redo, clearing) and
// changes the path while it holds the GUI thread paused.
//
// Modes: 0 off, 1 idle, 2 drag one point, 3 drag the points near the pointer, 4 add or remove,
// 5 the path's handles, 6 the strand set's handles.
class Editor
{
public:
    using Weights = std::vector<std::pair<int, float>>;

    Editor(PainterQtInterface* painter, Mouse* mouse, LayerManager* layers, Viewport* viewport);
    virtual ~Editor();
    Editor(Editor const&) = delete;
    Editor& operator=(Editor const&) = delete;

    void SetEditedPath(EditorPath* path, BoundingBoxEditor* pathBox, BoundingBoxEditor* strandsBox);
    // The layer's own path and handle editors.
    void SetEditedLayer(LayerEditable* layer);
    EditorPath* GetEditedPath() const { return mpPath; }
    BoundingBoxEditor* GetPathBoxEditor() const { return mpPathBoxEditor; }
    BoundingBoxEditor* GetStrandsBoxEditor() const { return mpStrandsBoxEditor; }
    void SetMode(int mode) { mMode = mode; }
    int GetMode() const { return mMode.load(); }
    PainterQtInterface* GetPainter() const { return mpPainter; }

    int GetCursor();
    void MousePress();
    void MouseMove();
    void MouseRelease();
    void ApplyPointSelection();
    void Draw(QPainter* painter);

    // Moves the handle box of mode 5 or 6 by (dx, dy) canvas pixels and asks for a repaint.
    void NudgeBox(float dx, float dy);
    // The main window's keys (Qt key codes and modifier bits). Control held switches modes 2 and 3
    // to 4 until it is let go; the arrows nudge the box of modes 5 and 6 by 1 canvas pixel, 10 with
    // Shift, Control or Alt. True when the key was used.
    bool KeyPress(int key, int modifiers);
    bool KeyRelease(int key, bool autoRepeat);

    int mHoveredPoint = -1;
    bool mOverlayHidden = false;

    // What the current gesture holds, for tests and the overlay.
    int GetDragPoint() const { return mDragPoint; }
    int GetSelectionAnchor() const { return mSelectionAnchor; }
    std::vector<int> const& GetSelection() const { return mSelection; }

    int FindNearestPoint(int radius, unsigned char minSnap);
    int FindNearestSplineSample(int radius);
    bool IsOnCurve(int sample);
    bool IsAnythingHit();

private:
    Coord2d<float> Pointer() const;
    Coord2d<float> PointerStep() const;
    Coord2d<float> ToScreen(Coord2d<float> const& p) const;
    float Zoom() const;
    LayerEditable* CurrentEditable() const;
    int CurrentLayerId() const;
    void AddToStack(std::unique_ptr<class Action> action);
    void TogglePointType(int index);
    void TogglePointUnderPointer();
    void PickPointsInRadius();
    void AddOrRemovePoint();
    void DragPoint();
    void DragSelection();
    void DrawPointMarks(QPainter* painter, int size, bool deleteVariant);
    // Weights belong to the path as it was when they were made: a path that lost points since
    // (undo, removal) or another path makes them useless and they are dropped.
    void NoteWeightsMade();
    bool WeightsStillValid();
    void DropWeights();

    PainterQtInterface* mpPainter;
    Mouse* mpMouse;
    LayerManager* mpLayerManager;
    Viewport* mpViewport;
    std::vector<int> mSelection;
    std::vector<int> mPointsInRadius;
    std::vector<bool> mSavedSnapFlags;
    EditorPath* mpPath = nullptr;
    BoundingBoxEditor* mpPathBoxEditor = nullptr;
    BoundingBoxEditor* mpStrandsBoxEditor = nullptr;
    Weights mDragWeights;
    std::vector<Weights> mSelectionWeights;
    // Written by the painter thread's undo and redo.
    std::atomic<int> mMode{1};
    bool mSelectionWeightsReady = false;
    std::unique_ptr<ActionMovePoints> mpPendingMove;
    std::unique_ptr<ActionManipulateBoundingBox> mpPendingBox;
    int mDragPoint = -1;
    int mSelectionAnchor = -1;
    int mModeBeforeControl = 0;
    bool mControlSwitched = false;
    EditorPath const* mpWeightsPath = nullptr;
    size_t mWeightsPointCount = 0;
};
