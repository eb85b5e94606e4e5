/*
 * Maps an action type to its name by indexing a fixed table.
 */
#include "common/painter/actions/action_type.h"

char const* action_type_name(ActionType::Enum type)
{
    static char const* const names[] = {
        "MULTIACTION",
        "ACTION_ADD_POINT",
        "ACTION_REMOVE_POINT",
        "ACTION_BRUSH_STROKE_BITMAP",
        "ACTION_BRUSH_STROKE_EDITABLE",
        "ACTION_BRUSH_STROKE_FLUID",
        "ACTION_CHANGE_LAYER_ORDER",
        "ACTION_CHANGE_POINT_TYPE",
        "ACTION_GROUP_CHANGE_POINT_TYPE",
        "ACTION_COLLAPSE_LAYER",
        "ACTION_DELETE_LAYER",
        "ACTION_DUPLICATE_LAYER",
        "ACTION_LAYER_PARAMETERS_CHANGE",
        "ACTION_MANIPULATE_BOUNDING_BOX",
        "ACTION_MOVE_POINTS",
        "ACTION_NEW_LAYER",
        "ACTION_REMOVE_LAYER",
        "ACTION_VECTOR_STROKE_PARAMETERS_CHANGE",
        "ACTION_CONVERT_LAYER_TO_BITMAP",
        "ACTION_TILT",
        "ACTION_CHANGE_KESTRA_FIELDS",
        "ACTION_CHANGE_PARAMETER",
        "ACTION_CHANGE_PARAMETERS",
        "ACTION_CHANGE_GRADIENT",
        "ACTION_ADD_KEYFRAMES",
        "ACTION_REMOVE_KEYFRAMES",
        "ACTION_MOVE_KEYFRAMES",
        "ACTION_CHANGE_SAMPLE_FACTOR",
        "ACTION_SWITCH_TILING",
    };
    // The name's index is the enum's integer value, so the table order must follow the enum's
    // order; the table has 29 entries.
    int const n = int(sizeof(names) / sizeof(names[0]));
    int const i = int(type);
    // A negative value, or one at or past the table size such as 29, gives an empty string instead
    // of reading outside the table.
    return i >= 0 && i < n ? names[i] : "";
}
