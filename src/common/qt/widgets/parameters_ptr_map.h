#pragma once

#include "common/painter/base/callback_connection.h"

#include <QHash>
#include <QMetaObject>
#include <memory>
#include <vector>

class Parameter;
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

    // Writes the parameter's value into its widgets; nothing outside the GUI thread. Throws for a
    // type other than INT, FLOAT, BOOL and COLOR.
    void UpdateWidgets(Parameter* parameter);

private:
    // Cuts the Qt connection and takes the callback off its parameter.
    static void Undo(Entry& entry);

    QHash<QObject*, std::shared_ptr<Entry>> mEntries;
    QMultiHash<Parameter*, QObject*> mWidgetsByParameter;
};
