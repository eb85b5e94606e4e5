#pragma once

// Helpers the light-field tests share: a fixed OpenMP team size and fields set through parameters.

#include "common/painter/base/parameter_coord2.h"
#include "halvane/lightfield/kestra_fields.h"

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
