#pragma once

// Helpers the light-field tests share: a fixed OpenMP team size, fields set through parameters,
// any instance of the render pass by its flags, and a bit-exact comparison of float buffers.

#include "common/painter/base/parameter_coord2.h"
#include "common/painter/image/image_one_frame_float.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/kestra_render_kernels.h"
#include "halvane/lightfield/random_point_sampler.h"

#include <cstring>
#include <omp.h>
#include <vector>

// Runs the calling code's passes on exactly n threads.
class Threads
{
public:
    explicit Threads(int n)
        : mSaved(omp_get_max_threads())
    {
        omp_set_dynamic(0);
        omp_set_num_threads(n);
    }
    ~Threads() { omp_set_num_threads(mSaved); }
    Threads(Threads const&) = delete;
    Threads& operator=(Threads const&) = delete;

private:
    int mSaved;
};

struct FieldValues
{
    float x, y, mass, z, length;
};

// Makes `values` the active fields, in display order, through the parameters; the members follow
// only when the set refreshes them (the passes must read what a copy of the set would hold).
inline void set_fields(KestraFields& s, std::vector<FieldValues> const& values)
{
    using Ids = KestraFieldsParameterIds;
    s.mpParameters->GetInt(Ids::COUNT)->SetValue(int(values.size()));
    for (size_t p = 0; p < values.size(); ++p) {
        KestraField& f = s.mFields[size_t(s.mOrder[p])];
        static_cast<ParameterCoord2f*>(f.mpParameters->Get(Ids::FIELD_POS))
            ->SetValue(Coord2d<float>(values[p].x, values[p].y));
        f.mpParameters->GetFloat(Ids::FIELD_MASS)->SetValue(values[p].mass);
        f.mpParameters->GetFloat(Ids::FIELD_DIST_Z)->SetValue(values[p].z);
        f.mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->SetValue(values[p].length);
    }
}

// The flags of a render pass as bits of one number, so tables can list the eight instances.
constexpr int kDeposit = 4;
constexpr int kBilinear = 2;
constexpr int kTiling = 1;

// Runs the pass instance that the bits of variant choose.
inline void run_pass(KestraRenderKernels& k, int variant, KestraFields const& f, float step,
                     RandomPointSampler& s, ImageOneFrameFloat& image)
{
    switch (variant) {
    case 0:
        return k.RenderPass<false, false, false>(f, step, s, image);
    case 1:
        return k.RenderPass<false, false, true>(f, step, s, image);
    case 2:
        return k.RenderPass<false, true, false>(f, step, s, image);
    case 3:
        return k.RenderPass<false, true, true>(f, step, s, image);
    case 4:
        return k.RenderPass<true, false, false>(f, step, s, image);
    case 5:
        return k.RenderPass<true, false, true>(f, step, s, image);
    case 6:
        return k.RenderPass<true, true, false>(f, step, s, image);
    default:
        return k.RenderPass<true, true, true>(f, step, s, image);
    }
}

// Equal to the last bit, NaNs and signed zeros included.
inline bool same_bits(std::vector<float> const& a, std::vector<float> const& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
