/*
 * Computes simplex noise in one to four dimensions. Each function skews the point into a lattice
 * of simplices, finds its cell and the corners around it, and hashes each corner's integer
 * coordinates through kPerm to choose a gradient from the matching grad overload. A corner adds
 * that gradient applied to the point's offset, weighted by the fourth power of a falloff that is
 * zero beyond a fixed radius, and the sum is multiplied by a constant for that dimension. No state
 * is kept between calls.
 */
#include "common/painter/base/simplex_noise.h"

namespace
{

// Ken Perlin's reference permutation of 0..255, twice in a row so that sums of a lattice index
// and a looked-up entry need no second wrap.
unsigned char const kPerm[512] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,
    142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252,
    219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,
    175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230,
    220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209,
    76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186,
    3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,
    227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,
    221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178,
    185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,
    145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,
    45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,
    215, 61,  156, 180, 151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140,
    36,  103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,
    197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125,
    136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,
    216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100,
    109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,
    212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,
    44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,
    113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179,
    162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204,
    176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141,
    128, 195, 78,  66,  215, 61,  156, 180,
};

// Order of the corners of a 4D simplex, by the index built from the six pairwise comparisons of
// the offsets: entry k is the rank of coordinate k. Only 24 of the 64 rows are reachable.
unsigned char const kSimplex4[64][4] = {
    {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 0, 0, 0}, {0, 2, 3, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {1, 2, 3, 0}, {0, 2, 1, 3}, {0, 0, 0, 0}, {0, 3, 1, 2}, {0, 3, 2, 1}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {1, 3, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 3}, {0, 0, 0, 0}, {1, 3, 0, 2}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 3, 0, 1}, {2, 3, 1, 0}, {1, 0, 2, 3}, {1, 0, 3, 2}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 3, 1}, {0, 0, 0, 0}, {2, 1, 3, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 1, 3},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 0, 1, 2}, {3, 0, 2, 1}, {0, 0, 0, 0}, {3, 1, 2, 0},
    {2, 1, 0, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 1, 0, 2}, {0, 0, 0, 0}, {3, 2, 0, 1},
    {3, 2, 1, 0},
};

inline int fast_floor(float x)
{
    // Truncation rounds a negative non-integer up, so one is subtracted: -1.5 truncates to -1 and
    // gives -2.
    return x > 0 ? static_cast<int>(x) : static_cast<int>(x) - 1;
}

float grad(int hash, float x)
{
    // Bits 0-2 choose a magnitude of 1..8 and bit 3 its sign: hash 11 keeps h = 11, magnitude 1 +
    // 3 = 4, and bit 3 makes the result -4x.
    int const h = hash & 15;
    float g = 1.0f + static_cast<float>(h & 7);
    if (h & 8)
        g = -g;
    return g * x;
}

float grad(int hash, float x, float y)
{
    // Bit 2 swaps which offset is u and which is v, bit 0 negates u and bit 1 negates the doubled
    // v: h = 5 gives 2x - y.
    int const h = hash & 7;
    float const u = h < 4 ? x : y;
    float const v = h < 4 ? y : x;
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

float grad(int hash, float x, float y, float z)
{
    // The 16 hashes give signed sums of two offsets: h 0..3 use x and y, 4..7 x and z, 8..11 y and
    // z, and 12..15 pair y with x or z again, so those pairs come up more often.
    int const h = hash & 15;
    float const u = h < 8 ? x : y;
    float const v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

float grad(int hash, float x, float y, float z, float t)
{
    // Each run of eight hashes drops one coordinate: 0..7 use x, y, z; 8..15 x, y, t; 16..23 x, z,
    // t; 24..31 y, z, t; the low three bits set the three signs.
    int const h = hash & 31;
    float const u = h < 24 ? x : y;
    float const v = h < 16 ? y : z;
    float const w = h < 8 ? z : t;
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v) + ((h & 4) ? -w : w);
}

} // namespace

float simplex_noise(float x)
{
    // The point lies between lattice points i0 and i1, with offsets x0 and x1 from them: x = 2.25
    // gives i0 = 2, x0 = 0.25, x1 = -0.75.
    int const i0 = fast_floor(x);
    int const i1 = i0 + 1;
    float const x0 = x - static_cast<float>(i0);
    float const x1 = x0 - 1.0f;

    float n0 = 0.0f;
    // The falloff reaches zero one unit from a lattice point, so only the two neighbours can
    // contribute; with x0 = 0.25, t0 = 0.9375 and t1 = 1 - 0.5625 = 0.4375.
    float t0 = 1.0f - x0 * x0;
    if (t0 >= 0.0f) {
        t0 *= t0;
        // Masking with 0xff keeps the table index in 0..255 for negative and large cells alike.
        n0 = t0 * t0 * grad(kPerm[i0 & 0xff], x0);
    }
    float n1 = 0.0f;
    float t1 = 1.0f - x1 * x1;
    if (t1 >= 0.0f) {
        t1 *= t1;
        n1 = t1 * t1 * grad(kPerm[i1 & 0xff], x1);
    }
    return 0.25f * (n0 + n1);
}

