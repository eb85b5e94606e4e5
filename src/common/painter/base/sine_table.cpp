/*
 * Fills a shared 512-entry table with sines at steps of 2 pi / 512 and hands out a read-only
 * reference to it.
 */
#include "common/painter/base/sine_table.h"

#include <cmath>

namespace
{
std::array<float, 512>& table()
{
    // All zeros until init_sine_table runs.
    static std::array<float, 512> values{};
    return values;
}
} // namespace

void init_sine_table()
{
    const double step = 2.0 * 3.14159265358979323846 / 512.0;
    for (int i = 0; i < 512; ++i)
        table()[size_t(i)] = float(std::sin(step * i));
}

std::array<float, 512> const& sine_table()
{
    return table();
}
