#pragma once

#include <array>

// The process-wide table of 512 sines over one turn (step 2 pi / 512). Start-up fills it once
// before any other thread exists; afterwards it is only read.
void init_sine_table();
std::array<float, 512> const& sine_table();
