#pragma once

// The kind of an undo action. The numbers are stored in every action and must not change.
struct ActionType
{
    enum Enum : int
    {
        MULTIACTION = 0,
        ACTION_ADD_POINT = 1,
        ACTION_REMOVE_POINT = 2,
        ACTION_BRUSH_STROKE_BITMAP = 3,
        ACTION_BRUSH_STROKE_EDITABLE = 4,
        ACTION_BRUSH_STROKE_FLUID = 5,
        ACTION_CHANGE_LAYER_ORDER = 6,
        ACTION_CHANGE_POINT_TYPE = 7,
        ACTION_GROUP_CHANGE_POINT_TYPE = 8,
        ACTION_COLLAPSE_LAYER = 9,
        ACTION_DELETE_LAYER = 10,
        ACTION_DUPLICATE_LAYER = 11,
        ACTION_LAYER_PARAMETERS_CHANGE = 12,
        ACTION_MANIPULATE_BOUNDING_BOX = 13,
        ACTION_MOVE_POINTS = 14,
        ACTION_NEW_LAYER = 15,
        ACTION_REMOVE_LAYER = 16,
        ACTION_VECTOR_STROKE_PARAMETERS_CHANGE = 17,
        ACTION_CONVERT_LAYER_TO_BITMAP = 18,
        ACTION_TILT = 19,
        ACTION_CHANGE_KESTRA_FIELDS = 20,
        ACTION_CHANGE_PARAMETER = 21,
        ACTION_CHANGE_PARAMETERS = 22,
        ACTION_CHANGE_GRADIENT = 23,
        ACTION_ADD_KEYFRAMES = 24,
        ACTION_REMOVE_KEYFRAMES = 25,
        ACTION_MOVE_KEYFRAMES = 26,
        ACTION_CHANGE_SAMPLE_FACTOR = 27,
        ACTION_SWITCH_TILING = 28,
    };
};

// The enumerator's name ("MULTIACTION", "ACTION_ADD_POINT", ...); "" for a number outside the list.
char const* action_type_name(ActionType::Enum type);