float simplex_noise(float x, float y)
{
    float const F2 = 0.36602540f; // (sqrt(3) - 1) / 2
    float const G2 = 0.21132487f; // (3 - sqrt(3)) / 6

    // Skew into the lattice to find the cell, then unskew its origin back.
    float const s = (x + y) * F2;
    // Example: x = 1, y = 0.5 gives s ≈ 0.549, cell i = j = 1, t ≈ 0.423, and offsets x0 ≈ 0.423,
    // y0 ≈ -0.077.
    int const i = fast_floor(x + s);
    int const j = fast_floor(y + s);
    float const t = static_cast<float>(i + j) * G2;
    float const x0 = x - (static_cast<float>(i) - t);
    float const y0 = y - (static_cast<float>(j) - t);

    int i1;
    int j1;
    // The cell's diagonal splits it into two triangles and the larger offset picks one; in the
    // example x0 > y0, so the middle corner is one step along x.
    if (x0 > y0) {
        i1 = 1;
        j1 = 0;
    } else {
        i1 = 0;
        j1 = 1;
    }

    // Each unit of lattice coordinate sum unskews to a shift of G2 along the diagonal, hence + G2
    // for the middle corner and + 2 * G2 for the far corner, one step along both axes.
    float const x1 = x0 - static_cast<float>(i1) + G2;
    float const y1 = y0 - static_cast<float>(j1) + G2;
    float const x2 = x0 - 1.0f + 2.0f * G2;
    float const y2 = y0 - 1.0f + 2.0f * G2;

    // The nested lookups stay inside the doubled table: the largest index, 255 + 1 + 255 = 511, is
    // its last entry.
    int const ii = i & 0xff;
    int const jj = j & 0xff;

    float n0 = 0.0f;
    // Corners farther than the square root of 0.5 add nothing; raising the falloff to the fourth
    // power brings both it and its slope to zero at that radius.
    float t0 = 0.5f - x0 * x0 - y0 * y0;
    if (t0 >= 0.0f) {
        t0 *= t0;
        n0 = t0 * t0 * grad(kPerm[ii + kPerm[jj]], x0, y0);
    }
    float n1 = 0.0f;
    float t1 = 0.5f - x1 * x1 - y1 * y1;
    if (t1 >= 0.0f) {
        t1 *= t1;
        n1 = t1 * t1 * grad(kPerm[ii + i1 + kPerm[jj + j1]], x1, y1);
    }
    float n2 = 0.0f;
    float t2 = 0.5f - x2 * x2 - y2 * y2;
    if (t2 >= 0.0f) {
        t2 *= t2;
        n2 = t2 * t2 * grad(kPerm[ii + 1 + kPerm[jj + 1]], x2, y2);
    }
    return 40.0f * (n0 + n1 + n2);
}

