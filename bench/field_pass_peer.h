/*
 * Builds the field set that the field-render benchmarks start from, and a plain reference pass to
 * time against theirs. MakeFields randomises every slot from one seed and then sets the count.
 * PlainFieldsOf copies the counted fields, in their stored order, into flat records. PlainPass
 * moves each point in place by the pull of those records and adds it into an accumulation plane,
 * so a second call continues from the moved points.
 */
#pragma once

// What the field-render benchmarks share: a field set as a new layer gets it, and the plain loop they
// compare our pass with.
#include "common/painter/base/random.h"
#include "halvane/lightfield/kestra_fields.h"

#include <cmath>
#include <memory>
#include <vector>

// A field set of n fields as a new layer gets them, from a fixed seed.
inline std::unique_ptr<KestraFields> MakeFields(int n, int width, int height)
{
    auto fields = std::make_unique<KestraFields>();
    srand15(2024);
    const float scale = float(std::sqrt(double(float(width * height) * 2.5e-6f)));
    // Every one of the kMaxFields slots is randomised whatever n is, so with the fixed seed a
    // field's values do not depend on how many are counted.
    for (int i = 0; i < KestraFields::kMaxFields; ++i)
        fields->mFields[size_t(i)].Randomize(width, height, 0, scale, i);
    fields->mpParameters->GetInt(KestraFieldsParameterIds::COUNT)->SetValue(n);
    fields->UpdateTargetVars();
    return fields;
}

// The plain loop: fields as the pass reads them, points as plain arrays.
struct PlainField
{
    float x, y, mass, z, length;
};

inline std::vector<PlainField> PlainFieldsOf(KestraFields const& fields)
{
    std::vector<PlainField> out;
    for (int p = 0; p < fields.mCount; ++p) {
        KestraField const& f = fields.mFields[size_t(fields.mOrder[size_t(p)])];
        out.push_back({f.mPos.x, f.mPos.y, f.mMass, f.mDistZ, f.mDistLength});
    }
    return out;
}

template <bool Bilinear, bool Atomic>
void PlainPass(std::vector<PlainField> const& fields, float* px, float* py, long n, float* acc, int stride,
               int rows, int width, int height)
{
    const int count = int(fields.size());
    PlainField const* f = fields.data();
#pragma omp parallel for schedule(static) if (Atomic)
    for (long i = 0; i < n; ++i) {
        float x = px[i], y = py[i];
        float sx = 0.0f, sy = 0.0f;
        for (int j = 0; j < count; ++j) {
            const float dx = f[j].x - x, dy = f[j].y - y;
            const float d = dx * dx + dy * dy;
            const float den = d + f[j].z;
            // A field pulls only when the squared distance d exceeds its length and d + z is
            // non-zero; its pull along dx, dy is scaled by mass / (d + z).
            if (d > f[j].length && den != 0.0f) {
                const float k = f[j].mass / den;
                sx = sx + dx * k;
                sy = sy + dy * k;
            }
        }
        x = sx * 1.0f + x;
        y = sy * 1.0f + y;
        px[i] = x;
        py[i] = y;
        if (Bilinear) {
            // These bounds keep all four cells inside the plane: x < stride - 1 and y < rows - 1
            // leave room for a + stride + 1. At x = 10.25, y = 3.5 the weights are 0.375, 0.125,
            // 0.375 and 0.125, which sum to 1.
            if (x >= 0.0f && y >= 0.0f && x < float(stride - 1) && y < float(rows - 1)) {
                const int ix = int(x), iy = int(y);
                const float fx = x - float(ix), fy = y - float(iy);
                float* a = acc + ix + iy * stride;
                const float w[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
                float* t[4] = {a, a + 1, a + stride, a + stride + 1};
                for (int q = 0; q < 4; ++q) {
                    // With Atomic the loop runs in parallel and two points can land in one cell,
                    // so each add is atomic; without it the loop stays on one thread.
                    if (Atomic) {
#pragma omp atomic
                        *t[q] += w[q];
                    } else {
                        *t[q] += w[q];
                    }
                }
            }
        } else if (x >= 0.0f && y >= 0.0f && x < float(width) && y < float(height)) {
            float* a = acc + int(x) + int(y) * stride;
            if (Atomic) {
#pragma omp atomic
                *a += 1.0f;
            } else {
                *a += 1.0f;
            }
        }
    }
}
