#include "common/painter/base/parameters.h"

#include "common/painter/base/diagnostics.h"

#include <QMutexLocker>
#include <string>

namespace
{
// The stand-ins handed out for missing ids, and the variables they are bound to, are never freed:
// the table forgets them at once and callers keep them as long as they like.
std::string safety_name(char const* type, int id)
{
    return std::string("UNKNOWN_SAFETY_") + type + "::" + toString<int>(id);
}
} // namespace

// Takes this table's mutex and only tries the other's: on failure both threads let go and start
// again, so two tables copied into each other from two threads never wait on each other. The
// mutexes are recursive, so a table may be paired with itself.
class ParametersBase::PairLock
{
public:
    PairLock(ParametersBase const& mine, ParametersBase const& theirs)
        : mMine(mine.mMutex)
        , mTheirs(theirs.mMutex)
    {
        for (;;) {
            mMine.Lock();
            if (mTheirs.TryLock())
                return;
            mMine.Unlock();
        }
    }
    ~PairLock()
    {
        mTheirs.Unlock();
        mMine.Unlock();
    }
    PairLock(PairLock const&) = delete;
    PairLock& operator=(PairLock const&) = delete;

private:
    NamedMutex& mMine;
    NamedMutex& mTheirs;
};

ParametersBase::ParametersBase()
    : mMutex("Parameters_mutex")
{}

ParametersBase::~ParametersBase()
{
    QMutexLocker lock(mMutex.GetMutex());
    for (auto& entry : mEntries)
        delete entry.second;
    mEntries.clear();
    mSafetyParameters.clear();
}

void ParametersBase::AddEntry(int id, Parameter* parameter)
{
    QMutexLocker lock(mMutex.GetMutex());
    Parameter*& slot = mEntries[id];
    if (slot != parameter)
        delete slot;
    slot = parameter;
}

Parameter* ParametersBase::GetEntry(int id) const
{
    QMutexLocker lock(mMutex.GetMutex());
    auto it = mEntries.find(id);
    return it == mEntries.end() ? nullptr : it->second;
}

template <typename P> P* ParametersBase::KeepSafety(P* parameter, std::shared_ptr<void> variable) const
{
    QMutexLocker lock(mMutex.GetMutex());
    mSafetyParameters.push_back(SafetyParameter{std::move(variable), std::unique_ptr<Parameter>(parameter)});
    return parameter;
}

ParameterInt* ParametersBase::GetIntEntry(int id) const
{
    if (Parameter* parameter = GetEntry(id))
        return static_cast<ParameterInt*>(parameter);
    auto variable = std::make_shared<int>(0);
    return KeepSafety(new ParameterInt(variable.get(), id, safety_name("INT", id), 0, 1, 0), variable);
}

ParameterFloat* ParametersBase::GetFloatEntry(int id) const
{
    if (Parameter* parameter = GetEntry(id))
        return static_cast<ParameterFloat*>(parameter);
    auto variable = std::make_shared<float>(0.0f);
    return KeepSafety(new ParameterFloat(variable.get(), id, safety_name("FLOAT", id), 0.0f, 1.0f, 0.0f),
                      variable);
}

ParameterBool* ParametersBase::GetBoolEntry(int id) const
{
    if (Parameter* parameter = GetEntry(id))
        return static_cast<ParameterBool*>(parameter);
    auto variable = std::make_shared<bool>(false);
    return KeepSafety(new ParameterBool(variable.get(), id, safety_name("BOOL", id), false), variable);
}

ParameterString* ParametersBase::GetStringEntry(int id) const
{
    if (Parameter* parameter = GetEntry(id))
        return static_cast<ParameterString*>(parameter);
    auto variable = std::make_shared<std::string>();
    return KeepSafety(new ParameterString(variable.get(), id, safety_name("STRING", id), std::string()),
                      variable);
}

ParameterEnum* ParametersBase::GetEnumEntry(int id) const
{
    if (Parameter* parameter = GetEntry(id))
        return static_cast<ParameterEnum*>(parameter);
    // An enumeration of the one value 0, so the stand-in refuses every other value.
    enum E
    {
        E_ZERO = 0
    };
    auto variable = std::make_shared<E>(E_ZERO);
    return KeepSafety(
        new ParameterEnumTarget<E>(variable.get(), id, safety_name("ENUM", id), E_ZERO, E_ZERO, E_ZERO),
        variable);
}

void ParametersBase::SetValuesFromTable(ParametersBase const& other)
{
    PairLock lock(*this, other);
    for (auto const& entry : other.mEntries) {
        auto it = mEntries.find(entry.first);
        if (it != mEntries.end()) {
            it->second->SetValueFrom(entry.second);
            continue;
        }
        Parameter* clone = entry.second->Clone();
        mEntries[entry.first] = clone;
        // Enum clones share the source's registrations; this table's copy must carry none.
        clone->ClearCallbacks();
    }
}

void ParametersBase::CopyValuesFromTable(ParametersBase const& other)
{
    PairLock lock(*this, other);
    for (auto const& entry : mEntries) {
        auto it = other.mEntries.find(entry.first);
        if (it != other.mEntries.end())
            entry.second->CopyValueFrom(it->second);
    }
}

void ParametersBase::AssignFromTable(ParametersBase const& other)
{
    PairLock lock(*this, other);
    if (&other == this)
        return;
    for (auto const& entry : other.mEntries) {
        Parameter*& slot = mEntries[entry.first];
        delete slot;
        slot = entry.second->Clone();
        slot->NotifyChanged();
    }
}

void ParametersBase::ForEachEntry(std::function<void(int, Parameter*)> const& function) const
{
    QMutexLocker lock(mMutex.GetMutex());
    for (auto const& entry : mEntries)
        function(entry.first, entry.second);
}

void ParametersBase::AddCallback(QThread* thread, std::function<void(Parameter*)> const& function,
                                 bool runNow)
{
    QMutexLocker lock(mMutex.GetMutex());
    for (auto const& entry : mEntries)
        entry.second->GetCallbacks().AddAndExecute("", thread, function, runNow, entry.second);
}

void ParametersBase::ClearEntries()
{
    QMutexLocker lock(mMutex.GetMutex());
    mEntries.clear();
}

int ParametersBase::GetCount() const
{
    QMutexLocker lock(mMutex.GetMutex());
    return int(mEntries.size());
}
