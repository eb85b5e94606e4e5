/*
 * Binds each field's plain members to a parameter table whose sliders use signed-square maps for
 * mass, depth and length. Copy construction builds a fresh table first and then assigns values
 * into it, so two fields never share a table. Comparison runs under KestraTablePairLock, which
 * takes both tables' mutexes by locking one and only trying the other. Randomize writes the
 * members from rand15 draws and then pushes them into the parameters, so both copies agree when it
 * returns.
 */
#include "halvane/lightfield/kestra_field.h"

#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/random.h"
#include "common/painter/base/range_map.h"

#include <QMutexLocker>
#include <cmath>
#include <ostream>

namespace
{
using Ids = KestraFieldsParameterIds;

// Largest magnitude of mass and depth on the value side: the float nearest 1e12.
constexpr float kValueLimit = 999999995904.0f;
// The input side's limit; the forward map x * |x| sends it to 1e12, the value side's limit.
constexpr float kInputLimit = 1000000.0f;

// Sliders show the signed square root of the value, so small values get most of the travel.
std::unique_ptr<RangeMap> make_square_map(float inMin, float outMin)
{
    // The forward map squares with sign, and the inverse takes the root in double and restores the
    // sign: slider 3 gives value 9, and value -16 gives slider -4.
    return std::make_unique<RangeMapNonLinear>(
        inMin, kInputLimit, outMin, kValueLimit, [](float x) { return x * std::fabs(x); },
        [](float v) {
            const double r = std::sqrt(std::fabs(double(v)));
            return float(v < 0.0f ? -r : r);
        });
}

// Products in single precision, rounded half away from zero.
float round_product(float product)
{
    // For example 2.5 becomes 3 and -2.5 becomes -3.
    return float(std::round(double(product)));
}

} // namespace

// Retries until both are held: it locks its own, tries theirs, and on failure releases its own
// before the next round, so it never waits on one mutex while holding the other. The loop spins
// without sleeping.
KestraTablePairLock::KestraTablePairLock(ParametersBase const& mine, ParametersBase const& theirs)
    : mMine(mine.GetMutex())
    , mTheirs(theirs.GetMutex())
{
    for (;;) {
        mMine.Lock();
        if (mTheirs.TryLock())
            return;
        mMine.Unlock();
    }
}

// Released in the reverse order of taking.
KestraTablePairLock::~KestraTablePairLock()
{
    mTheirs.Unlock();
    mMine.Unlock();
}

KestraField::KestraField()
{
    Init();
}

// Delegating first gives this field its own table bound to its own members, which the assignment
// then fills.
KestraField::KestraField(KestraField const& other)
    : KestraField()
{
    *this = other;
}

KestraField::~KestraField() = default;

// The table is filled under its own mutex and installed afterwards, and any previous table is
// destroyed by the move. Each parameter keeps the address of a member of this object.
void KestraField::Init()
{
    auto parameters = std::make_unique<Parameters<Ids::Enum>>();
    QMutexLocker lock(parameters->GetMutex().GetMutex());
    parameters->Add(
        Ids::FIELD_POS,
        new ParameterCoord2f(&mPos, Ids::FIELD_POS, "KestraFieldsParameterIds::FIELD_POS", Coord2d<float>()));
    parameters->Add(Ids::FIELD_MASS,
                    new ParameterFloat(&mMass, Ids::FIELD_MASS, "KestraFieldsParameterIds::FIELD_MASS",
                                       make_square_map(-kInputLimit, -kValueLimit), 0.0f));
    parameters->Add(Ids::FIELD_DIST_Z,
                    new ParameterFloat(&mDistZ, Ids::FIELD_DIST_Z, "KestraFieldsParameterIds::FIELD_DIST_Z",
                                       make_square_map(-kInputLimit, -kValueLimit), 0.0f));
    parameters->Add(Ids::FIELD_DIST_LENGTH, new ParameterFloat(&mDistLength, Ids::FIELD_DIST_LENGTH,
                                                               "KestraFieldsParameterIds::FIELD_DIST_LENGTH",
                                                               make_square_map(0.0f, 0.0f), 0.0f));
    lock.unlock();
    mpParameters = std::move(parameters);
}

