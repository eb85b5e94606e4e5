#pragma once

// The program's pseudo-random numbers: a linear congruential generator with 15-bit results
// (0..32767), so sequences are the same on every platform. Each thread has its own state,
// seeded 1 until it calls srand15.
int rand15();
// The next count values of rand15 in order, for loops that draw many at once.
void rand15_fill(int* out, int count);
// rand15_fill in AVX2 lanes, for callers that checked the processor has AVX2: the same values and
// the same state afterwards.
void rand15_fill_avx2(int* out, int count);
void srand15(unsigned int seed);

constexpr int RAND15_MAX = 32767;
