#pragma once

#include "common/painter/base/callback_connection.h"

#include <QMetaObject>
#include <memory>

class Parameter;

// The registry of widgets bound to parameters.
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
};
