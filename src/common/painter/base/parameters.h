#pragma once

#include "common/painter/base/named_mutex.h"
#include "common/painter/base/parameter.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_string.h"

#include <QThread>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// The id-independent work of a parameter table; Parameters<IdEnum> only adds the typed ids.
class ParametersBase
{
public:
    ParametersBase(ParametersBase const&) = delete;
    ParametersBase& operator=(ParametersBase const&) = delete;

    // Registers one function on the untyped change list of every parameter held now.
    void AddCallback(QThread* thread, std::function<void(Parameter*)> const& function, bool runNow);
    // Forgets every entry without deleting it: whoever holds one keeps a valid parameter.
    void ClearEntries();
    int GetCount() const;

    // Owners hold it while they walk or change several entries at once.
    NamedMutex& GetMutex() const { return mMutex; }

protected:
    ParametersBase();
    ~ParametersBase();

    void AddEntry(int id, Parameter* parameter);
    Parameter* GetEntry(int id) const;

    // Never null: an id without an entry gets a detached stand-in that is never entered as an
    // entry, so a panel bound to a missing id works on a harmless object. There is one stand-in
    // per id and kind, handed out again on every look-up with its default value and range, so no
    // caller reads what an earlier one set on it.
    ParameterInt* GetIntEntry(int id) const;
    ParameterFloat* GetFloatEntry(int id) const;
    ParameterBool* GetBoolEntry(int id) const;
    ParameterString* GetStringEntry(int id) const;
    ParameterEnum* GetEnumEntry(int id) const;

    void SetValuesFromTable(ParametersBase const& other);
    void CopyValuesFromTable(ParametersBase const& other);
    void AssignFromTable(ParametersBase const& other);
    void ForEachEntry(std::function<void(int, Parameter*)> const& function) const;

private:
    class PairLock;
    struct SafetyParameter
    {
        std::shared_ptr<void> variable; // outlives the parameter bound to it
        std::unique_ptr<Parameter> parameter;
        std::unique_ptr<Parameter> initial; // a copy as made, to hand the stand-in out afresh
    };
    // The stand-in of the given kind for a missing id, made by make(variable) the first time.
    template <typename P, typename V, typename Make>
    P* Safety(int id, ParameterType::Enum kind, Make make) const;

    std::unordered_map<int, Parameter*> mEntries;
    // The stand-ins handed out for missing ids, keyed by kind and id; the table frees them with
    // itself.
    mutable std::map<std::pair<int, int>, SafetyParameter> mSafetyParameters;
    mutable NamedMutex mMutex;
};

// The parameters of one owner, keyed by the owner's id enumeration. The table owns them.
// Two tables lock each other by taking their own mutex and only trying the other's, so copies
// between the same two tables in opposite directions cannot deadlock.
template <typename IdEnum> class Parameters : public ParametersBase
{
public:
    Parameters() = default;
    Parameters(Parameters const&) = delete;

    // Takes ownership; a parameter already held under the id is deleted.
    void Add(IdEnum id, Parameter* parameter) { AddEntry(int(id), parameter); }
    // Null when the table has no entry for the id.
    Parameter* Get(IdEnum id) const { return GetEntry(int(id)); }

    // Each id is used with one class only; the entry is handed out as that class.
    ParameterInt* GetInt(IdEnum id) const { return GetIntEntry(int(id)); }
    ParameterFloat* GetFloat(IdEnum id) const { return GetFloatEntry(int(id)); }
    ParameterBool* GetBool(IdEnum id) const { return GetBoolEntry(int(id)); }
    ParameterString* GetString(IdEnum id) const { return GetStringEntry(int(id)); }
    // Enum settings of every kind share the int-valued base.
    ParameterEnum* GetEnum(IdEnum id) const { return GetEnumEntry(int(id)); }

    // Takes over the other's values; ids this table lacks get clones without registrations.
    void SetValuesFrom(Parameters const& other) { SetValuesFromTable(other); }
    // Copies values for this table's ids only; the other must hold all of them.
    void CopyValuesFrom(Parameters const& other) { CopyValuesFromTable(other); }
    // Replaces the parameters of the other's ids by clones of the other's and announces them.
    // Pointers to and registrations on the replaced parameters die with them.
    Parameters& operator=(Parameters const& other)
    {
        AssignFromTable(other);
        return *this;
    }

    // Calls function(id, parameter) for every entry with the table's mutex held.
    template <typename Function> void ForEach(Function&& function) const
    {
        ForEachEntry([&function](int id, Parameter* parameter) { function(IdEnum(id), parameter); });
    }
};
