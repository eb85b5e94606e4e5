#pragma once

// Where the Delete command goes.
struct RemoveTarget
{
    enum Enum
    {
        NOTHING,
        CLEAR_LAYER,
        REMOVE_KEYFRAMES,
        DELETE_FIELDS,
    };
};

// rendering: an animation render runs; the two focus flags say whether the canvas or the timeline
// has the keyboard focus; fieldsEditable: the field editor's selection can be deleted;
// keyframesSelected: the timeline has selected keyframes.
inline RemoveTarget::Enum choose_remove_target(bool rendering, bool canvasFocus, bool timelineFocus,
                                               bool fieldsEditable, bool keyframesSelected)
{
    if (rendering)
        return RemoveTarget::NOTHING;
    if (!canvasFocus && !timelineFocus)
        return RemoveTarget::CLEAR_LAYER;
    if (keyframesSelected && !fieldsEditable)
        return RemoveTarget::REMOVE_KEYFRAMES;
    if (!keyframesSelected && fieldsEditable)
        return RemoveTarget::DELETE_FIELDS;
    // Both or neither: the focused one decides.
    return timelineFocus ? RemoveTarget::REMOVE_KEYFRAMES : RemoveTarget::DELETE_FIELDS;
}
