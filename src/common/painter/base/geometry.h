#pragma once

#include "common/painter/base/coord2d.h"

#include <utility>
#include <vector>

// Distance of P from the infinite line through A and B (not from the segment).
float distance_point_to_line(float ax, float ay, float bx, float by, float px, float py);

// Whether P1 and P2 lie on the same side of the line through A and B; a point on the line counts
// as being on both sides.
bool points_on_same_side(float p1x, float p1y, float p2x, float p2y, float ax, float ay, float bx, float by);

// The line through A and B as a*x + b*y + c = 0.
void line_coefficients(float ax, float ay, float bx, float by, float& a, float& b, float& c);

// Signed area of the closed polygon through the points; positive for (0,0), (0,1), (1,1), (1,0).
float polygon_area(std::vector<Coord2d<float>> const& points);
float polygon_area(Coord2d<float> const* points, int count);

// p(t) = c0 + c1*t + c2*t^2 + c3*t^3 on 0 <= t <= 1.
struct CubicPoly
{
    float c0 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    float c3 = 0.0f;

    // Hermite segment from x0 to x1 with end tangents t0 and t1.
    void InitCubic(float x0, float x1, float t0, float t1);
    // Uniform Catmull-Rom segment from x1 to x2.
    void InitCatmullRom(float x0, float x1, float x2, float x3);
    // Catmull-Rom segment from x1 to x2 whose three spans take the parameter intervals dt0..dt2.
    void InitNonuniformCatmullRom(float x0, float x1, float x2, float x3, float dt0, float dt1, float dt2);
    float Eval(float t) const;
};

// A plane curve segment.
struct CubicPoly2D
{
    CubicPoly x;
    CubicPoly y;

    // Centripetal Catmull-Rom segment from p1 (t = 0) to p2 (t = 1); repeated points are allowed.
    void InitCentripetalCatmullRom(Coord2d<float> const& p0, Coord2d<float> const& p1,
                                   Coord2d<float> const& p2, Coord2d<float> const& p3);
};

// A move (to, from) takes the item at index from out of a list and inserts it in front of the
// item that stood at index to before the removal (to equal to the length appends).
using IndexMove = std::pair<int, int>;

// Moves that bring the listed items (ascending indices), in list order, together in front of the
// item at index target. The entries of indices are rewritten as the moves are made.
std::vector<IndexMove> make_index_moves(std::vector<int>& indices, int target);

// Moves that, applied after those of make_index_moves(indices, target), restore the old order.
std::vector<IndexMove> make_undo_index_moves(std::vector<int> const& indices, int target);

// The indices once each, ascending: a list of items to act on, whatever order and repeats it came
// with.
std::vector<int> sorted_unique(std::vector<int> indices);
