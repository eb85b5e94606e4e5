#pragma once

// Simplex noise in one to four dimensions, about -1..1, zero at the lattice points.
float simplex_noise(float x);
float simplex_noise(float x, float y);
float simplex_noise(float x, float y, float z);
float simplex_noise(float x, float y, float z, float w);
