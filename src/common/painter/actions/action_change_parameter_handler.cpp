/*
 * Keeps one record per watched parameter holding its value before the next change, and turns
 * changes into undo actions on the owner's stack. AddParameter stores the parameter's current
 * value. After a change, CreateAction or CreateActions builds an action of the parameter's kind
 * from that stored value, reads the value after from the parameter and pushes the action.
 * CreateAction does not refresh the record; UpdateValueBefore moves the stored value on. A
 * parameter's type tag picks its concrete class at run time, and every access to the map is made
 * under mMutex.
 */
#include "common/painter/actions/action_change_parameter_handler.h"

#include "common/painter/actions/action_change_parameter.h"
#include "common/painter/actions/action_change_parameters.h"
#include "common/painter/actions/actions.h"
#include "common/painter/core/painter_qt_interface.h"

namespace
{

// The value a record keeps for the parameter: the slider-side value for mapped numbers.
template <typename P> typename P::ValueType current_value(P const* parameter, bool useMappedValue)
{
    // IS_NUMBER comes from the action template, so records and actions agree on which kinds can
    // use mapped values; for any other kind the flag is ignored and GetValue is read.
    if constexpr (ActionChangeParameter<P, typename P::ValueType>::IS_NUMBER) {
        if (useMappedValue)
            return parameter->GetValueIn();
    }
    return parameter->GetValue();
}

// Calls fn with the parameter cast to its class, chosen by its type tag; false when the tag is
// none of the eight kinds or the object is not of the class its tag names.
template <typename Fn> bool with_typed_parameter(Parameter* parameter, Fn&& fn)
{
    // A failed dynamic_cast yields null, which becomes false without calling fn.
    auto call = [&](auto* typed) {
        if (!typed)
            return false;
        fn(typed);
        return true;
    };
    switch (parameter->GetType()) {
    case ParameterType::INT:
        return call(dynamic_cast<ParameterInt*>(parameter));
    case ParameterType::FLOAT:
        return call(dynamic_cast<ParameterFloat*>(parameter));
    case ParameterType::BOOL:
        return call(dynamic_cast<ParameterBool*>(parameter));
    case ParameterType::ENUM:
        return call(dynamic_cast<ParameterEnum*>(parameter));
    case ParameterType::STRING:
        return call(dynamic_cast<ParameterString*>(parameter));
    case ParameterType::COLOR:
        return call(dynamic_cast<ParameterColor*>(parameter));
    case ParameterType::COORD2I:
        return call(dynamic_cast<ParameterCoord2i*>(parameter));
    case ParameterType::COORD2F:
        return call(dynamic_cast<ParameterCoord2f*>(parameter));
    }
    // Reached only for a tag outside the eight cases.
    return false;
}

} // namespace

ActionChangeParameterHandler::ActionChangeParameterHandler(PainterQtInterface* owner)
    : mOwner(owner)
{}

ActionChangeParameterHandler::~ActionChangeParameterHandler()
{
    Clear();
}

template <typename P>
void ActionChangeParameterHandler::Add(P* parameter, bool mergeable, bool useMappedValue)
{
    using T = typename P::ValueType;
    // A null parameter is ignored and no record is made.
    if (!parameter)
        return;
    // Computed once, so the record stores the value read in the same way the action will read it
    // later.
    bool const mapped = ActionChangeParameter<P, T>::IS_NUMBER && useMappedValue;
    // The parameter is read before the lock is taken, so only the map insertion runs under it.
    auto record =
        std::make_shared<ParameterProperties<T>>(mergeable, current_value(parameter, mapped), mapped);
    std::lock_guard<std::mutex> lock(mMutex);
    // Assignment replaces any earlier record for the same parameter, including its mergeable flag.
    mProperties[parameter] = std::move(record);
}

void ActionChangeParameterHandler::AddParameter(ParameterInt* parameter, bool mergeable, bool useMappedValue)
{
    Add(parameter, mergeable, useMappedValue);
}

void ActionChangeParameterHandler::AddParameter(ParameterFloat* parameter, bool mergeable,
                                                bool useMappedValue)
{
    Add(parameter, mergeable, useMappedValue);
}

void ActionChangeParameterHandler::AddParameter(ParameterBool* parameter, bool mergeable)
{
    Add(parameter, mergeable, false);
}

void ActionChangeParameterHandler::AddParameter(ParameterEnum* parameter, bool mergeable)
{
    Add(parameter, mergeable, false);
}

void ActionChangeParameterHandler::AddParameter(ParameterString* parameter, bool mergeable)
{
    Add(parameter, mergeable, false);
}

void ActionChangeParameterHandler::AddParameter(ParameterColor* parameter, bool mergeable)
{
    Add(parameter, mergeable, false);
}

