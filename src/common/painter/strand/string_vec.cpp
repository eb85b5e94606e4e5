/*
 * Implements a fixed-size strand state held in parallel arrays x, y, vx, vy and m of SLOTS
 * entries, of which the first count are in use. The mapping constructor and StrandPositions map
 * positions through an AffineTransformMapper. Comparison, the bounding boxes and printing look
 * only at the first min(count, SLOTS) slots, while clearing, copying, translating, rotating and
 * scaling touch every slot.
 */
#include "common/painter/strand/string_vec.h"

#include "common/painter/base/affine_transform_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

StringVec::StringVec()
{
    Clear();
}

// Maps every slot, not only those in use. Velocities are only multiplied by scaleX, in both
// components, so scaleX 2 turns velocity (1, 3) into (2, 6). m is copied unchanged.
StringVec::StringVec(StringVec const& src, AffineTransformMapper const& mapper)
    : count(src.count)
{
    for (int i = 0; i < SLOTS; ++i) {
        const Coord2d<float> p = mapper.Map(src.x[i], src.y[i]);
        x[i] = p.x;
        y[i] = p.y;
        vx[i] = src.vx[i] * mapper.scaleX;
        vy[i] = src.vy[i] * mapper.scaleX;
        m[i] = src.m[i];
    }
}

StringVec& StringVec::operator=(StringVec const& src)
{
    // The self check also keeps memcpy off identical source and destination ranges, which memcpy
    // does not allow.
    if (this != &src) {
        count = src.count;
        CopyArraysFrom(src);
    }
    return *this;
}

bool StringVec::operator==(StringVec const& other) const
{
    if (count != other.count)
        return false;
    // Slots past count are ignored, so two vectors that differ only in unused slots compare equal.
    for (int i = 0; i < count && i < SLOTS; ++i) {
        if (x[i] != other.x[i] || y[i] != other.y[i] || vx[i] != other.vx[i] || vy[i] != other.vy[i] ||
            m[i] != other.m[i])
            return false;
    }
    return true;
}

void StringVec::CopyArraysFrom(StringVec const& src)
{
    std::memcpy(x, src.x, sizeof(x));
    std::memcpy(y, src.y, sizeof(y));
    std::memcpy(vx, src.vx, sizeof(vx));
    std::memcpy(vy, src.vy, sizeof(vy));
    std::memcpy(m, src.m, sizeof(m));
}

void StringVec::Clear()
{
    std::fill(x, x + SLOTS, 0.0f);
    std::fill(y, y + SLOTS, 0.0f);
    std::fill(vx, vx + SLOTS, 0.0f);
    std::fill(vy, vy + SLOTS, 0.0f);
    std::fill(m, m + SLOTS, 0.0f);
}

BoundingBox<float> StringVec::GetBoundingBox()
{
    BoundingBox<float> box;
    // With no slot in use, the default box is returned unchanged.
    const int n = std::min(count, SLOTS);
    for (int i = 0; i < n; ++i) {
        box.x0 = std::min(box.x0, x[i]);
        box.y0 = std::min(box.y0, y[i]);
        box.x1 = std::max(box.x1, x[i]);
        box.y1 = std::max(box.y1, y[i]);
    }
    return box;
}

BoundingBox<float> StringVec::GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred)
{
    BoundingBox<float> box;
    const int n = std::min(count, SLOTS);
    if (n <= 0)
        return box;
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    const float px = float(pivotX);
    const float py = float(pivotY);
    for (int i = 0; i < n; ++i) {
        // Positions are rotated about the pivot but left relative to it, so the box is in
        // pivot-relative coordinates.
        const float u = c * (x[i] - px) - sn * (y[i] - py);
        const float v = sn * (x[i] - px) + c * (y[i] - py);
        box.x0 = std::min(box.x0, u);
        box.y0 = std::min(box.y0, v);
        box.x1 = std::max(box.x1, u);
        box.y1 = std::max(box.y1, v);
    }
    // Shifts the box so its centre sits at zero. For example, u from 2 to 6 becomes -2 to 2.
    if (centred) {
        const float cx = (box.x0 + box.x1) * 0.5f;
        const float cy = (box.y0 + box.y1) * 0.5f;
        box.x0 -= cx;
        box.x1 -= cx;
        box.y0 -= cy;
        box.y1 -= cy;
    }
    return box;
}

void StringVec::Translate(float dx, float dy)
{
    for (int i = 0; i < SLOTS; ++i) {
        x[i] += dx;
        y[i] += dy;
    }
}

void StringVec::RotateScale(float s, float angle, float pivotX, float pivotY)
{
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    // Distances from the pivot and the velocities are divided by s, then rotated, so s = 2 halves
    // them. Velocities are not moved by the pivot.
    const float inv = 1.0f / s;
    for (int i = 0; i < SLOTS; ++i) {
        const float a = (x[i] - pivotX) * inv;
        const float b = (y[i] - pivotY) * inv;
        x[i] = a * c + pivotX - b * sn;
        y[i] = a * sn + b * c + pivotY;
        const float va = vx[i] * inv;
        const float vb = vy[i] * inv;
        vx[i] = va * c - vb * sn;
        vy[i] = va * sn + vb * c;
    }
}

namespace
{
void scale_in_frame(float& u, float& v, float s, int mode)
{
    // Mode 0 scales only u, mode 1 only v and -1 both; any other mode changes nothing. With mode 0
    // and s = 2, u = 4 becomes 2.
    if (mode == 0 || mode == -1)
        u = u / s;
    if (mode == 1 || mode == -1)
        v = v / s;
}
} // namespace

void StringVec::ScaleAxis(float s, int mode, float angle, float pivotX, float pivotY)
{
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    for (int i = 0; i < SLOTS; ++i) {
        // Rotates into the frame turned by angle, scales there and rotates back. Velocities go
        // through the same frame without the pivot offset.
        float u = c * (x[i] - pivotX) + sn * (y[i] - pivotY);
        float v = c * (y[i] - pivotY) - sn * (x[i] - pivotX);
        scale_in_frame(u, v, s, mode);
        x[i] = u * c - v * sn + pivotX;
        y[i] = u * sn + v * c + pivotY;
        float vu = c * vx[i] + sn * vy[i];
        float vv = c * vy[i] - sn * vx[i];
        scale_in_frame(vu, vv, s, mode);
        vx[i] = vu * c - vv * sn;
        vy[i] = vu * sn + vv * c;
    }
}

std::ostream& operator<<(std::ostream& os, StringVec const& s)
{
    const int n = std::min(s.count, StringVec::SLOTS);
    for (int i = 0; i < n; ++i)
        os << "[" << i << "]"
           << "\t" << s.x[i] << "\t" << s.y[i] << "\t" << s.vx[i] << "\t" << s.vy[i] << "\t" << s.m[i] << "\n";
    return os;
}

StrandPositions::StrandPositions(StringVec const& s, AffineTransformMapper const& mapper)
    : StrandPositions(s, mapper, s.count)
{
}

StrandPositions::StrandPositions(StringVec const& s, AffineTransformMapper const& mapper, int inUse)
{
    // inUse is capped at SLOTS, and only the first n points are written. The rest keep whatever
    // points was initialised with.
    const int n = std::min(inUse, StringVec::SLOTS);
    for (int i = 0; i < n; ++i)
        points[i] = mapper.Map(s.x[i], s.y[i]);
}
