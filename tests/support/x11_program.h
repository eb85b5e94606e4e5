#pragma once

#include "common/painter/app/app_info.h"
#include "support/sanitizer_report.h"
#include "support/sanitizer_slowdown.h"

#include <algorithm>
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
#include <functional>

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
            // No program to wait on: xdotool waits for the window itself, up to the time left.
            QProcess search;
            search.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", pattern});
            const int left = int(std::max<qint64>(0, milliseconds - clock.elapsed()));
            if (!search.waitForFinished(left)) {
                search.kill();
                search.waitForFinished(5000);
                return QString();
            }
            return QString::fromUtf8(search.readAllStandardOutput()).trimmed().section('\n', 0, 0);
        }
    }
}

// The last lines of a program's output, without its timing statistics ("avg:" and "SUM" lines).
inline QString last_lines(QByteArray const& text, int count = 12)
{
    QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](QString const& l) { return l.contains("avg:") || l.startsWith("SUM"); }),
                lines.end());
    return lines.mid(std::max(0, int(lines.size()) - count)).join('\n');
}

// Why no main window was found: the program still ran, or how it ended (exit code or crash, and the
// end of its error output), which is what tells a start-up fault from a slow X server.
inline QString no_window_reason(QProcess& program)
{
    if (program.state() != QProcess::NotRunning)
        return QStringLiteral("the main window did not appear");
    const QString fault = program_fault(program, QString::fromUtf8(program.readAllStandardError()), -1);
    // The program's log (its standard output) ends with what it did last.
    return QStringLiteral("the program ended before its main window appeared: ") + fault +
           QStringLiteral("\nlog: ") + last_lines(program.readAllStandardOutput());
}

// The main window's title once the program's core is ready (the untitled artwork's name).
inline QString main_window_title_pattern()
{
    return QStringLiteral("\\| HalvaneArtwork\\.hlv");
}

// Waits until done() holds, or the program ended, or the time is up; true when done() held. The
// program's state follows only what a wait on it has read: this waits on the program, in steps.
inline bool wait_on_program(QProcess& program, std::function<bool()> const& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (program.state() == QProcess::NotRunning || clock.elapsed() > milliseconds)
            return done();
        program.waitForFinished(250);
    }
    return true;
}

// Whether the splash screen ("Form"), which stays over the main window for its second, has closed;
// waited for while the program runs. Keys sent meanwhile would go to it.
inline bool splash_closed(QProcess& program)
{
    return wait_on_program(
        program, [] { return xdotool({"search", "--onlyvisible", "--name", "^Form$"}).isEmpty(); },
        20000 * kSanitizerSlowdown);
}

// The visible windows of the program (by the process id its windows carry): its main window, its
// dialogs and messages, and a menu while it is open.
inline QStringList program_windows(QProcess const& program)
{
    return xdotool({"search", "--onlyvisible", "--pid", QString::number(program.processId())})
        .split('\n', Qt::SkipEmptyParts);
}

// A window of the program that was not visible before, waited for with wait (as wait_on_program
// waits); empty when none came, or stop() held first.
inline QString new_program_window(
    QProcess& program, QStringList const& before, int milliseconds,
    std::function<bool(std::function<bool()> const&, int)> const& wait, std::function<bool()> const& stop = {})
{
    QString shown;
    wait(
        [&] {
            if (stop && stop())
                return true;
            for (QString const& id : program_windows(program))
                if (!before.contains(id))
                    shown = id;
            return !shown.isEmpty();
        },
        milliseconds);
    return shown;
}

// The default wait of the helpers below: on the program itself (wait_on_program).
inline std::function<bool(std::function<bool()> const&, int)> waiting_on(QProcess& program)
{
    return [&program](std::function<bool()> const& done, int ms) { return wait_on_program(program, done, ms); };
}

// Opens a menu of the main window by its mnemonic (alt+f, alt+h, ...) and returns the menu's window.
// The keys are sent again only while no menu has opened: a menu that opened takes the keys sent
// next, in order, and a wrong entry chosen there fails the test. Empty when no menu opened.
inline QString open_menu(QProcess& program, QString const& window, QString const& mnemonic,
                         std::function<bool(std::function<bool()> const&, int)> const& wait)
{
    QString menu;
    for (int attempt = 0; attempt < 3 && menu.isEmpty() && program.state() != QProcess::NotRunning; ++attempt) {
        QStringList const before = program_windows(program);
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", mnemonic});
        menu = new_program_window(program, before, 20000 * kSanitizerSlowdown, wait);
    }
    return menu;
}

// Whether the main window takes keys now: its Help menu opens on Alt+H, and is closed again with
// Escape. The program takes the keys it is sent in their order, so a key sent before that has been
// taken by then: a key that shows nothing meanwhile was never received, and a question the key
// brought up (a modal window) keeps the menu from opening. Stops waiting as soon as stop() holds.
inline bool program_takes_keys(QProcess& program, QString const& window,
                               std::function<bool(std::function<bool()> const&, int)> const& wait,
                               std::function<bool()> const& stop = {})
{
    QStringList const before = program_windows(program);
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "--window", window, "alt+h"});
    QString const menu = new_program_window(program, before, 20000 * kSanitizerSlowdown, wait, stop);
    if (menu.isEmpty())
        return false;
    xdotool({"key", "--clearmodifiers", "Escape"});
    return wait([&] { return !program_windows(program).contains(menu); }, 20000 * kSanitizerSlowdown);
}

// Quits the program through the X server as a user does: Ctrl+Q in its main window, and No to the
// question whether to save, if it comes (Yes, No, Cancel; the focus starts on Yes); askedToSave
// tells whether it came. Ctrl+Q is sent again only when the program shows that it never got it:
// neither the question nor the end came, and the main window then took a later key. wait waits as
// wait_on_program does (a test that serves the program meanwhile passes its own). True once the
// program ended.
inline bool quit_program(QProcess& program, QString const& window, bool* askedToSave = nullptr,
                         std::function<bool(std::function<bool()> const&, int)> wait = {})
{
    if (!wait)
        wait = waiting_on(program);
    auto ended = [&program] { return program.state() == QProcess::NotRunning; };
    QString question;
    auto answered = [&] {
        if (ended())
            return true;
        question = xdotool({"search", "--onlyvisible", "--name", "^Halvane$"}).section('\n', 0, 0);
        return !question.isEmpty();
    };
    for (int attempt = 0; attempt < 3 && !ended() && question.isEmpty(); ++attempt) {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", "--window", window, "ctrl+q"});
        if (wait(answered, 20000 * kSanitizerSlowdown) || !program_takes_keys(program, window, wait, answered))
            break;
    }
    if (!question.isEmpty() && !ended()) {
        xdotool({"windowactivate", "--sync", question});
        xdotool({"key", "--clearmodifiers", "Tab", "space"});
    }
    if (askedToSave)
        *askedToSave = !question.isEmpty();
    return wait(ended, 60000 * kSanitizerSlowdown) || ended();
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
