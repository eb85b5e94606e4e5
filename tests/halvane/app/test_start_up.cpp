// The start-up sequence, run in child processes of this test (each with a private home).
#include "common/painter/app/app_info.h"
#include "common/painter/core/painter.h"
#include "common/qt/app/main_window.h"
#include "common/qt/app/main_window_panels.h"
#include "common/qt/app/start_up.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/widgets/message_helpers.h"
#include "halvane/register_program.h"
#include "support/sanitizer_report.h"
#include "support/named_pipe.h"

#include <QApplication>
#include <QDirIterator>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace
{
// Set by run_child before qMain builds its application; the start-up function reads it at that
// moment, so it must already hold the scenario's choice.
bool gCloseWhenShown = false;

// In the child: once the artwork shows, close the main window as the user would.
void close_when_shown()
{
    // The parent's QCoreApplication in main also runs this function; the flag is false there, so
    // no timer starts.
    if (!gCloseWhenShown)
        return;
    // Parented to the application so the timer goes with it; it checks every 50 ms until one main
    // window is visible with its painter core and artwork both ready.
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(widget);
            if (window && window->isVisible() && window->GetCanvas()->IsPainterCoreInitialized() &&
                window->GetCanvas()->GetPainter()->IsArtworkInitialized()) {
                poll->stop();
                window->close();
            }
        }
    });
    poll->start(50);
}
// Runs as each QCoreApplication is constructed, in the child and in this test's own process alike.
Q_COREAPP_STARTUP_FUNCTION(close_when_shown)

