#pragma once

#include "common/painter/base/callback_connection.h"
#include "common/painter/base/parameter.h"
#include "common/painter/image/color_a.h"

#include <QHash>
#include <QMetaObject>
#include <atomic>
#include <memory>
#include <vector>

class QObject;

// Whether the caller runs in the application object's thread.
bool is_gui_thread();

// The registry of the widgets that a panel has bound to parameters: it can undo each binding, keeps
// the flags that stop a change from echoing between widget and parameter, and finds parameters by
// widget and widgets by parameter. GUI thread only.
class ParametersPtrMap
{
public:
    // What the registry keeps per bound widget. Destroying it deletes the callback connection and
    // then the Qt connection handle, but disconnects neither: the registry does that first.
    struct Entry
    {
        Entry(Parameter* parameter, QMetaObject::Connection const& connection,
              std::unique_ptr<CallbackConnectionInterface> callbackConnection)
            : mParameter(parameter)
            , mConnection(connection)
            , mCallbackConnection(std::move(callbackConnection))
        {}

        Parameter* mParameter;                                            // not owned
        QMetaObject::Connection mConnection;                              // widget -> parameter
        std::unique_ptr<CallbackConnectionInterface> mCallbackConnection; // parameter -> widget
        bool mFlag = false;
        bool mWidgetUpdating = false; // set while the parameter writes into the widget
    };

    ParametersPtrMap() = default;
    ParametersPtrMap(ParametersPtrMap const&) = delete;
    ParametersPtrMap& operator=(ParametersPtrMap const&) = delete;
    // Takes every binding off: no parameter keeps a callback into widgets of a gone registry.
    ~ParametersPtrMap();

    // widget must not be registered yet (Remove first, or use Replace).
    void Add(QObject* widget, Parameter* parameter, QMetaObject::Connection const& connection,
             std::unique_ptr<CallbackConnectionInterface>& callbackConnection);
    // Undoes the widget's earlier binding, if any, then adds it anew.
    void Replace(QObject* widget, Parameter* parameter, QMetaObject::Connection const& connection,
                 std::unique_ptr<CallbackConnectionInterface>& callbackConnection);
    void Remove(QObject* widget);
    void Clear();

    // The widget must be registered.
    Parameter* GetParameter(QObject* widget) const;
    std::vector<QObject*> GetWidgets(Parameter* parameter) const;
    bool Contains(QObject* widget) const { return mEntries.contains(widget); }

    void SetWidgetUpdating(QObject* widget, bool updating);
    bool IsWidgetUpdating(QObject* widget) const;
    void SetFlag(QObject* widget, bool flag);
    bool GetFlag(QObject* widget) const;
    void BlockCallback(QObject* widget);
    void UnblockCallback(QObject* widget);

    // SetValueIn on the widget's integer or float parameter; the widget must be registered.
    void SetIntValue(QObject* widget, int value);
    void SetFloatValue(QObject* widget, float value);
    void SetBoolValue(QObject* widget, bool value);

    // What UpdateWidgets writes, read from the parameter as its change is announced, in the thread
    // that wrote it: a refresh posted to the GUI thread shows that, never the parameter's live value,
    // which the writer may be changing again.
    struct Shown
    {
        ParameterType::Enum type = ParameterType::INT;
        float value = 0.0f; // the integer's input, the float's input rounded, a switch as 0 or 1
        float input = 0.0f; // a float's input, unrounded, for a step-scale slider
        float inMin = 0.0f; // a float's input range and step
        float inMax = 0.0f;
        float step = 1.0f;
        ColorA<unsigned char> colour;
        unsigned bindings = 0; // the registry's bindings it was read for: dropped after a Clear
    };
    // Any thread; the parameter must not be written meanwhile by another (its writer calls it).
    Shown ReadShown(Parameter* parameter) const;
    unsigned GetBindings() const { return mBindings.load(); }

    // Writes the parameter's value into its widgets; nothing outside the GUI thread. Throws for a
    // type other than INT, FLOAT, BOOL and COLOR.
    void UpdateWidgets(Parameter* parameter);
    // The same with what was read for it: the parameter is only the key of its widgets here.
    void UpdateWidgets(Parameter* parameter, Shown const& shown);

private:
    // Cuts the Qt connection and takes the callback off its parameter.
    static void Undo(Entry& entry);

    QHash<QObject*, std::shared_ptr<Entry>> mEntries;
    // Counts the Clears: a parameter of earlier bindings may have gone, its address taken again.
    std::atomic<unsigned> mBindings{0};
    QMultiHash<Parameter*, QObject*> mWidgetsByParameter;
};
