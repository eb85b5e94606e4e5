#pragma once

#include <QString>
#include <exception>

// Error boxes belong to the front end; the framework only names the call. The message helpers
// define it: a box saying "<context>\n\nError: <exception text>", shown in the GUI thread from any
// thread.
void show_exception_error(std::exception const& e, QString const& context);
