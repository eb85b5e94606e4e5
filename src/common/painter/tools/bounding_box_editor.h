#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/coord2d.h"

#include <QColor>
#include <vector>

class BoundingBoxEditableObject;
class Mouse;
class QPainter;
class Viewport;

// A box with handles around an editable object on the canvas. Pointer drags on the handles move,
// turn and scale the object through its interface; the editor keeps its own handle points, in
// canvas (artwork) coordinates.
//
// Handles: 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 centre, 5 top middle,
// 6 right middle, 7 bottom middle, 8 left middle; 9 is the rotation ring. Copies are member-wise.
class BoundingBoxEditor
{
public:
    BoundingBoxEditor(Mouse* mouse, Viewport* viewport);
    virtual ~BoundingBoxEditor();
    BoundingBoxEditor(BoundingBoxEditor const&) = default;
    BoundingBoxEditor& operator=(BoundingBoxEditor const&) = default;

    void SetBoundingBox(float x0, float y0, float x1, float y1);
    void SetBoundingBox(BoundingBox<float> const& box) { SetBoundingBox(box.x0, box.y0, box.x1, box.y1); }
    void UpdateFromObject();
    void FitToObject(float cx, float cy, float pad);
    void Reset();
    // The rotation, mirroring and scales of a new editor; the box stays.
    void ResetTransform();

    // The pointer entry point: hover hit test or one drag step. Returns the active handle.
    int MouseMove(int hitRadius);
    int HitTest(int hitRadius);
    int GetCursor();
    void Translate(float dx, float dy);
    BoundingBox<float> GetObjectBoundingBox();
    bool Contains(Coord2d<float> const& p) const;

    // 0 both, 1 Control (turn only), 2 Shift (scale only): what a corner drag does.
    void SetModifierMode(int mode);

    void Draw(QPainter* painter);
    void DrawOutline(QPainter* painter);
    void DrawRotationHandle(QPainter* painter, int radius);
    void DrawHandles(QPainter* painter);

    Mouse* mpMouse = nullptr;
    BoundingBoxEditableObject* mpObject = nullptr;
    Viewport* mpViewport = nullptr;
    bool mTransforming = false;
    bool mLeftButtonDown = false;
    int mActiveHandle = -1;
    int mCursor = 3;
    bool mRefreshCursor = false;
    QColor mColor{"#c8c8c8"};
    float mAngle = 0.0f;
    std::vector<Coord2d<float>> mHandles;
    int mFlipSign = 1;
    float mAreaScale = 1.0f;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    Coord2d<float> mAnchor;
    int mCornerMode = 0;
    // Control is held over the box; its owner's key handling sets and clears it.
    bool mControlHeld = true;
    bool mNoRotationHandle = false;
    bool mNoEdgeHandles = false;
    bool mScaleAboutCentre = true;
    bool mPivotMode = false;
    Coord2d<float> mSnapOffset;
    float mMargin = 0.0f;

private:
    void Transform(bool applyToObject, bool rotate, bool scale);
    void Move();
    void ScaleEdge();
    Coord2d<float> Snap(float x0, float y0, float x1, float y1, float dx, float dy);
    void UpdateScales(float oldW, float oldH);
    float Zoom() const;
    Coord2d<float> Pointer() const;
    Coord2d<float> PreviousPointer() const;
    Coord2d<float> ToScreen(Coord2d<float> const& p) const;
};
