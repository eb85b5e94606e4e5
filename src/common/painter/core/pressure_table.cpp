/*
 * Keeps a locked table of pressure influences by parameter name. Apply looks up the target's entry
 * and shifts the target's input position from the base's by the pressure.
 */
#include "common/painter/core/pressure_table.h"

#include "common/painter/base/float_to_int.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"

#include <QMutexLocker>

void PressureTable::SetInfluence(std::string const& name, float influence)
{
    QMutexLocker lock(&mMutex);
    // Setting a name that already has an entry replaces its influence.
    mInfluence[name] = influence;
}

void PressureTable::RemoveInfluence(std::string const& name)
{
    QMutexLocker lock(&mMutex);
    // Erasing a name that has no entry changes nothing.
    mInfluence.erase(name);
}

void PressureTable::Clear()
{
    QMutexLocker lock(&mMutex);
    mInfluence.clear();
}

bool PressureTable::GetInfluence(std::string const& name, float* influence) const
{
    QMutexLocker lock(&mMutex);
    auto const it = mInfluence.find(name);
    if (it == mInfluence.end())
        return false;
    *influence = it->second;
    return true;
}

bool PressureTable::IsEmpty() const
{
    QMutexLocker lock(&mMutex);
    return mInfluence.empty();
}

void PressureTable::Apply(float pressure, Parameter* base, Parameter* target) const
{
    if (!base || !target)
        return;
    float influence = 0.0f;
    // Not locked past the look-up: setting the value runs the target's callbacks.
    if (!GetInfluence(target->GetName(), &influence))
        return;
    // Only the whole part counts. For example 2.9 gives 2, and −0.5 gives 0, which leaves the
    // target untouched.
    int const k = truncate_to_int(influence);
    if (k == 0)
        return;
    // A base of another type than the target is no input position of it.
    switch (target->GetType()) {
    case ParameterType::INT: {
        auto* const to = dynamic_cast<ParameterInt*>(target);
        auto* const from = dynamic_cast<ParameterInt*>(base);
        if (!to || !from)
            return;
        // For example, with k = 3, pressure 0.5 and base 10, s is 11.5 and the target is set to
        // 11.
        float const s = float(k) * pressure + float(from->GetValueIn());
        to->SetValueIn(truncate_to_int(s));
        break;
    }
    case ParameterType::FLOAT: {
        auto* const to = dynamic_cast<ParameterFloat*>(target);
        auto* const from = dynamic_cast<ParameterFloat*>(base);
        if (!to || !from)
            return;
        float const s = float(k) * pressure + from->GetValueIn();
        to->SetValueIn(s);
        break;
    }
    // Parameters of any other type are left as they are.
    default:
        break;
    }
}
