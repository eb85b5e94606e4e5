#pragma once

#include <QString>
#include <exception>

// Error boxes belong to the front end; the framework only names the calls. The front end installs
// the reporter that shows them; until it does, the texts go to the debug output.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    // Called from any thread.
    virtual void ShowError(QString const& text) = 0;
    virtual void ShowWarning(QString const& text) = 0;
    virtual void ShowInfo(QString const& text) = 0;
};

// The reporter is not owned and must outlive every report; null takes it away.
void set_error_reporter(ErrorReporter* reporter);
ErrorReporter* error_reporter();

void report_error(QString const& text);
void report_warning(QString const& text);
void report_info(QString const& text);

// "Not enough memory" for an allocation failure, else the exception's text read as UTF-8.
QString exception_message(std::exception const& e);

// report_error of "<context>\n\nError: <exception_message>".
void show_exception_error(std::exception const& e, QString const& context);
