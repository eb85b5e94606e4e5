#pragma once

#include "common/painter/base/named_mutex_pair_lock.h"
#include "common/painter/base/parameters.h"

#include <QMutexLocker>
#include <vector>

// The live parameter set of a wet-media brush and the snapshot each stroke takes of it. The
// snapshot holds callback-free clones and notifies nobody.
template <typename IdEnum> struct BrushOsmelParameterSets
{
    Parameters<IdEnum> mParameters;
    Parameters<IdEnum> mStrokeParameters;

    // One callback-free clone per live parameter, replacing the clones of the last stroke.
    void TakeSnapshot()
    {
        {
            QMutexLocker lock(mStrokeParameters.GetMutex().GetMutex());
            std::vector<Parameter*> old;
            mStrokeParameters.ForEach([&old](IdEnum, Parameter* p) { old.push_back(p); });
            mStrokeParameters.ClearEntries();
            for (Parameter* p : old)
                delete p;
        }
        NamedMutexPairLock both(mStrokeParameters.GetMutex(), mParameters.GetMutex());
        mParameters.ForEach([this](IdEnum id, Parameter* p) {
            Parameter* clone = p->Clone();
            clone->ClearCallbacks();
            mStrokeParameters.Add(id, clone);
        });
    }

    // Every live value into its bound variable, as one consistent set.
    void PushTargets()
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.ForEach([](IdEnum, Parameter* p) { p->UpdateTargetVar(); });
    }

    float ReadFloat(IdEnum id) const
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        return mParameters.GetFloat(id)->GetValue();
    }

    void AddFloat(float* target, IdEnum id, char const* name, float min, float max, float value)
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.Add(id, new ParameterFloat(target, int(id), name, min, max, value));
    }
};
