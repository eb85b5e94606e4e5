#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/diff_stream_reader.h"
#include "common/painter/base/bounding_box.h"
#include "common/painter/image/color_a.h"

#include <vector>

class Layer;
class LayerManager;

// The undo step of a change to the pixels of one bitmap layer: a stroke, a fill, a clear, or a
// confirmed transform. It keeps no image: while the change runs it only collects the box that
// was drawn; Finish compares the process-wide scratch image (the layer before the change) with
// the layer inside that box and keeps the signed difference, as a run-length stream or, when that
// would be larger, as a plain magnitude plane. Undo and redo apply it to the layer in place.
// Everything runs in the painter thread.
class ActionBrushStrokeBitmap : public Action
{
public:
    // What the change was; only merging tells them apart.
    struct Kind
    {
        enum Enum
        {
            STROKE = 0, // a painting tool other than the fill, or a whole-layer change
            CLEAR = 1,  // the current layer cleared
            FILL = 2,   // a fill; the colours are the palette's at its start
        };
    };

    ActionBrushStrokeBitmap(int layerId, LayerManager* layerManager, int kind,
                            std::vector<ColorAuc> const& colors);
    ~ActionBrushStrokeBitmap() override;

    void Undo() override { ApplyDifference(false); }
    void Redo() override { ApplyDifference(true); }
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_BRUSH_STROKE_BITMAP; }
    // The painter reads mLayerId itself.
    int GetLayerId() const override { return -1; }
    // A merged change is already in this one's record.
    void Merge(Action*) override {}
    bool CanMerge(Action const* other) override;
    bool HasEffect() const override { return !mDirtyBox.IsEmpty(); }

    // Grows the box by an inclusive rectangle; an empty one changes nothing.
    void ExtendDirtyBox(int x0, int y0, int x1, int y1);
    // Records the difference between the scratch image and the layer inside the box; called once,
    // after the last pixel of the change was written and before the scratch image is refreshed.
    // When memory runs out the oldest undo steps are freed and the recording starts again; when
    // nothing more can be freed, std::bad_alloc leaves it.
    void Finish();
    // Undo (redo false) or redo in place, then the scratch image takes the layer's pixels and the
    // layer becomes current.
    void ApplyDifference(bool redo);

    // The record, for inspection.
    bool IsRaw() const { return mIsRaw; }
    int GetKind() const { return mKind; }
    BoundingBox<int> const& GetDirtyBox() const { return mDirtyBox; }
    std::vector<unsigned char> const& GetRawDifference() const { return mRawDifference; }
    std::vector<unsigned char> const& GetSigns() const { return mSigns; }
    std::vector<unsigned char> const& GetStream() const { return mStream; }

    int const mLayerId;

protected:
    // The layer manager's layer with mLayerId (null when there is none), and making it the current
    // layer (updating the current-layer parameter).
    virtual Layer* LookUpLayer() const = 0;
    virtual void MakeLayerCurrent() = 0;

    LayerManager* const mpLayerManager;

private:
    // One attempt of Finish, from the start.
    void Record();
    // Whether the record says the change left every byte as it was.
    bool RecordsNoChange() const;

    std::vector<unsigned char> mRawDifference;
    std::vector<unsigned char> mSigns;
    std::vector<unsigned char> mStream;
    BoundingBox<int> mDirtyBox;
    bool mIsRaw = false;
    DiffUnit const mRunUnit = {0, 0, 0, 0};
    std::vector<ColorAuc> mColors;
    int const mKind;
};
