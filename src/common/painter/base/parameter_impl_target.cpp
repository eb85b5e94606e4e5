#include "common/painter/base/parameter_impl_target.h"

#include "common/painter/base/float_to_int.h"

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
    return truncate_to_int(x);
}
