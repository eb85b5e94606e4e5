#pragma once

#include "common/painter/app/app_info.h"
#include "support/sanitizer_report.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScopeGuard>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <QtTest>

#include <cstdio>

// Helpers of the tests that run the built program on the test script's X server and drive it
// through xdotool, as a new user would.

// xdotool's output, trimmed; empty when it did not end within 20 s.
inline QString xdotool(QStringList const& arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    if (!process.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The window's place and size on the screen.
inline QRect window_geometry(QString const& window)
{
    QMap<QString, int> g;
    for (QString const& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n'))
        g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    return QRect(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT"));
}

// The first visible window whose name matches the pattern, waited for up to the time given, and
// only while the program (when one is given) runs; empty when none showed.
inline QString find_window(QString const& pattern, int milliseconds, QProcess* program = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QString window = xdotool({"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0);
        if (!window.isEmpty() || clock.elapsed() > milliseconds)
            return window;
        // Waiting on the program, not sleeping: its state follows only what a wait has read.
        if (program) {
            if (program->state() != QProcess::Running || program->waitForFinished(200))
                return QString();
        } else {
            QThread::msleep(200);
        }
    }
}

// Why no main window was found: the program still ran, or how it ended (exit code or crash, and the
// end of its error output), which is what tells a start-up fault from a slow X server.
inline QString no_window_reason(QProcess& program)
{
    if (program.state() != QProcess::NotRunning)
        return QStringLiteral("the main window did not appear");
    const QString fault = program_fault(program, QString::fromUtf8(program.readAllStandardError()), -1);
    return QStringLiteral("the program ended before its main window appeared: ") + fault;
}

// The main window's title once the program's core is ready (the untitled artwork's name).
inline QString main_window_title_pattern()
{
    return QStringLiteral("\\| HalvaneArtwork\\.hlv");
}

// Quits the program through the X server as a user does: Ctrl+Q in its main window, and No to the
// question whether to save, if it comes (Yes, No, Cancel; the focus starts on Yes); askedToSave
// tells whether it came. Ctrl+Q again when the program still runs: a key sent before the window had
// the focus is lost, and a message that was still open took the answer. True once the program ended.
inline bool quit_program(QProcess& program, QString const& window, bool* askedToSave = nullptr)
{
    bool asked = false;
    for (int attempt = 0; attempt < 3 && program.state() != QProcess::NotRunning; ++attempt) {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", "--window", window, "ctrl+q"});
        QString question;
        QElapsedTimer clock;
        clock.start();
        while (question.isEmpty() && program.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
            question = xdotool({"search", "--onlyvisible", "--name", "^Halvane$"}).section('\n', 0, 0);
            if (question.isEmpty())
                program.waitForFinished(250);
        }
        if (!question.isEmpty() && program.state() != QProcess::NotRunning) {
            asked = true;
            xdotool({"windowactivate", "--sync", question});
            xdotool({"key", "--clearmodifiers", "Tab", "space"});
        }
        program.waitForFinished(20000);
    }
    if (askedToSave)
        *askedToSave = asked;
    return program.state() == QProcess::NotRunning || program.waitForFinished(60000);
}

// A home folder of the test's own for the built program: its settings file, with a new user's
// answers (tutorial seen, no new-artwork dialog, the maker's services on a closed port), and the
// environment that points the program at it.
struct ProgramHome
{
    QTemporaryDir home;

    QString ConfigHome() const { return home.path() + "/.config"; }

    // Writes the new user's settings and the extra values; false when the file could not be written.
    bool WriteSettings(QMap<QString, QVariant> const& values = {}) const
    {
        QSettings settings(ConfigHome() + "/Brastwick/" + app_title() + ".conf", QSettings::IniFormat);
        settings.setValue("show_new_artwork", false);
        settings.setValue("website_url", "http://127.0.0.1:9");
        settings.setValue("tutorial/shown_v" + app_version(), true);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        return settings.status() == QSettings::NoError;
    }

    // Starts the program in this home, as a new user's session would; false when it did not start
    // (the reason is the process's error string).
    bool Start(QProcess& program, QString const& executable) const
    {
        program.setProcessEnvironment(Environment());
        program.setWorkingDirectory(home.path());
        program.start(executable, QStringList());
        return program.waitForStarted(20000);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", ConfigHome());
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        return env;
    }
};

// Ends the program, if it still runs, when the returned guard goes: a test that stops midway
// leaves no program behind.
inline auto end_program_at_exit(QProcess& program)
{
    return qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
}

// Waits, while the program runs, until no visible window's name matches the pattern; false when
// one is still there once the time given is over.
inline bool window_gone(QString const& pattern, int milliseconds, QProcess& program)
{
    QElapsedTimer clock;
    clock.start();
    while (!find_window(pattern, 0).isEmpty()) {
        if (clock.elapsed() > milliseconds || program.state() != QProcess::Running)
            return false;
        program.waitForFinished(250);
    }
    return true;
}

// The main function of such a test: it needs the real X server that the test script starts.
template <typename Test> int run_program_test(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("SKIP: no X display (scripts/test.sh starts Xvfb)\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
