/*
 * Keeps, for a panel, both links of each widget-parameter binding: a Qt connection from widget to
 * parameter and a callback connection back. The bindings are indexed both ways: mEntries maps a
 * widget to a shared Entry, and mWidgetsByParameter maps a parameter to its widgets. Add, Remove
 * and Clear keep the two indexes in step. Widget handlers write into the parameter through
 * SetIntValue and its siblings. A parameter change reaches the widgets through UpdateWidgets,
 * which marks each widget as updating so that its handler can tell an echo from user input.
 * ReadShown captures the value in the writing thread together with the count of Clears, and
 * UpdateWidgets drops a capture taken before a later Clear.
 */
#include "common/qt/widgets/parameters_ptr_map.h"

#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/scoped_guard.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/widgets/parameter_binding.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <cmath>
#include <stdexcept>

// False when no application object exists, so callers then skip all widget work.
bool is_gui_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

ParametersPtrMap::~ParametersPtrMap()
{
    // Clear runs before the hashes are destroyed because Entry's destructor disconnects nothing.
    Clear();
}

void ParametersPtrMap::Undo(Entry& entry)
{
    QObject::disconnect(entry.mConnection);
    if (entry.mCallbackConnection)
        entry.mCallbackConnection->Disconnect();
}

void ParametersPtrMap::Add(QObject* widget, Parameter* parameter, QMetaObject::Connection const& connection,
                           std::unique_ptr<CallbackConnectionInterface>& callbackConnection)
{
    // QHash::insert overwrites an existing key and drops the earlier Entry without Undo, which is
    // why the widget must not be registered yet. The move leaves the caller's callbackConnection
    // empty.
    mEntries.insert(widget, std::make_shared<Entry>(parameter, connection, std::move(callbackConnection)));
    // The multi-hash keeps several widgets per parameter, and insert adds a pair rather than
    // replacing one.
    mWidgetsByParameter.insert(parameter, widget);
}

void ParametersPtrMap::Replace(QObject* widget, Parameter* parameter,
                               QMetaObject::Connection const& connection,
                               std::unique_ptr<CallbackConnectionInterface>& callbackConnection)
{
    // Remove does nothing for an unregistered widget, so Replace also serves for a first binding.
    Remove(widget);
    Add(widget, parameter, connection, callbackConnection);
}

void ParametersPtrMap::Remove(QObject* widget)
{
    auto it = mEntries.find(widget);
    if (it == mEntries.end())
        return;
    // The shared_ptr copy keeps the Entry alive after erase, so Undo below still has valid memory
    // once neither index knows the widget.
    std::shared_ptr<Entry> entry = it.value();
    mEntries.erase(it);
    // remove(key, value) drops only this widget's pair; other widgets bound to the same parameter
    // stay.
    mWidgetsByParameter.remove(entry->mParameter, widget);
    // Undo comes after both removals, so any lookup made while disconnecting no longer finds the
    // widget.
    Undo(*entry);
}

void ParametersPtrMap::Clear()
{
    // Bumping the counter first makes every Shown read before this Clear stale. A refresh queued
    // for an old binding is then dropped even if a new parameter takes the same address.
    ++mBindings;
    QHash<QObject*, std::shared_ptr<Entry>> entries;
    // Swapping leaves mEntries empty before any Undo runs, and the loop walks a local hash that
    // nothing else reaches.
    entries.swap(mEntries);
    mWidgetsByParameter.clear();
    for (auto const& entry : entries)
        Undo(*entry);
}

Parameter* ParametersPtrMap::GetParameter(QObject* widget) const
{
    // For an unknown widget value() yields an empty shared_ptr, hence the rule that the widget be
    // registered.
    return mEntries.value(widget)->mParameter;
}

std::vector<QObject*> ParametersPtrMap::GetWidgets(Parameter* parameter) const
{
    std::vector<QObject*> widgets;
    // A multi-hash keeps a key's values next to each other, so walking from find until the key
    // changes yields all of the parameter's widgets.
    for (auto it = mWidgetsByParameter.find(parameter);
         it != mWidgetsByParameter.end() && it.key() == parameter; ++it)
        widgets.push_back(it.value());
    return widgets;
}

void ParametersPtrMap::SetWidgetUpdating(QObject* widget, bool updating)
{
    // An unknown widget is ignored, not added.
    if (auto entry = mEntries.value(widget))
        entry->mWidgetUpdating = updating;
}

bool ParametersPtrMap::IsWidgetUpdating(QObject* widget) const
{
    // An unregistered widget reads as not updating.
    auto entry = mEntries.value(widget);
    return entry && entry->mWidgetUpdating;
}

void ParametersPtrMap::SetFlag(QObject* widget, bool flag)
{
    if (auto entry = mEntries.value(widget))
        entry->mFlag = flag;
}

bool ParametersPtrMap::GetFlag(QObject* widget) const
{
    auto entry = mEntries.value(widget);
    // An unregistered widget reads as unflagged.
    return entry && entry->mFlag;
}

void ParametersPtrMap::BlockCallback(QObject* widget)
{
    auto entry = mEntries.value(widget);
    // Block and Unblock act only on the parameter-to-widget direction; an entry without a callback
    // connection has nothing to block.
    if (entry && entry->mCallbackConnection)
        entry->mCallbackConnection->Block();
}

