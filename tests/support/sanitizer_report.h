#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>

// For tests that run a program (the built one, or the test itself as a child): a fault that a
// sanitizer build finds in the child is printed on its error output, and the child then ends with
// code 66 (the thread sanitizer) or 1; what it did meanwhile may still look right.

// The first line of a fault report that a sanitizer build of the program printed, or empty. Such a
// program ends with code 66 (the thread sanitizer) or 1 and would pass any check of the screen.
inline bool is_report_start(QString const& line)
{
    return line.contains("WARNING: ThreadSanitizer") || line.contains("ERROR: ThreadSanitizer") ||
           line.contains("ERROR: AddressSanitizer") || line.contains("ERROR: LeakSanitizer") ||
           line.contains(": runtime error: ");
}

inline QString sanitizer_report(QString const& err)
{
    for (QString const& line : err.split('\n'))
        if (is_report_start(line))
            return line;
    return QString();
}

// The first report whole, from its first line to its SUMMARY line (at most 120 lines): the stacks
// that show where the fault lies. Empty when there is none.
inline QString sanitizer_report_block(QString const& err)
{
    QStringList const lines = err.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (!is_report_start(lines[i]))
            continue;
        int end = i;
        while (end + 1 < lines.size() && end - i < 120 && !lines[end].startsWith("SUMMARY:"))
            ++end;
        return lines.mid(i, end - i + 1).join('\n');
    }
    return QString();
}

// Empty when the program ended by itself with the code expected and its error output (err, as read
// from it) holds no sanitizer report; else how it ended, with the end of that output.
inline QString program_fault(QProcess const& program, QString const& err, int expectedCode = 0)
{
    QString fault;
    if (program.state() != QProcess::NotRunning)
        fault = "still running";
    else if (program.exitStatus() != QProcess::NormalExit)
        fault = "crashed";
    else if (program.exitCode() != expectedCode)
        fault = QString("ended with code %1").arg(program.exitCode());
    QString const report = sanitizer_report(err);
    if (!report.isEmpty())
        fault += (fault.isEmpty() ? "" : "; ") + report;
    if (fault.isEmpty())
        return fault;
    // A report's stacks come before whatever the program printed as it ended.
    QString const block = sanitizer_report_block(err);
    if (!block.isEmpty())
        return fault + ":\n" + block;
    QStringList lines = err.split('\n');
    return fault + ":\n" + lines.mid(std::max(0, int(lines.size()) - 40)).join('\n');
}


// For the tests of the sanitizers' reports, once the child (this program again) has ended: empty
// when it ended by itself with the code the tool gives a program that had reports, and its error
// output holds a report whose first line names the tool and that shows each of the texts given (the
// frames that tell it is the report expected); else what came instead, with the end of that output.
inline QString report_fault(QProcess& child, int code, QString const& tool, QStringList const& shown)
{
    QString const err = QString::fromUtf8(child.readAllStandardError());
    QString fault;
    if (child.state() != QProcess::NotRunning)
        fault = "the child did not end";
    else if (child.exitStatus() != QProcess::NormalExit)
        fault = "the child crashed";
    else if (child.exitCode() != code)
        fault = QString("the child ended with code %1").arg(child.exitCode());
    else if (!sanitizer_report(err).contains(tool))
        fault = "no report of " + tool;
    for (QString const& text : shown)
        if (fault.isEmpty() && !err.contains(text))
            fault = "the report does not show " + text;
    return fault.isEmpty() ? fault : fault + ":\n" + err.right(6000);
}
