/*
 * Keeps parameters keyed by int id in a table that owns them, guarded by a recursive named mutex
 * that each entry also records as its table mutex. Look-ups of missing ids return detached
 * parameters kept per kind and id, silently reset to their first value on every hand-out. Copies
 * between two tables hold both mutexes through PairLock. SetValuesFromTable, CopyValuesFromTable
 * and AssignFromTable differ in which ids they visit, whether they clone, and whether they
 * announce.
 */
#include "common/painter/base/parameters.h"

#include "common/painter/base/diagnostics.h"

#include <QMutexLocker>
#include <string>

namespace
{
// For example, type "INT" and id 7 give "UNKNOWN_SAFETY_INT::7".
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
    // Released in the reverse order of taking.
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
    // Only entries still held are deleted; those forgotten by ClearEntries survive. Clearing
    // mSafetyParameters frees the detached parameters along with their variables.
    QMutexLocker lock(mMutex.GetMutex());
    for (auto& entry : mEntries)
        delete entry.second;
    mEntries.clear();
    mSafetyParameters.clear();
}

void ParametersBase::AddEntry(int id, Parameter* parameter)
{
    QMutexLocker lock(mMutex.GetMutex());
    // operator[] inserts a null slot for a new id, and deleting null does nothing. Re-adding the
    // pointer already held keeps it alive.
    Parameter*& slot = mEntries[id];
    if (slot != parameter)
        delete slot;
    slot = parameter;
    if (parameter)
        parameter->mTable.mutex = &mMutex;
}

Parameter* ParametersBase::GetEntry(int id) const
{
    QMutexLocker lock(mMutex.GetMutex());
    auto it = mEntries.find(id);
    return it == mEntries.end() ? nullptr : it->second;
}

template <typename P, typename V, typename Make>
P* ParametersBase::Safety(int id, ParameterType::Enum kind, Make make) const
{
    QMutexLocker lock(mMutex.GetMutex());
    // Look-up and creation under one lock: two threads asking at once get the same stand-in.
    if (Parameter* parameter = GetEntry(id))
        return static_cast<P*>(parameter);
    // The key pairs kind with id, so GetInt and GetFloat on the same missing id get separate
    // objects.
    SafetyParameter& safety = mSafetyParameters[{int(kind), id}];
    if (!safety.parameter) {
        // The variable exists before the parameter, whose constructor writes the initial value
        // into it; initial is a clone taken right after construction.
        auto variable = std::make_shared<V>();
        safety.parameter.reset(make(variable.get()));
        safety.initial.reset(safety.parameter->Clone());
        safety.variable = std::move(variable);
    } else {
        // Back to the value as made, silently: listeners run under this table's lock otherwise.
        Parameter& parameter = *safety.parameter;
        const bool blocked = parameter.GetCallbacks().IsBlocked();
        parameter.SetCallbacksBlocked(true);
        // SetValueFrom restores the value, and for numeric kinds the range ends and step when they
        // differ. UpdateTargetVar writes the variable, and ResetOnChange marks that value as
        // announced.
        parameter.SetValueFrom(safety.initial.get());
        parameter.UpdateTargetVar();
        parameter.ResetOnChange();
        parameter.SetCallbacksBlocked(blocked);
    }
    return static_cast<P*>(safety.parameter.get());
}

ParameterInt* ParametersBase::GetIntEntry(int id) const
{
    return Safety<ParameterInt, int>(id, ParameterType::INT, [id](int* variable) {
        return new ParameterInt(variable, id, safety_name("INT", id), 0, 1, 0);
    });
}

ParameterFloat* ParametersBase::GetFloatEntry(int id) const
{
    return Safety<ParameterFloat, float>(id, ParameterType::FLOAT, [id](float* variable) {
        return new ParameterFloat(variable, id, safety_name("FLOAT", id), 0.0f, 1.0f, 0.0f);
    });
}

ParameterBool* ParametersBase::GetBoolEntry(int id) const
{
    return Safety<ParameterBool, bool>(id, ParameterType::BOOL, [id](bool* variable) {
        return new ParameterBool(variable, id, safety_name("BOOL", id), false);
    });
}

ParameterString* ParametersBase::GetStringEntry(int id) const
{
    return Safety<ParameterString, std::string>(id, ParameterType::STRING, [id](std::string* variable) {
        return new ParameterString(variable, id, safety_name("STRING", id), std::string());
    });
}

namespace
{
// The stand-in enum parameter's enumeration: the one value 0, so it refuses every other value.
enum SafetyEnum
{
    SAFETY_ENUM_ZERO = 0
};
} // namespace

ParameterEnum* ParametersBase::GetEnumEntry(int id) const
{
    return Safety<ParameterEnum, SafetyEnum>(id, ParameterType::ENUM, [id](SafetyEnum* variable) {
        return new ParameterEnumTarget<SafetyEnum>(variable, id, safety_name("ENUM", id), SAFETY_ENUM_ZERO,
                                                   SAFETY_ENUM_ZERO, SAFETY_ENUM_ZERO);
    });
}

void ParametersBase::SetValuesFromTable(ParametersBase const& other)
{
    PairLock lock(*this, other);
    for (auto const& entry : other.mEntries) {
        auto it = mEntries.find(entry.first);
        if (it != mEntries.end()) {
            // SetValueFrom ignores a source of another class, so such an entry keeps its value.
            it->second->SetValueFrom(entry.second);
            continue;
        }
        Parameter* clone = entry.second->Clone();
        mEntries[entry.first] = clone;
        clone->mTable.mutex = &mMutex;
        // Enum clones share the source's registrations; this table's copy must carry none.
        clone->ClearCallbacks();
    }
}

void ParametersBase::CopyValuesFromTable(ParametersBase const& other)
{
    PairLock lock(*this, other);
    // Walks this table's ids, not the other's, so entries held only by the other are skipped.
    // Numeric entries clamp the copied value to their own range.
    for (auto const& entry : mEntries) {
        auto it = other.mEntries.find(entry.first);
        if (it != other.mEntries.end())
            entry.second->CopyValueFrom(it->second);
    }
}

void ParametersBase::AssignFromTable(ParametersBase const& other)
{
    PairLock lock(*this, other);
    // Checked after locking, because with one recursive mutex PairLock takes it twice. Without the
    // check, each entry would be deleted before being cloned from itself.
    if (&other == this)
        return;
    for (auto const& entry : other.mEntries) {
        Parameter*& slot = mEntries[entry.first];
        // Any pointer still held to the old entry dangles from here on.
        delete slot;
        slot = entry.second->Clone();
        slot->mTable.mutex = &mMutex;
        slot->NotifyChanged();
    }
}

void ParametersBase::ForEachEntry(std::function<void(int, Parameter*)> const& function) const
{
    // The function runs with the mutex held and may call this table's other methods, because the
    // mutex is recursive.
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
    // The mutex pointer is cleared so that a parameter kept elsewhere no longer refers to this
    // table's mutex, which dies with the table.
    for (auto& entry : mEntries)
        if (entry.second)
            entry.second->mTable.mutex = nullptr;
    mEntries.clear();
}

int ParametersBase::GetCount() const
{
    // Counts entries only; detached parameters handed out for missing ids are not included.
    QMutexLocker lock(mMutex.GetMutex());
    return int(mEntries.size());
}
