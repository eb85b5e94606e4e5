#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

class Parameter;
class PainterQtInterface;

// What the timeline needs of the program's light fields: the keyed parameters of each field, the
// field editor's selection and keyframe commands, and the light-field layer and brush. All calls
// come from the GUI thread.
class TimelineFields
{
public:
    // The keyed parameters of a field, in the order keys are collected.
    enum Kind
    {
        POS,
        MASS,
        DIST_Z,
        DIST_LENGTH,
    };

    virtual ~TimelineFields() = default;

    // Whether the field editor holds a field set.
    virtual bool HasFieldSet() = 0;
    virtual int GetFieldCount() = 0;
    // Null when the field has no such parameter.
    virtual Parameter* GetParameter(int field, Kind kind) = 0;
    // The fields selected in the editor, in the editor's order.
    virtual std::vector<int> GetSelectedFields() = 0;
    // Called in the GUI thread whenever the editor's selection changes.
    virtual void SetSelectionChangedHandler(std::function<void()> handler) = 0;

    // The field editor's undoable keyframe commands; frames: the timeline's selection or null.
    virtual void StartKeyframesAction(std::shared_ptr<std::set<int>> const& frames) = 0;
    virtual void FinishKeyframesAction(std::shared_ptr<std::set<int>> const& frames) = 0;
    virtual void SetKeyframes() = 0;
    // frame 0 means the current frame.
    virtual bool RemoveKeyframes(int frame, bool dropCachedFrames) = 0;

    // The field brush previews quickly while the frame is scrubbed.
    virtual void BeginPreview() = 0;
    // After a pointer release: the picture is composed again, and rendered again in full when
    // rendering is on.
    virtual void EndPreview() = 0;
    virtual bool HasLightFieldLayer() = 0;
    // The current frame's cached picture is shown instead of a new render.
    virtual void ShowCachedFrame() = 0;
    // While the animation renders, the fields on the canvas are shown but cannot be edited.
    virtual void SetEditingEnabled(bool enabled) = 0;
};

using TimelineFieldsFactory = std::function<std::unique_ptr<TimelineFields>(PainterQtInterface*)>;

// The program says how its fields are reached; without it the timeline shows no keys.
void set_timeline_fields_factory(TimelineFieldsFactory factory);
std::unique_ptr<TimelineFields> make_timeline_fields(PainterQtInterface* painter);
