/*
 * Declares a strand stroke as a vector of point samples, each with pressure, two angles, a
 * key-point flag, a helper flag and button state, plus the curve and segment lengths derived from
 * them. EditorPath also keeps a snapshot of the strand and pointer at the first frame, owned
 * through unique_ptr, along with change callbacks and paint parameters. The private Rebuild
 * rebuilds mSpline from all points through the static BuildSpline, and Notify runs the callbacks
 * with an empty key. The stroke takes part in bounding-box editing through the overridden
 * translate, rotate and scale methods.
 */
#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/base/coord2d.h"
#include "common/painter/strand/editor_path_paint_params.h"
#include "common/painter/strand/string_vec.h"
#include "common/painter/tools/bounding_box_editable_object.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

class Mouse;
class Viewport;

// One recorded pointer position of a strand stroke.
struct EditorPathPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float pressure = 0.0f;
    float angle = 0.0f;       // degrees between the two neighbours, 180 = straight
    float cornerAngle = 0.0f; // the sharper of the near and the wide angle
    bool isSnap = false;      // a key point
    bool isHelper = false;
    int mbut = 0; // button state, 0 = released
    int type = 0;
};

// An editable strand stroke: its points, the curve through them, the strand and pointer state at
// its start, the strand seed, the view scale it was drawn at and its paint parameters. Every change
// runs the change callbacks.
class EditorPath : public BoundingBoxEditableObject
{
public:
    using Weights = std::vector<std::pair<int, float>>;

    EditorPath();
    // Hand-written because the two unique_ptr members cannot be copied, so neither the copy
    // constructor nor the assignment can be defaulted.
    EditorPath(EditorPath const& other);
    ~EditorPath() override;

    EditorPath& operator=(EditorPath const& other);
    bool operator==(EditorPath const& other) const;
    bool operator!=(EditorPath const& other) const { return !(*this == other); }

    void AddCallback(QThread* thread, std::function<void()> const& fn, bool runNow);

    void AppendPoint(EditorPathPoint const& p);
    void AddPoint(float x, float y, float pressure, int type, int mbut);
    void InsertPoint(int index, EditorPathPoint const& p);
    void RemovePoint(int index);
    void MovePoint(int index, Coord2d<float> const& delta);
    void SetPointType(int index, int value);
    void Clear();

    void ComputePointAngles();
    void ComputeCornerAngles();
    void ComputeKeyPoints(int ignored, float scale);
    // Fills the same Weights type (pairs of an int and a float) that MovePointWithFalloff takes.
    // The two calls are meant as a pair around one drag.
    void ComputeDragWeights(int index, Weights* out, float scale);
    void MovePointWithFalloff(Weights const& w, float dx, float dy, int index);

    // Static, so it works on any point list and output vector, not only this stroke's own members.
    static void BuildSpline(int ignored, std::vector<EditorPathPoint> const& points,
                            std::vector<Coord2d<float>>* spline, unsigned char minFlag);
    static void FindPointsInRadius(int radius, float x, float y, unsigned char minFlag,
                                   std::vector<EditorPathPoint> const& points, std::vector<int>* out);
    void GetKeyNeighbours(int index, std::vector<int>* before, std::vector<int>* after) const;
    static Coord2d<float> FalloffCosine(float dx, float dy, float t);
    static Coord2d<float> FalloffGaussian(float dx, float dy, float t, float s, float e);

    void SetStringVec(StringVec const& s);
    void ResetStringVec(StringVec const& s, Viewport& viewport);
    void MoveStrandsAndMouse(float dx, float dy);
    void MoveMouse(float dx, float dy);
    void SetMouse(Mouse const& m);
    void SetMouseMapped(Mouse const& m, Viewport& viewport);
    // Only stores the flag; it runs no callbacks itself.
    void SetSuppressRepaint(bool value) { mSuppressRepaint = value; }
    void ScaleToCanvas(int oldWidth, int oldHeight, int newWidth, int newHeight, bool scaleContent, int oldBorder,
                       int newBorder);

    BoundingBox<float> GetBoundingBox() override;
    BoundingBox<float> GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred) override;
    void Translate(float dx, float dy) override;
    void RotateScale(float s, float angle, float pivotX, float pivotY) override;
    void ScaleAxis(float s, int mode, float angle, float pivotX, float pivotY) override;

    // These members are public, so writing to them directly does not go through Notify and runs no
    // callbacks.
    std::vector<EditorPathPoint> mPoints;
    std::vector<Coord2d<float>> mSpline;
    std::vector<float> mSegmentLengths;
    // Each snapshot is owned by this path alone.
    std::unique_ptr<StringVec> mpFirstFrameString;
    std::unique_ptr<Mouse> mpFirstFrameMouse;
    Callbacks<> mCallbacks;
    int mStringSeed = 0;
    float mViewportScale = 1.0f;
    bool mSuppressRepaint = false;
    EditorPathPaintParams mPaintParams;

private:
    // An empty tag type whose only visible use is to select the private constructor overload
    // below.
    struct NoLink
    {};
    explicit EditorPath(NoLink);
    // Uses the same empty key that the paint parameters' own change callbacks use.
    void Notify() { mCallbacks.Process(""); }
    // Passes 11 as the first argument and 0 as minFlag, and always rebuilds from the whole of
    // mPoints.
    void Rebuild() { BuildSpline(11, mPoints, &mSpline, 0); }
    void FillSegmentLengths(float scale);
};

std::ostream& operator<<(std::ostream& os, EditorPath const& path);
