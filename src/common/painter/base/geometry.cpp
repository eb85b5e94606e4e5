/*
 * Plane geometry and list helpers. Point-line distance and side tests use the line equation, and
 * polygon area uses the shoelace sum. Catmull-Rom segments, whether uniform, nonuniform or
 * centripetal, all end in InitCubic, which turns end values and tangents into power-basis
 * coefficients for Eval. The index-move helpers build the moves that gather list items before a
 * target, and the moves that undo them.
 */
#include "common/painter/base/geometry.h"

#include <algorithm>
#include <cmath>

float distance_point_to_line(float ax, float ay, float bx, float by, float px, float py)
{
    float const dx = bx - ax;
    float const dy = by - ay;
    float const lengthSquared = dx * dx + dy * dy;
    float qx;
    float qy;
    if (lengthSquared == 0.0f) {
        // No line through a single point: take the distance from that point.
        qx = ax - px;
        qy = ay - py;
    } else {
        // s projects P onto AB, and A + s(B - A) is the foot of the perpendicular: A = (0,0), B =
        // (2,0), P = (1,3) gives s = 0.5, foot (1,0) and distance 3.
        float const s = ((px - ax) * dx + (py - ay) * dy) / lengthSquared;
        qx = ax + s * dx - px;
        qy = ay + s * dy - py;
    }
    return static_cast<float>(std::sqrt(static_cast<double>(qx * qx + qy * qy)));
}

void line_coefficients(float ax, float ay, float bx, float by, float& a, float& b, float& c)
{
    a = ay - by;
    b = bx - ax;
    c = ax * by - ay * bx;
}

bool points_on_same_side(float p1x, float p1y, float p2x, float p2y, float ax, float ay, float bx, float by)
{
    float a;
    float b;
    float c;
    line_coefficients(ax, ay, bx, by, a, b, c);
    // Both points are put into the line equation; a zero product means a point lies on the line,
    // which counts as the same side.
    return (a * p1x + b * p1y + c) * (a * p2x + b * p2y + c) >= 0.0f;
}

float polygon_area(Coord2d<float> const* points, int count)
{
    if (count < 1 || !points)
        return 0.0f;
    Coord2d<float> const& first = points[0];
    Coord2d<float> const& last = points[count - 1];
    // This is the closing edge from the last point to the first; for (0,0), (0,1), (1,1), (1,0)
    // the terms are 0, 0, 0 and 2, giving area 1.
    float s = (last.x + first.x) * (last.y - first.y);
    for (int i = 0; i + 1 < count; ++i)
        s += (points[i].x + points[i + 1].x) * (points[i].y - points[i + 1].y);
    return 0.5f * s;
}

float polygon_area(std::vector<Coord2d<float>> const& points)
{
    return polygon_area(points.data(), static_cast<int>(points.size()));
}

void CubicPoly::InitCubic(float x0, float x1, float t0, float t1)
{
    c0 = x0;
    c1 = t0;
    // These coefficients give p(0) = x0, p(1) = x1, p'(0) = t0 and p'(1) = t1.
    c2 = -3.0f * x0 + 3.0f * x1 - 2.0f * t0 - t1;
    c3 = 2.0f * x0 - 2.0f * x1 + t0 + t1;
}

void CubicPoly::InitCatmullRom(float x0, float x1, float x2, float x3)
{
    InitCubic(x1, x2, 0.5f * (x2 - x0), 0.5f * (x3 - x1));
}

void CubicPoly::InitNonuniformCatmullRom(float x0, float x1, float x2, float x3, float dt0, float dt1,
                                         float dt2)
{
    // These are the tangents at x1 and x2 per unit of parameter; multiplying by dt1 maps the
    // middle span onto 0..1.
    float t1 = (x1 - x0) / dt0 - (x2 - x0) / (dt0 + dt1) + (x2 - x1) / dt1;
    float t2 = (x2 - x1) / dt1 - (x3 - x1) / (dt1 + dt2) + (x3 - x2) / dt2;
    t1 = t1 * dt1;
    t2 = t2 * dt1;
    InitCubic(x1, x2, t1, t2);
}

float CubicPoly::Eval(float t) const
{
    return c0 + t * (c1 + t * (c2 + t * c3));
}

namespace
{

// |q - p|^0.5: the square root of the square root of the squared distance, in double.
float centripetal_interval(Coord2d<float> const& p, Coord2d<float> const& q)
{
    float const dx = q.x - p.x;
    float const dy = q.y - p.y;
    float const squared = dx * dx + dy * dy;
    return static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(squared))));
}

} // namespace

void CubicPoly2D::InitCentripetalCatmullRom(Coord2d<float> const& p0, Coord2d<float> const& p1,
                                            Coord2d<float> const& p2, Coord2d<float> const& p3)
{
    float dt0 = centripetal_interval(p0, p1);
    float dt1 = centripetal_interval(p1, p2);
    float dt2 = centripetal_interval(p2, p3);

    // Repeated samples give zero intervals; borrow the middle one (or 1) instead.
    if (dt1 < 0.0001f)
        dt1 = 1.0f;
    if (dt0 < 0.0001f)
        dt0 = dt1;
    if (dt2 < 0.0001f)
        dt2 = dt1;

    x.InitNonuniformCatmullRom(p0.x, p1.x, p2.x, p3.x, dt0, dt1, dt2);
    y.InitNonuniformCatmullRom(p0.y, p1.y, p2.y, p3.y, dt0, dt1, dt2);
}

std::vector<IndexMove> make_index_moves(std::vector<int>& indices, int target)
{
    std::vector<IndexMove> moves;
    moves.reserve(indices.size());
    for (size_t k = 0; k < indices.size(); ++k) {
        int const b = indices[k];
        moves.emplace_back(target, b);
        // The moved item now sits just before the target item; if it came from at or after target,
        // that item moved up one place, so the next insert goes to target + 1.
        if (b >= target)
            target = target + 1;
        // Later entries must name the same items in the list after this move.
        for (size_t j = k + 1; j < indices.size(); ++j) {
            int const c = indices[j];
            // Removing b shifts later items down, and inserting shifts items from target up:
            // indices [1,3] with target 0 give move (0,1), then target 1, and 3 stays 3.
            indices[j] = c + (c >= target ? 1 : 0) - (c > b ? 1 : 0);
        }
    }
    return moves;
}

std::vector<IndexMove> make_undo_index_moves(std::vector<int> const& indices, int target)
{
    // Sorting gives the ascending order make_index_moves needs, so the same forward moves are
    // rebuilt.
    std::vector<int> sorted(indices);
    std::sort(sorted.begin(), sorted.end());
    std::vector<IndexMove> moves = make_index_moves(sorted, target);
    // The undo runs the forward moves last first, each one inverted.
    std::reverse(moves.begin(), moves.end());
    for (IndexMove& m : moves) {
        int const to = m.first;
        int const from = m.second;
        // The forward move left the item at to when from >= to, otherwise at to - 1, so the
        // inverse takes it from there back in front of the item now at its old place.
        if (from >= to)
            m = IndexMove(from + 1, to);
        else
            m = IndexMove(from, to - 1);
    }
    return moves;
}

std::vector<int> sorted_unique(std::vector<int> indices)
{
    std::sort(indices.begin(), indices.end());
    // unique drops only adjacent repeats, which after sorting are all the repeats.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}