int run_child(char const* scenario, char* program)
{
    register_program();
    install_message_box_reporter();
    // Each message box prints "BOX: text|n", with newlines written as "\n" and n the number of
    // visible top-level widgets; the tests match these lines, and "|0" means neither splash nor
    // window was showing.
    set_message_box_hook([](QMessageBox& box) {
        int visible = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            visible += widget->isVisible() ? 1 : 0;
        std::printf("BOX: %s|%d\n", qPrintable(box.text().replace('\n', "\\n")), visible);
        std::fflush(stdout);
    });
    if (std::strcmp(scenario, "noopengl") == 0)
        set_opengl_available_check([] { return false; });
    if (std::strcmp(scenario, "critical") == 0) {
        ProgramPanels panels = program_panels();
        // Every panel's creation throws, so building the main window fails with "no panels".
        panels.create = [](MainWindowPanel::Enum, QWidget*) -> QWidget* {
            throw std::runtime_error("no panels");
        };
        register_program_panels(panels);
    }
    // Only "normal" runs close themselves; the other scenarios end through their error boxes.
    gCloseWhenShown = std::strcmp(scenario, "normal") == 0;
    // The watch switch as the last argument names no file.
    char watch[] = "-stylewatch";
    // argv ends in a null pointer as main's would; the count of 2 leaves it out.
    char* argv[] = {program, watch, nullptr};
    return qMain(2, argv);
}
} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void normalStartAndQuit()
    {
        const Run run = Start("normal");
        QCOMPARE(run.code, 0);
        QVERIFY2(sanitizer_report(run.err).isEmpty(), qPrintable(run.err.right(3000)));
        QStringList stages;
        // For example "../src/common/qt/main:qMain(): Timer t3 duration: ..." gives "qMain t3",
        // and "operator()(): Timer t4" captures "operator()", which loses its "()" to give
        // "operator t4".
        static QRegularExpression const line("^\\.\\./src/common/qt/main:(\\w+(?:\\(\\))?)\\(\\): Timer "
                                             "t(\\d+) duration: [0-9.e+-]+ FPS: \\S+$");
        for (QString const& text : run.out.split('\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch())
                stages << m.captured(1).remove("()") + " t" + m.captured(2);
        }
        // The order is the order the timers print: t12 comes between t9 and t10, and t5 and t7
        // never appear.
        QCOMPARE(stages,
                 (QStringList{"qMain t1", "qMain t2", "qMain t3", "operator t4", "operator t6", "qMain t8",
                              "qMain t9", "qMain t12", "qMain t10", "qMain t11", "qMain t13"}));
        QVERIFY(!run.out.contains("BOX:"));
        // The application location file.
        QString found;
        // The whole private home, hidden folders included, is searched; only the first match is
        // kept.
        QDirIterator it(run.home, {"app_location.dat"}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            found = it.next();
        QVERIFY2(found.endsWith("/Brastwick/" + app_title() + "/Data/app_location.dat"), qPrintable(found));
        QFile file(found);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The child is this same executable, so the path it wrote, plus a newline, is this
        // process's path.
        QCOMPARE(QString::fromUtf8(file.readAll()), QCoreApplication::applicationFilePath() + "\n");
        QVERIFY(run.err.contains("Painter Statistics:"));
        // The child's standard error must end with the debug object's destructor line.
        QVERIFY(run.err.trimmed().endsWith("Dbg destructor"));
    }

    // A pipe where the shortcut set belongs: opening it waited for a writer, and the start-up never
    // ended.
    void pipeAsTheShortcutSet()
    {
        const Run run = Start("normal", {"Keyboard/keyboard_active.xml"});
        QCOMPARE(run.code, 0);
        QVERIFY2(sanitizer_report(run.err).isEmpty(), qPrintable(run.err.right(3000)));
        // The start still ends with code 0, and a message box names the pipe's file instead of the
        // open hanging.
        QVERIFY2(run.out.contains(QRegularExpression("BOX: [^\\n]*keyboard_active\\.xml")), qPrintable(run.out.right(800)));
    }

    void criticalErrorWhileTheWindowIsBuilt()
    {
        const Run run = Start("critical");
        QCOMPARE(run.code, 1);
        QVERIFY2(sanitizer_report(run.err).isEmpty(), qPrintable(run.err.right(3000)));
        QVERIFY2(run.out.contains("BOX: Unable to initialize the application.\\n\\nError: no panels|"),
                 qPrintable(run.out.right(500)));
        // t11 never prints, so the failure came before the window was shown.
        QVERIFY(!run.out.contains("qMain(): Timer t11"));
    }

    void noOpenGl()
    {
        const Run run = Start("noopengl");
        QCOMPARE(run.code, 0);
        QVERIFY2(sanitizer_report(run.err).isEmpty(), qPrintable(run.err.right(3000)));
        // Shown while no splash and no window exist.
        QVERIFY2(run.out.contains("BOX: We are sorry, but " + app_title() +
                                  " is unable to start, because your system has no OpenGL support.|0"),
                 qPrintable(run.out));
        // No t3 timer and no MainWindow output: nothing past the OpenGL check ran.
        QVERIFY(!run.out.contains("Timer t3"));
        QVERIFY(!run.out.contains("MainWindow"));
    }

private:
    struct Run
    {
        // Stays -1 when a pipe cannot be made or the child does not exit normally.
        int code = -1;
        QString out;
        QString err;
        QString home;
    };

    // Runs the scenario in a child with a fresh home; pipes are made at these paths of its data folder.
    Run Start(QString const& scenario, QStringList const& pipes = {})
    {
        auto home = std::make_shared<QTemporaryDir>();
        // Kept until the test object goes, so run.home still exists for the checks after Start
        // returns.
        mHomes.push_back(home);
        Run run;
        run.home = home->path();
        for (QString const& pipe : pipes) {
            const QString path = home->path() + "/.local/share/Brastwick/" + app_title() + "/" + pipe;
            QDir().mkpath(QFileInfo(path).absolutePath());
            // Returns with code -1, which fails the caller's exit code comparison.
            if (!MakeNamedPipe(path))
                return run;
        }
        {
            // Scoped so that QSettings writes the file before the child starts.
            QSettings settings(home->path() + "/.config/Brastwick/" + app_title() + ".conf",
                               QSettings::IniFormat);
            settings.setValue("show_new_artwork", false);
            // The maker's services on a closed loopback port: nothing leaves this machine.
            settings.setValue("website_url", "http://127.0.0.1:9");
            // The tutorial counts as seen, so no tutorial window opens during the run.
            settings.setValue("tutorial/shown_v" + app_version(), true);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home and the XDG folders point into the temporary home, so the child's settings and data
        // stay there.
        env.insert("HOME", home->path());
        env.insert("XDG_CONFIG_HOME", home->path() + "/.config");
        env.insert("XDG_DATA_HOME", home->path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home->path() + "/.cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess child;
        child.setProcessEnvironment(env);
        // Started with "--child", which main sends to run_child.
        child.start(QCoreApplication::applicationFilePath(), {"--child", scenario});
        // After two minutes the child is killed; a killed child's crash exit leaves the code at
        // -1.
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
        }
        run.code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        run.out = QString::fromUtf8(child.readAllStandardOutput());
        run.err = QString::fromUtf8(child.readAllStandardError());
        return run;
    }

    std::vector<std::shared_ptr<QTemporaryDir>> mHomes;
};

int main(int argc, char** argv)
{
    // The count is checked first so argv[1] and argv[2] exist.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return run_child(argv[2], argv[0]);
    QCoreApplication app(argc, argv);
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_start_up.moc"
