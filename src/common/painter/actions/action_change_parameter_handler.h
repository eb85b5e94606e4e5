#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class ActionChangeParameterInterface;
class ActionChangeParameters;
class Parameter;
class ParameterBool;
class ParameterColor;
class ParameterCoord2f;
class ParameterCoord2i;
class ParameterEnum;
class ParameterFloat;
class ParameterInt;
class ParameterString;
class PainterQtInterface;

// Turns changes of watched parameters into undo actions on the painter's stack. A parameter's
// change callbacks see only the new value, so the handler keeps, per watched parameter, the value
// before the next change. Callable from any thread: the records are guarded by the handler's lock.
class ActionChangeParameterHandler
{
public:
    class ParameterPropertiesBase
    {
    public:
        explicit ParameterPropertiesBase(bool mergeable)
            : mMergeable(mergeable)
        {}
        virtual ~ParameterPropertiesBase() = default;

        // Whether actions made for the parameter stay open for the next change to merge into.
        bool mMergeable;
    };

    template <typename T> class ParameterProperties : public ParameterPropertiesBase
    {
    public:
        ParameterProperties(bool mergeable, T valueBefore, bool useMappedValue)
            : ParameterPropertiesBase(mergeable)
            , mValueBefore(std::move(valueBefore))
            , mUseMappedValue(useMappedValue)
        {}

        T mValueBefore;
        // Values on the slider side of the range map (integer and float parameters only).
        bool mUseMappedValue;
    };

    explicit ActionChangeParameterHandler(PainterQtInterface* owner);
    ~ActionChangeParameterHandler();

    ActionChangeParameterHandler(ActionChangeParameterHandler const&) = delete;
    ActionChangeParameterHandler& operator=(ActionChangeParameterHandler const&) = delete;

    // Watches the parameter from its current value on; registering it again replaces its record.
    void AddParameter(ParameterInt* parameter, bool mergeable, bool useMappedValue);
    void AddParameter(ParameterFloat* parameter, bool mergeable, bool useMappedValue);
    void AddParameter(ParameterBool* parameter, bool mergeable);
    void AddParameter(ParameterEnum* parameter, bool mergeable);
    void AddParameter(ParameterString* parameter, bool mergeable);
    void AddParameter(ParameterColor* parameter, bool mergeable);
    void AddParameter(ParameterCoord2f* parameter, bool mergeable);
    void AddParameter(ParameterCoord2i* parameter, bool mergeable);

    void SetMergeable(Parameter* parameter, bool mergeable);

    // Takes the parameter's current value as the value before its next change.
    void UpdateValueBefore(Parameter* parameter);
    void UpdateValuesBefore(std::vector<Parameter*> const& parameters);

    // Pushes the change of one watched parameter since its value before; the result of AddAction.
    bool CreateAction(Parameter* parameter);
    // Pushes the changes of several watched parameters as one step; close ends merging into it.
    bool CreateActions(std::vector<Parameter*> const& parameters, bool close);
    // The same with the caller's group, which the handler takes over.
    bool CreateActions(std::unique_ptr<ActionChangeParameters> multi,
                       std::vector<Parameter*> const& parameters, bool close);

    void Clear();

private:
    using PropertiesPtr = std::shared_ptr<ParameterPropertiesBase>;

    template <typename P> void Add(P* parameter, bool mergeable, bool useMappedValue);
    PropertiesPtr Find(Parameter* parameter);
    // The action of the parameter's kind from the record's value before; null for an unknown kind.
    static std::unique_ptr<ActionChangeParameterInterface>
    MakeAction(Parameter* parameter, ParameterPropertiesBase const& properties);

    PainterQtInterface* mOwner;
    std::unordered_map<Parameter*, PropertiesPtr> mProperties;
    // Guards the map and the records; never held while the stack runs.
    std::mutex mMutex;
};
