#pragma once

#include "common/painter/base/callbacks.h"

#include <QMetaType>
#include <cstdint>
#include <iosfwd>
#include <string>

class NamedMutex;
class QMutex;

// The value-type tag of a parameter; the enumerator names are also what diagnostics print.
struct ParameterType
{
    // Fixed to int: a tag outside the list is representable and prints as unknown.
    enum Enum : int
    {
        INT = 0,
        FLOAT = 1,
        BOOL = 2,
        ENUM = 3,
        STRING = 4,
        COLOR = 5,
        COORD2I = 6,
        COORD2F = 7,
    };
};

// The root of every adjustable setting: id, type tag, name and the change list whose listeners
// take any parameter. The value and everything built on it come with the derived classes; the
// base versions of their operations throw, so a class that forgets one is found at once.
class Parameter
{
public:
    virtual ~Parameter();

    virtual Parameter* Clone() const = 0;
    // Whether the value differs from the owner's variable.
    virtual bool Changed() const;
    // Writes the value into the owner's variable when it differs; tells whether it did.
    virtual bool UpdateTargetVar();
    virtual void CopyValueFrom(Parameter const* other);
    virtual void ClearCallbacks();
    virtual void NotifyChanged();
    // Takes the owner's variable as the value of the last notification.
    virtual void ResetOnChange();
    virtual void SetValueFrom(Parameter const* other);
    virtual bool HasSameValueAs(Parameter const* other) const;
    // Whether both show the same control position: numbers compare their stepped input values.
    // other must not be null; another type answers false.
    virtual bool HasSameInputValueAs(Parameter const* other) const;
    virtual std::string ValueToString() const;
    virtual bool ValueFromString(std::string const& text);
    virtual void SetCallbacksBlocked(bool blocked);
    // "id:<id> name:<name> type:<TYPE>"; derived classes append their own fields.
    virtual std::ostream& Print(std::ostream& os) const;

    int GetId() const { return mId; }
    ParameterType::Enum GetType() const { return mType; }
    std::string const& GetName() const { return mName; }

    // Listeners of any parameter register here (Add / AddAndExecute with their thread).
    Callbacks<Parameter*>& GetCallbacks() { return mCallbacks; }

    // How many value changes every parameter of the process has announced so far (any thread): a
    // reader that shows values compares it with the count it last showed.
    static uint64_t GetChangeCount();

    // The lock of the table that holds the parameter; null outside a table. Other threads read the
    // value under it, so a writer that does not know the owner (a keyframe) takes it too.
    QMutex* GetTableMutex() const;

protected:
    Parameter(ParameterType::Enum type, int id, std::string const& name);
    // Counts one announced change.
    static void CountChange();
    // The copy holds the same registrations as the source, in a list of its own.
    Parameter(Parameter const& other) = default;
    Parameter& operator=(Parameter const&) = delete;

private:
    friend class ParametersBase;
    // Set by the table that adds the parameter; a copy belongs to no table until one adds it.
    struct TableLink
    {
        NamedMutex* mutex = nullptr;
        TableLink() = default;
        TableLink(TableLink const&) {}
        TableLink& operator=(TableLink const&) { return *this; }
    };

    int mId;
    ParameterType::Enum mType;
    std::string mName;
    Callbacks<Parameter*> mCallbacks;
    TableLink mTable;
};

// The object's own Print for the eight known types; nothing for any other type tag.
std::ostream& operator<<(std::ostream& os, Parameter const& parameter);

// Parameters travel as Parameter* in queued signals (ParameterChanged).
Q_DECLARE_METATYPE(Parameter*)
