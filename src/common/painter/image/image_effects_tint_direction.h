#pragma once

#include <string>

// Where the tint effect's gradient runs from; light-field sets store one and the artwork file
// writes it as text.
struct ImageEffectsTintDirection
{
    enum Enum : int
    {
        UP = 0,
        DOWN = 1,
        LEFT = 2,
        RIGHT = 3,
    };

    // "DOWN", "LEFT" or "RIGHT" for 1..3; "UP" for 0 and every other value.
    static std::string ToString(int value);
};
