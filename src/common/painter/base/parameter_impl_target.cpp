#include "common/painter/base/parameter_impl_target.h"

#include <climits>
#include <cmath>

float parameter_round_to_step(float input, float step)
{
    float const q = input / step;
    // std::round sends halves away from zero; a quotient of 2^23 or more is already whole.
    return std::round(q) * step;
}

int parameter_round_to_int(float x)
{
    return parameter_truncate_to_int(std::round(x));
}

int parameter_truncate_to_int(float x)
{
    if (std::isnan(x))
        return 0;
    // 2^31 is the first float above INT_MAX; every float below it converts exactly.
    if (x >= 2147483648.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(x);
}
