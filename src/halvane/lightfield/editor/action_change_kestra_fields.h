#pragma once

#include "common/painter/actions/action.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"

#include <memory>
#include <optional>
#include <vector>

class ActionAddKeyframes;
class BoundingBoxEditor;
class KestraFields;
class PainterQtInterface;

// The undo step of one field-editor edit: the edited layer's fields, count, the editor's selection,
// snap type and handle editor on each side. It puts a side back into the layer it was recorded
// for (nothing when that layer is gone). With automatic keyframing it absorbs the keyframe action
// pushed right after it, so one undo reverts both.
class ActionChangeKestraFields : public Action
{
public:
    explicit ActionChangeKestraFields(PainterQtInterface* painter);
    ~ActionChangeKestraFields() override;

    void SaveStateBefore();
    void SaveStateAfter();

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_CHANGE_KESTRA_FIELDS; }
    int GetLayerId() const override { return -1; }
    void Merge(Action* other) override;
    bool CanMerge(Action const* other) override;
    bool HasEffect() const override;

    // The layer whose fields were recorded; -1 when none was found.
    int GetRecordedLayerId() const { return mLayerId; }

private:
    struct Side
    {
        std::unique_ptr<KestraFields> fields;
        std::optional<int> count;
        // In the editor's iteration order.
        std::vector<int> selection;
        KestraFieldEditor_SnapType::Enum snapType = KestraFieldEditor_SnapType::NONE;
        std::shared_ptr<BoundingBoxEditor const> box;
    };

    void SaveState(Side& side);
    void ResetKestraFields(Side const& side);

    PainterQtInterface* mpPainter = nullptr;
    int mLayerId = -1;
    Side mBefore;
    Side mAfter;
    std::unique_ptr<ActionAddKeyframes> mpKeyframesAction;
};

// The light-field layer that holds the field set, or null.
class LayerKestra;
LayerKestra* find_kestra_layer(PainterQtInterface* painter, KestraFields const* fields);
