#include "common/painter/actions/action_brush_stroke_bitmap.h"

#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/actions/scratch_image.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"

#include <QtGlobal>
#include <algorithm>
#include <new>
#include <stdexcept>

namespace
{
// The image of a bitmap layer that holds the whole box; null for anything else.
Image* ImageHolding(Layer* layer, BoundingBox<int> const& box)
{
    auto* bitmap = dynamic_cast<LayerBitmap*>(layer);
    Image* image = bitmap ? bitmap->GetImage() : nullptr;
    if (image == nullptr || image->GetPixels() == nullptr)
        return nullptr;
    if (box.x0 < 0 || box.y0 < 0 || box.x1 >= image->GetWidth() || box.y1 >= image->GetHeight())
        return nullptr;
    return image;
}
} // namespace

ActionBrushStrokeBitmap::ActionBrushStrokeBitmap(int layerId, LayerManager* layerManager, int kind,
                                                 std::vector<ColorAuc> const& colors)
    : Action(ActionType::ACTION_BRUSH_STROKE_BITMAP)
    , mLayerId(layerId)
    , mpLayerManager(layerManager)
    , mColors(colors)
    , mKind(kind)
{}

ActionBrushStrokeBitmap::~ActionBrushStrokeBitmap() = default;

void ActionBrushStrokeBitmap::ExtendDirtyBox(int x0, int y0, int x1, int y1)
{
    mDirtyBox.Add(BoundingBox<int>(x0, y0, x1, y1));
}

void ActionBrushStrokeBitmap::Finish()
{
    for (;;) {
        try {
            Record();
            return;
        } catch (std::bad_alloc const&) {
            // Older steps make room for this one; with none left to free the caller gives up.
            if (!release_oldest_actions())
                throw;
        }
    }
}

void ActionBrushStrokeBitmap::Record()
{
    mRawDifference.clear();
    mSigns.clear();
    mStream.clear();
    if (mDirtyBox.IsEmpty())
        return;

    Image* after = ImageHolding(LookUpLayer(), mDirtyBox);
    Image const* before = GetScratchImage().GetImage();
    if (after == nullptr || before->GetPixels() == nullptr || before->GetWidth() != after->GetWidth() ||
        before->GetHeight() != after->GetHeight()) {
        // Nothing sound can be recorded; without a box the stack does not keep the step.
        qWarning("ActionBrushStrokeBitmap: layer %d is not a bitmap layer of the scratch image's size "
                 "holding the changed box; the change is not recorded",
                 mLayerId);
        mDirtyBox.Reset();
        return;
    }

    mIsRaw = record_image_difference(mRunUnit, before->GetPixels(), after->GetPixels(), after->GetWidth(),
                                     mDirtyBox, mSigns, mStream, mRawDifference);
}

void ActionBrushStrokeBitmap::ApplyDifference(bool redo)
{
    if (mDirtyBox.IsEmpty())
        return;
    Image* image = ImageHolding(LookUpLayer(), mDirtyBox);
    if (image == nullptr) {
        qWarning(
            "ActionBrushStrokeBitmap: layer %d is gone or no longer holds the changed box; nothing to %s",
            mLayerId, redo ? "redo" : "undo");
        return;
    }
    bool const applied = mIsRaw ? apply_raw_difference(mRawDifference, mSigns, image->GetPixels(),
                                                       image->GetWidth(), mDirtyBox, redo)
                                : apply_image_difference(mStream, mSigns, image->GetPixels(),
                                                         image->GetWidth(), mDirtyBox, redo);
    if (!applied)
        throw std::runtime_error("The recorded change of the layer is damaged.");
    image->AddDirtyRect(mDirtyBox.x0, mDirtyBox.y0, mDirtyBox.x1, mDirtyBox.y1);
    GetScratchImage().CopyFrom(image);
    MakeLayerCurrent();
}

bool ActionBrushStrokeBitmap::CanMerge(Action const* other)
{
    auto const* o = dynamic_cast<ActionBrushStrokeBitmap const*>(other);
    if (o == nullptr)
        return false;
    // Merged, the other change could never be undone on its own: only one on the same pixels may
    // fold in.
    if (o->mLayerId != mLayerId || !(o->mDirtyBox == mDirtyBox))
        return false;
    if (o->mKind == Kind::CLEAR && mKind == Kind::CLEAR)
        return true;
    if (o->mKind == Kind::FILL && mKind == Kind::FILL && o->mColors == mColors)
        return true;
    // Equal records of a real change would make one step that takes back only one of them.
    return o->mIsRaw == mIsRaw && o->mSigns == mSigns && o->mRawDifference == mRawDifference &&
           o->mStream == mStream && o->RecordsNoChange();
}

bool ActionBrushStrokeBitmap::RecordsNoChange() const
{
    if (mIsRaw)
        return std::all_of(mRawDifference.begin(), mRawDifference.end(),
                           [](unsigned char m) { return m == 0; });
    // With the zero run unit an unchanged box is a single run block.
    return mStream.size() == 9 && mStream[4] == 0;
}

Layer* ActionBrushStrokeBitmap::LookUpLayer() const
{
    return mpLayerManager ? mpLayerManager->GetLayerById(mLayerId) : nullptr;
}

void ActionBrushStrokeBitmap::MakeLayerCurrent()
{
    if (mpLayerManager)
        mpLayerManager->SetCurrentLayerById(mLayerId, true);
}
