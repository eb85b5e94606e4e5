#pragma once

#include <climits>

// Float-to-int conversion is undefined for values no int holds (and for not-a-number), so every
// conversion of a value that may lie outside checks through here first.

// Whether truncating x toward zero gives an int: -2^31 - 1 < x < 2^31.
inline bool truncates_to_int(double x)
{
    return x > -2147483649.0 && x < 2147483648.0;
}

// x truncated toward zero, saturating at the ends of int; not-a-number gives 0. Floats convert to
// double exactly, so this serves them too.
inline int truncate_to_int(double x)
{
    if (truncates_to_int(x))
        return static_cast<int>(x);
    return x > 0.0 ? INT_MAX : (x < 0.0 ? INT_MIN : 0);
}