float simplex_noise(float x, float y, float z)
{
    // In three dimensions the skew and unskew factors come out as 1/3 and 1/6, stored rounded to
    // float.
    float const F3 = 0.333333333f;
    float const G3 = 0.166666667f;

    float const s = (x + y + z) * F3;
    int const i = fast_floor(x + s);
    int const j = fast_floor(y + s);
    int const k = fast_floor(z + s);
    float const t = static_cast<float>(i + j + k) * G3;
    float const x0 = x - (static_cast<float>(i) - t);
    float const y0 = y - (static_cast<float>(j) - t);
    float const z0 = z - (static_cast<float>(k) - t);

    // The second and third corners follow the order of the offsets.
    int i1, j1, k1;
    int i2, j2, k2;
    // The cube cell holds six tetrahedra, one per ordering of the offsets; the second corner steps
    // along the largest offset and the third along the two largest. Example: x0 = 0.5, y0 = 0.2,
    // z0 = 0.3 takes the middle branch, stepping x first, then z.
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1;
            j1 = 0;
            k1 = 0;
            i2 = 1;
            j2 = 1;
            k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1;
            j1 = 0;
            k1 = 0;
            i2 = 1;
            j2 = 0;
            k2 = 1;
        } else {
            i1 = 0;
            j1 = 0;
            k1 = 1;
            i2 = 1;
            j2 = 0;
            k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0;
            j1 = 0;
            k1 = 1;
            i2 = 0;
            j2 = 1;
            k2 = 1;
        } else if (x0 < z0) {
            i1 = 0;
            j1 = 1;
            k1 = 0;
            i2 = 0;
            j2 = 1;
            k2 = 1;
        } else {
            i1 = 0;
            j1 = 1;
            k1 = 0;
            i2 = 1;
            j2 = 1;
            k2 = 0;
        }
    }

    // As in two dimensions, corner n sits n * G3 back along the diagonal after its lattice steps;
    // the last corner is one step on all three axes.
    float const x1 = x0 - static_cast<float>(i1) + G3;
    float const y1 = y0 - static_cast<float>(j1) + G3;
    float const z1 = z0 - static_cast<float>(k1) + G3;
    float const x2 = x0 - static_cast<float>(i2) + 2.0f * G3;
    float const y2 = y0 - static_cast<float>(j2) + 2.0f * G3;
    float const z2 = z0 - static_cast<float>(k2) + 2.0f * G3;
    float const x3 = x0 - 1.0f + 3.0f * G3;
    float const y3 = y0 - 1.0f + 3.0f * G3;
    float const z3 = z0 - 1.0f + 3.0f * G3;

    int const ii = i & 0xff;
    int const jj = j & 0xff;
    int const kk = k & 0xff;

    float n0 = 0.0f;
    float t0 = 0.6f - x0 * x0 - y0 * y0 - z0 * z0;
    if (t0 >= 0.0f) {
        t0 *= t0;
        // The hash nests one lookup per axis, z innermost, so each corner's integer coordinates
        // pick one gradient.
        n0 = t0 * t0 * grad(kPerm[ii + kPerm[jj + kPerm[kk]]], x0, y0, z0);
    }
    float n1 = 0.0f;
    float t1 = 0.6f - x1 * x1 - y1 * y1 - z1 * z1;
    if (t1 >= 0.0f) {
        t1 *= t1;
        n1 = t1 * t1 * grad(kPerm[ii + i1 + kPerm[jj + j1 + kPerm[kk + k1]]], x1, y1, z1);
    }
    float n2 = 0.0f;
    float t2 = 0.6f - x2 * x2 - y2 * y2 - z2 * z2;
    if (t2 >= 0.0f) {
        t2 *= t2;
        n2 = t2 * t2 * grad(kPerm[ii + i2 + kPerm[jj + j2 + kPerm[kk + k2]]], x2, y2, z2);
    }
    float n3 = 0.0f;
    float t3 = 0.6f - x3 * x3 - y3 * y3 - z3 * z3;
    if (t3 >= 0.0f) {
        t3 *= t3;
        n3 = t3 * t3 * grad(kPerm[ii + 1 + kPerm[jj + 1 + kPerm[kk + 1]]], x3, y3, z3);
    }
    return 32.0f * (n0 + n1 + n2 + n3);
}