KestraField& KestraField::operator=(KestraField const& other)
{
    // Assigning a field to itself changes nothing.
    if (&other == this)
        return *this;
    mpParameters->SetValuesFrom(*other.mpParameters);
    mpParameters->ForEach([](Ids::Enum, Parameter* parameter) { parameter->UpdateTargetVar(); });
    mEditorFlags[0] = other.mEditorFlags[0];
    mEditorFlags[1] = other.mEditorFlags[1];
    return *this;
}

bool KestraField::operator==(KestraField const& other) const
{
    return kestra_parameters_equal(*mpParameters, *other.mpParameters);
}

void KestraField::SetValuesFrom(KestraField const& other)
{
    mpParameters->SetValuesFrom(*other.mpParameters);
}

// False when either table lacks the id.
bool KestraField::HasSameValueAs(KestraField const& other, KestraFieldsParameterIds::Enum id) const
{
    Parameter const* mine = mpParameters->Get(id);
    Parameter const* theirs = other.mpParameters->Get(id);
    return mine && theirs && mine->HasSameValueAs(theirs);
}

// Nothing happens when either table lacks the id; the member follows only at the next
// UpdateTargetVars.
void KestraField::SetValueFrom(KestraField const& other, KestraFieldsParameterIds::Enum id)
{
    Parameter* mine = mpParameters->Get(id);
    Parameter const* theirs = other.mpParameters->Get(id);
    if (mine && theirs)
        mine->SetValueFrom(theirs);
}

void KestraField::UpdateTargetVars()
{
    mpParameters->ForEach([](Ids::Enum, Parameter* parameter) { parameter->UpdateTargetVar(); });
}

// The position is the canvas centre plus rounded offsets scaled by scale, and the three values are
// rounded draws scaled by its square. width / 2 is integer division, so a width of 101 centres at
// 50. Modes 8 and 9, modes 5 to 7, and the rest each have their own formulas, and index 1 takes
// its own mass formula.
float KestraField::Randomize(int width, int height, int mode, float scale, int index)
{
    const float dy = round_product((float(rand15()) * 0.009765625f - 160.0f) * scale);
    const float dx = round_product((float(rand15()) * 0.01953125f - 320.0f) * scale);
    mPos = Coord2d<float>(dx + float(width / 2), float(height / 2) + dy);

    const float s2 = scale * scale;
    // One draw per value, in the order mass, depth, length.
    if (mode >= 8) {
        mMass = index == 1 ? round_product((float(rand15()) * 1.5228271484375f + 100.0f) * s2)
                           : round_product((float(rand15()) * 0.06103515625f - 1000.0f) * (50.0f * s2));
        mDistZ = round_product((float(rand15()) * 0.244140625f - 3000.0f) * s2);
        mDistLength = round_product(float(rand15()) * (s2 * 0.152587890625f));
    } else if (mode >= 5) {
        mMass = index == 1 ? round_product((float(rand15()) * 3.021240234375f + 1000.0f) * s2)
                           : round_product((float(rand15()) * 0.06103515625f - 1000.0f) * (100.0f * s2));
        mDistZ = round_product((float(rand15()) * 0.274658203125f + 1000.0f) * s2);
        mDistLength = round_product((float(rand15()) * 0.274658203125f + 1000.0f) * s2);
    } else {
        mMass = index == 1 ? round_product((float(rand15()) * 1.5228271484375f + 100.0f) * s2)
                           : round_product((float(rand15()) * 0.06103515625f - 1000.0f) * (50.0f * s2));
        mDistZ = round_product(float(rand15()) * (s2 * 0.030517578125f));
        mDistLength = round_product(float(rand15()) * (s2 * 0.0152587890625f));
    }

    // The cast holds because Init registered a ParameterCoord2f under FIELD_POS.
    static_cast<ParameterCoord2f*>(mpParameters->Get(Ids::FIELD_POS))->SetValue(mPos);
    mpParameters->GetFloat(Ids::FIELD_MASS)->SetValue(mMass);
    mpParameters->GetFloat(Ids::FIELD_DIST_Z)->SetValue(mDistZ);
    mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->SetValue(mDistLength);
    return mMass;
}

// Prints the plain members, which may lag the parameters until UpdateTargetVars runs.
std::ostream& operator<<(std::ostream& os, KestraField const& field)
{
    return os << "[x:" << field.mPos.x << " y:" << field.mPos.y << " m:" << field.mMass
              << " z:" << field.mDistZ << " l:" << field.mDistLength << "]";
}