void ActionChangeParameterHandler::AddParameter(ParameterCoord2f* parameter, bool mergeable)
{
    Add(parameter, mergeable, false);
}

void ActionChangeParameterHandler::AddParameter(ParameterCoord2i* parameter, bool mergeable)
{
    Add(parameter, mergeable, false);
}

ActionChangeParameterHandler::PropertiesPtr ActionChangeParameterHandler::Find(Parameter* parameter)
{
    // Callers hold mMutex. Returns a shared copy of the record pointer, or null when the parameter
    // is not watched.
    auto it = mProperties.find(parameter);
    return it == mProperties.end() ? nullptr : it->second;
}

void ActionChangeParameterHandler::SetMergeable(Parameter* parameter, bool mergeable)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (PropertiesPtr record = Find(parameter))
        record->mMergeable = mergeable;
}

void ActionChangeParameterHandler::UpdateValueBefore(Parameter* parameter)
{
    if (!parameter)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    PropertiesPtr record = Find(parameter);
    if (!record)
        return;
    with_typed_parameter(parameter, [&](auto* typed) {
        using T = typename std::remove_pointer_t<decltype(typed)>::ValueType;
        // The record's value type must match the parameter's kind; a record of another type is
        // left unchanged.
        if (auto* r = dynamic_cast<ParameterProperties<T>*>(record.get()))
            r->mValueBefore = current_value(typed, r->mUseMappedValue);
    });
}

void ActionChangeParameterHandler::UpdateValuesBefore(std::vector<Parameter*> const& parameters)
{
    for (Parameter* parameter : parameters)
        UpdateValueBefore(parameter);
}

std::unique_ptr<ActionChangeParameterInterface>
ActionChangeParameterHandler::MakeAction(Parameter* parameter, ParameterPropertiesBase const& properties)
{
    std::unique_ptr<ActionChangeParameterInterface> action;
    with_typed_parameter(parameter, [&](auto* typed) {
        using P = std::remove_pointer_t<decltype(typed)>;
        using T = typename P::ValueType;
        // A record whose value type does not match leaves the action null, which callers treat as
        // failure.
        if (auto const* r = dynamic_cast<ParameterProperties<T> const*>(&properties))
            action =
                std::make_unique<ActionChangeParameter<P, T>>(typed, r->mValueBefore, r->mUseMappedValue);
    });
    return action;
}

bool ActionChangeParameterHandler::CreateAction(Parameter* parameter)
{
    std::unique_ptr<ActionChangeParameterInterface> action;
    bool mergeable = true;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The lock covers only the lookup and the building of the action. It is released at the
        // closing brace, before the stack is reached.
        PropertiesPtr record = parameter ? Find(parameter) : nullptr;
        if (!record)
            return false;
        action = MakeAction(parameter, *record);
        mergeable = record->mMergeable;
    }
    Actions* actions = mOwner ? mOwner->GetActions() : nullptr;
    if (!action || !actions)
        return false;
    // The value before comes from the record and the value after is read now. For example, a
    // slider recorded at 10 and now at 15 gives an action from 10 to 15.
    action->SaveStateAfter();
    bool const added = actions->AddAction(std::move(action));
    // The action is pushed first and then closed, so a later action cannot merge into it.
    if (!mergeable)
        actions->ForbidMergeIntoCurrentAction();
    return added;
}

bool ActionChangeParameterHandler::CreateActions(std::vector<Parameter*> const& parameters, bool close)
{
    // An empty list pushes nothing and returns false.
    if (parameters.empty())
        return false;
    return CreateActions(std::make_unique<ActionChangeParameters>(), parameters, close);
}

bool ActionChangeParameterHandler::CreateActions(std::unique_ptr<ActionChangeParameters> multi,
                                                 std::vector<Parameter*> const& parameters, bool close)
{
    if (!multi)
        return false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (Parameter* parameter : parameters) {
            PropertiesPtr record = parameter ? Find(parameter) : nullptr;
            std::unique_ptr<ActionChangeParameterInterface> action =
                record ? MakeAction(parameter, *record) : nullptr;
            // One unwatched parameter, or one of unknown kind, aborts the whole group and nothing
            // is pushed.
            if (!action)
                return false;
            multi->AddAction(std::move(action));
        }
    }
    Actions* actions = mOwner ? mOwner->GetActions() : nullptr;
    if (!actions)
        return false;
    // Every child reads its value after, in the order the parameters were given.
    multi->SaveStateAfter();
    bool const added = actions->AddAction(std::move(multi));
    // With close, the group becomes a finished step that later changes cannot merge into.
    if (close)
        actions->ForbidMergeIntoCurrentAction();
    return added;
}

void ActionChangeParameterHandler::Clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mProperties.clear();
}