void ParametersPtrMap::UnblockCallback(QObject* widget)
{
    auto entry = mEntries.value(widget);
    if (entry && entry->mCallbackConnection)
        entry->mCallbackConnection->Unblock();
}

void ParametersPtrMap::SetIntValue(QObject* widget, int value)
{
    // The widget's parameter must be a ParameterInt, because static_cast does not check the type.
    static_cast<ParameterInt*>(GetParameter(widget))->SetValueIn(value);
}

void ParametersPtrMap::SetFloatValue(QObject* widget, float value)
{
    static_cast<ParameterFloat*>(GetParameter(widget))->SetValueIn(value);
}

void ParametersPtrMap::SetBoolValue(QObject* widget, bool value)
{
    auto* parameter = static_cast<ParameterBool*>(GetParameter(widget));
    // Unlike the int and float setters, a switch is written with SetValue, not SetValueIn.
    parameter->SetValue(value);
}

ParametersPtrMap::Shown ParametersPtrMap::ReadShown(Parameter* parameter) const
{
    Shown shown;
    // The counter is read together with the value so that UpdateWidgets can tell whether a Clear
    // came in between.
    shown.bindings = mBindings.load();
    shown.type = parameter->GetType();
    switch (shown.type) {
    case ParameterType::INT:
        // The integer input travels as a float, so 7 becomes 7.0f and a spin box shows it back as
        // 7.
        shown.value = float(static_cast<ParameterInt*>(parameter)->GetValueIn());
        break;
    case ParameterType::FLOAT: {
        auto* p = static_cast<ParameterFloat*>(parameter);
        // The unrounded input is kept for step-scale sliders, while value holds it rounded: an
        // input of 2.6 gives value 3.
        shown.input = p->GetValueIn();
        shown.value = std::round(shown.input);
        // Without a range map, inMin, inMax and step keep 0, 0 and 1, so UpdateWidgets takes the
        // integer slider path.
        if (RangeMap const* map = p->GetRangeMap()) {
            shown.inMin = map->mInMin;
            shown.inMax = map->mInMax;
            shown.step = map->mStep;
        }
        break;
    }
    case ParameterType::BOOL:
        shown.value = static_cast<ParameterBool*>(parameter)->GetValue() ? 1.0f : 0.0f;
        break;
    case ParameterType::COLOR:
        shown.colour = static_cast<ParameterColor*>(parameter)->GetValue();
        break;
    // Other types leave value at 0, and UpdateWidgets throws for them.
    default:
        break;
    }
    return shown;
}

void ParametersPtrMap::UpdateWidgets(Parameter* parameter)
{
    // Outside the GUI thread nothing is read or written.
    if (!is_gui_thread())
        return;
    UpdateWidgets(parameter, ReadShown(parameter));
}

void ParametersPtrMap::UpdateWidgets(Parameter* parameter, Shown const& shown)
{
    // A Shown from before the latest Clear is dropped, because its parameter pointer may now name
    // another parameter.
    if (!is_gui_thread() || shown.bindings != mBindings.load())
        return;
    ParameterType::Enum const type = shown.type;
    // The check comes before any widget is marked as updating, so a throw leaves no flag set.
    if (type != ParameterType::INT && type != ParameterType::FLOAT && type != ParameterType::BOOL &&
        type != ParameterType::COLOR)
        throw std::runtime_error("ParametersPtrMap: Invalid parameter type! Number type expected!");
    float const v = shown.value;
    // The widgets' own handlers stay silent meanwhile: writing the shown, rounded value back would
    // overwrite the parameter with a copy that may already be stale.
    std::vector<QObject*> const widgets = GetWidgets(parameter);
    // The list is taken once, so the same widgets are unmarked afterwards even if a handler
    // changes the bindings meanwhile. SetWidgetUpdating ignores a widget that is no longer bound.
    for (QObject* widget : widgets)
        SetWidgetUpdating(widget, true);
    // Clears the updating flags again once the writes are done, so that later user input is
    // handled as usual.
    ScopedGuard done([this, &widgets] {
        for (QObject* widget : widgets)
            SetWidgetUpdating(widget, false);
    });
    for (QObject* widget : widgets) {
        if (type == ParameterType::BOOL) {
            // A switch drives either a check box or a checkable push button, and any nonzero value
            // checks it.
            if (auto* check = qobject_cast<QCheckBox*>(widget))
                check->setChecked(v != 0.0f);
            else if (auto* button = qobject_cast<QPushButton*>(widget))
                button->setChecked(v != 0.0f);
        } else if (type == ParameterType::COLOR) {
            if (auto* button = qobject_cast<ColorButton*>(widget)) {
                auto const& c = shown.colour;
                button->SetColor(QColor(c.r, c.g, c.b, c.a));
            }
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            // A float with a fractional step gets a scaled position from its unrounded input and
            // range. Everything else sets the integer part of value, so a float input of 2.6 with
            // step 1 sets position 3.
            if (type == ParameterType::FLOAT && shown.step < 1.0f)
                slider->setValue(step_scale_position(shown.input, shown.inMin, shown.inMax, shown.step));
            else
                slider->setValue(parameter_truncate_to_int(v));
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            // The spin box shows the value rounded, and the comparison skips setValue when the box
            // already shows it.
            int const n = parameter_round_to_int(v);
            if (n != spin->value())
                spin->setValue(n);
        }
    }
}
