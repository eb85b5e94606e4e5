/*
 * Routes error, warning and info texts to the reporter held in an atomic pointer, falling back to
 * Qt's debug output when none is installed. It also turns exceptions into error texts.
 */
#include "common/painter/base/error_report.h"

#include <QDebug>
#include <atomic>
#include <new>

namespace
{
std::atomic<ErrorReporter*> gReporter{nullptr};
}

void set_error_reporter(ErrorReporter* reporter)
{
    gReporter.store(reporter);
}

ErrorReporter* error_reporter()
{
    return gReporter.load();
}

void report_error(QString const& text)
{
    // The pointer is loaded once, so a concurrent set_error_reporter cannot change it between the
    // test and the call.
    if (ErrorReporter* reporter = gReporter.load())
        reporter->ShowError(text);
    else
        qWarning().noquote() << "Error:" << text;
}

void report_warning(QString const& text)
{
    if (ErrorReporter* reporter = gReporter.load())
        reporter->ShowWarning(text);
    else
        qWarning().noquote() << "Warning:" << text;
}

void report_info(QString const& text)
{
    if (ErrorReporter* reporter = gReporter.load())
        reporter->ShowInfo(text);
    else
        qInfo().noquote() << text;
}

QString exception_message(std::exception const& e)
{
    // The text of bad_alloc's what() depends on the library, so a fixed message replaces it.
    if (dynamic_cast<std::bad_alloc const*>(&e))
        return QStringLiteral("Not enough memory");
    return QString::fromUtf8(e.what());
}

void show_exception_error(std::exception const& e, QString const& context)
{
    report_error(QStringLiteral("%1\n\nError: %2").arg(context, exception_message(e)));
}
