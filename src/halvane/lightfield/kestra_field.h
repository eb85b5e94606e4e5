#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameters.h"
#include "halvane/lightfield/kestra_fields_parameter_ids.h"

#include <iosfwd>
#include <memory>

// One light field: a point with a mass, a depth distance and a length. Each value is held twice:
// as a plain member that the render kernels read without locking, and as a parameter that panels,
// undo, keyframes and files go through. The members follow the parameters only when
// UpdateTargetVars (or the assignment) runs.
class KestraField
{
public:
    KestraField();
    KestraField(KestraField const& other);
    ~KestraField();

    // Takes the other's values and editor marks; members follow at once.
    KestraField& operator=(KestraField const& other);
    // Equal parameter values; the editor marks are not compared.
    bool operator==(KestraField const& other) const;

    // Replaces the parameter set by a fresh one bound to this field's members.
    void Init();
    // Takes the other's parameter values only: members and editor marks stay as they are.
    void SetValuesFrom(KestraField const& other);
    bool HasSameValueAs(KestraField const& other, KestraFieldsParameterIds::Enum id) const;
    void SetValueFrom(KestraField const& other, KestraFieldsParameterIds::Enum id);
    void UpdateTargetVars();
    // New random values for a width x height canvas, drawn with rand15 in a fixed order; mode 0..9
    // picks the family of values and index 1 always gets a positive mass. Returns the new mass.
    float Randomize(int width, int height, int mode, float scale, int index);

    Coord2d<float> mPos;
    float mMass = 0.0f;
    float mDistZ = 0.0f;
    float mDistLength = 0.0f;
    std::unique_ptr<Parameters<KestraFieldsParameterIds::Enum>> mpParameters;
    // The field editor's guideline marks: aligned on x (0) and on y (1). Copied, never compared.
    bool mEditorFlags[2] = {false, false};
};

// "[x:12 y:34 m:5 z:6 l:7]"
std::ostream& operator<<(std::ostream& os, KestraField const& field);

// Holds two tables' mutexes: its own first, the other's only tried, so two threads pairing the
// same tables in opposite order back off instead of waiting on each other.
class KestraTablePairLock
{
public:
    KestraTablePairLock(ParametersBase const& mine, ParametersBase const& theirs);
    ~KestraTablePairLock();
    KestraTablePairLock(KestraTablePairLock const&) = delete;
    KestraTablePairLock& operator=(KestraTablePairLock const&) = delete;

private:
    NamedMutex& mMine;
    NamedMutex& mTheirs;
};

// Whether every parameter of mine has one of the same id in theirs with the same value (ids only in
// theirs play no part), both tables held together.
template <typename IdEnum>
bool kestra_parameters_equal(Parameters<IdEnum> const& mine, Parameters<IdEnum> const& theirs)
{
    KestraTablePairLock lock(mine, theirs);
    bool equal = true;
    mine.ForEach([&](IdEnum id, Parameter* parameter) {
        if (!equal)
            return;
        Parameter const* other = theirs.Get(id);
        equal = other && parameter->HasSameValueAs(other);
    });
    return equal;
}