float simplex_noise(float x, float y, float z, float w)
{
    float const F4 = 0.30901700f; // (sqrt(5) - 1) / 4
    float const G4 = 0.13819660f; // (5 - sqrt(5)) / 20

    float const s = (x + y + z + w) * F4;
    int const i = fast_floor(x + s);
    int const j = fast_floor(y + s);
    int const k = fast_floor(z + s);
    int const l = fast_floor(w + s);
    float const t = static_cast<float>(i + j + k + l) * G4;
    float const x0 = x - (static_cast<float>(i) - t);
    float const y0 = y - (static_cast<float>(j) - t);
    float const z0 = z - (static_cast<float>(k) - t);
    float const w0 = w - (static_cast<float>(l) - t);

    // Each comparison sets one bit, so c records the order of the four offsets; x0 > y0 > z0 > w0
    // sets all six bits and gives 63. A tie counts as not greater.
    int const c = (x0 > y0 ? 32 : 0) + (x0 > z0 ? 16 : 0) + (y0 > z0 ? 8 : 0) + (x0 > w0 ? 4 : 0) +
                  (y0 > w0 ? 2 : 0) + (z0 > w0 ? 1 : 0);
    unsigned char const* order = kSimplex4[c];

    // A coordinate of rank r steps up at corner 4 - r.
    int const i1 = order[0] >= 3 ? 1 : 0;
    // Example: with x0 > y0 > z0 > w0, x steps at corner 1, y at 2, z at 3 and w only at the last
    // corner, so j1 = 0 but j2 = j3 = 1.
    int const j1 = order[1] >= 3 ? 1 : 0;
    int const k1 = order[2] >= 3 ? 1 : 0;
    int const l1 = order[3] >= 3 ? 1 : 0;
    int const i2 = order[0] >= 2 ? 1 : 0;
    int const j2 = order[1] >= 2 ? 1 : 0;
    int const k2 = order[2] >= 2 ? 1 : 0;
    int const l2 = order[3] >= 2 ? 1 : 0;
    int const i3 = order[0] >= 1 ? 1 : 0;
    int const j3 = order[1] >= 1 ? 1 : 0;
    int const k3 = order[2] >= 1 ? 1 : 0;
    int const l3 = order[3] >= 1 ? 1 : 0;

    // Corner n is moved back n * G4 along the diagonal, up to 4 * G4 for the last corner, one step
    // on all four axes.
    float const x1 = x0 - static_cast<float>(i1) + G4;
    float const y1 = y0 - static_cast<float>(j1) + G4;
    float const z1 = z0 - static_cast<float>(k1) + G4;
    float const w1 = w0 - static_cast<float>(l1) + G4;
    float const x2 = x0 - static_cast<float>(i2) + 2.0f * G4;
    float const y2 = y0 - static_cast<float>(j2) + 2.0f * G4;
    float const z2 = z0 - static_cast<float>(k2) + 2.0f * G4;
    float const w2 = w0 - static_cast<float>(l2) + 2.0f * G4;
    float const x3 = x0 - static_cast<float>(i3) + 3.0f * G4;
    float const y3 = y0 - static_cast<float>(j3) + 3.0f * G4;
    float const z3 = z0 - static_cast<float>(k3) + 3.0f * G4;
    float const w3 = w0 - static_cast<float>(l3) + 3.0f * G4;
    float const x4 = x0 - 1.0f + 4.0f * G4;
    float const y4 = y0 - 1.0f + 4.0f * G4;
    float const z4 = z0 - 1.0f + 4.0f * G4;
    float const w4 = w0 - 1.0f + 4.0f * G4;

    // At each level of the four-deep lookup the index reaches at most 255 + 1 + 255 = 511, within
    // the doubled table.
    int const ii = i & 0xff;
    int const jj = j & 0xff;
    int const kk = k & 0xff;
    int const ll = l & 0xff;

    float n0 = 0.0f;
    // Each of the five corners contributes only within a radius of the square root of 0.6.
    float t0 = 0.6f - x0 * x0 - y0 * y0 - z0 * z0 - w0 * w0;
    if (t0 >= 0.0f) {
        t0 *= t0;
        n0 = t0 * t0 * grad(kPerm[ii + kPerm[jj + kPerm[kk + kPerm[ll]]]], x0, y0, z0, w0);
    }
    float n1 = 0.0f;
    float t1 = 0.6f - x1 * x1 - y1 * y1 - z1 * z1 - w1 * w1;
    if (t1 >= 0.0f) {
        t1 *= t1;
        n1 =
            t1 * t1 * grad(kPerm[ii + i1 + kPerm[jj + j1 + kPerm[kk + k1 + kPerm[ll + l1]]]], x1, y1, z1, w1);
    }
    float n2 = 0.0f;
    float t2 = 0.6f - x2 * x2 - y2 * y2 - z2 * z2 - w2 * w2;
    if (t2 >= 0.0f) {
        t2 *= t2;
        n2 =
            t2 * t2 * grad(kPerm[ii + i2 + kPerm[jj + j2 + kPerm[kk + k2 + kPerm[ll + l2]]]], x2, y2, z2, w2);
    }
    float n3 = 0.0f;
    float t3 = 0.6f - x3 * x3 - y3 * y3 - z3 * z3 - w3 * w3;
    if (t3 >= 0.0f) {
        t3 *= t3;
        n3 =
            t3 * t3 * grad(kPerm[ii + i3 + kPerm[jj + j3 + kPerm[kk + k3 + kPerm[ll + l3]]]], x3, y3, z3, w3);
    }
    float n4 = 0.0f;
    float t4 = 0.6f - x4 * x4 - y4 * y4 - z4 * z4 - w4 * w4;
    if (t4 >= 0.0f) {
        t4 *= t4;
        n4 = t4 * t4 * grad(kPerm[ii + 1 + kPerm[jj + 1 + kPerm[kk + 1 + kPerm[ll + 1]]]], x4, y4, z4, w4);
    }
    // All five terms are summed; corners outside the radius kept their 0 and change nothing.
    return 27.0f * (n0 + n1 + n2 + n3 + n4);
}
