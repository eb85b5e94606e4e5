/*
 * Runs the program's start-up in qMain. The steps are application identity and locale, the
 * Application object, an OpenGL check, the proxy style, stylesheets, first-start setup, the
 * splash, the main window, and then the event loop. Each step is timed by a Stage, whose line goes
 * to standard output when it ends. The OpenGL check can be replaced through
 * set_opengl_available_check. qMain owns the style in a unique_ptr and releases that hold on each
 * exit path after creating it, whenever the style is still the application's.
 */
#include "common/qt/app/start_up.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/base/critical_error.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/sine_table.h"
#include "common/painter/base/stage_timer.h"
#include "common/qt/app/application.h"
#include "common/qt/app/first_start_setup.h"
#include "common/qt/app/general_style.h"
#include "common/qt/app/main_window.h"
#include "common/qt/app/splash_screen.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/canvas/two_finger_transform_gesture_recognizer.h"
#include "common/qt/widgets/message_helpers.h"

#include <QFile>
#include <QGLFormat>
#include <QLocale>
#include <QStyleFactory>
#include <QTextStream>
#include <QUrl>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <omp.h>

namespace
{
// Source tag written into each stage's timing line.
char const* const kSource = "../src/common/qt/main";

std::function<bool()>& opengl_check()
{
    // A function-local static, so the check exists on first use and can be swapped through
    // set_opengl_available_check.
    static std::function<bool()> check = [] { return QGLFormat::hasOpenGL(); };
    return check;
}

// One timed stage: its line is written when the stage ends.
class Stage
{
public:
    Stage(int number, char const* function = "qMain")
        : mNumber(number)
        , mFunction(function)
        , mStart(std::chrono::system_clock::now())
    {}
    void End()
    {
        // End runs once, so an explicit End followed by the destructor writes a single line.
        if (mEnded)
            return;
        mEnded = true;
        // Nanoseconds become seconds: 1500000000 ns is written as 1.5.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - mStart)
                .count();
        StageTimer::WriteLine(std::cout, kSource, mFunction, mNumber, double(ns) * 1e-9);
        std::cout.flush();
    }
    ~Stage() { End(); }

private:
    int mNumber;
    char const* mFunction;
    std::chrono::system_clock::time_point mStart;
    bool mEnded = false;
};
} // namespace

void set_opengl_available_check(std::function<bool()> check)
{
    // An empty function restores the hasOpenGL default, so the check called in qMain is never
    // empty.
    opengl_check() = check ? std::move(check) : [] { return QGLFormat::hasOpenGL(); };
}

char const* stylesheet_watch_switch()
{
    return "-stylewatch";
}

int qMain(int argc, char** argv)
{
    QCoreApplication::setOrganizationName("Brastwick");
    QCoreApplication::setOrganizationDomain(QUrl(website_url()).host());
    QCoreApplication::setApplicationName(app_title());
    QCoreApplication::setApplicationVersion(app_version());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    Stage t1(1);
    Dbg::Instance().SetEnabled(false);
    // Turns off OpenMP's dynamic adjustment of thread counts.
    omp_set_dynamic(0);
    init_sine_table();
    QString watchPath;
    // The switch and the argument after it are consumed. When the switch comes last the path stays
    // empty, and no file is watched.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], stylesheet_watch_switch()) == 0) {
            watchPath = i + 1 < argc ? QString::fromUtf8(argv[i + 1]) : QString();
            ++i;
        }
    }
    int appArgc = argc;
    Application app(appArgc, argv);
    // Read after the application exists, since QCoreApplication::arguments needs an instance.
    const QStringList arguments = QCoreApplication::arguments();
    t1.End();

    {
        Stage t2(2);
        // Without OpenGL the program shows a message and returns 0; t2 still writes its line on
        // leaving the scope.
        if (!opengl_check()()) {
            show_error(
                QObject::tr("We are sorry, but %1 is unable to start, because your system has no OpenGL "
                            "support.")
                    .arg(app_title()));
            return 0;
        }
    }
    TwoFingerTransformGestureRecognizer::Register();
    std::unique_ptr<GeneralStyle> style;
    {
        Stage t3(3);
        // Qt takes the base style over; the application gets the proxy.
        style = std::make_unique<GeneralStyle>(QStyleFactory::create("plastique"));
        QApplication::setStyle(style.get());
    }
    // The application must not delete the style that this function owns.
    auto releaseStyle = [&style] {
        if (QApplication::style() == style.get())
            style.release();
    };

    // Stays 1 only if the code below leaves without setting it.
    int result = 1;
    try {
        {
            Stage t4(4, "operator()");
            StylesheetManager& sheets = StylesheetManager::Instance();
            sheets.Init();
            if (!watchPath.isEmpty())
                sheets.SetWatchedFile(watchPath);
        }
        {
            Stage t6(6, "operator()");
            first_start_setup();
        }
        std::unique_ptr<SplashScreen> splash;
        {
            Stage t8(8);
            splash = std::make_unique<SplashScreen>();
            splash->show();
            // Lets the splash paint before the slower steps below.
            QCoreApplication::processEvents();
        }
        {
            Stage t9(9);
            // The default format loses sample buffers and depth before the main window is made.
            QGLFormat format = QGLFormat::defaultFormat();
            format.setSampleBuffers(false);
            format.setDepth(false);
            QGLFormat::setDefaultFormat(format);
        }
        {
            // Records the executable's path in the data location; a file that fails to open is
            // skipped silently.
            QFile file(data_location() + "/Data/app_location.dat");
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
                QTextStream out(&file);
                out << QCoreApplication::applicationFilePath() << "\n";
            }
        }
        std::unique_ptr<MainWindow> window;
        {
            Stage t10(10);
            window = std::make_unique<MainWindow>();
            // t12 lives inside t10's scope and is destroyed first, so stage 12's line comes before
            // stage 10's, and stage 10's time includes it.
            Stage t12(12);
            window->ParseArgs(arguments);
            // When the application already holds a file to open, the new artwork is not shown at
            // start-up.
            if (!app.mPendingFile.isEmpty())
                window->mShowNewArtworkAtStartup = false;
        }
        {
            Stage t11(11);
            // On XP and older, periodic updates wait for the splash to close, and the window can
            // ask the splash to hide and reshow. Elsewhere updates start at once.
            if (is_windows_xp_or_older()) {
                QObject::connect(splash.get(), SIGNAL(OnClose()), window.get(), SLOT(StartPeriodicUpdate()));
                QObject::connect(window.get(), SIGNAL(RefreshSplashScreen()), splash.get(),
                                 SLOT(HideAndShow()));
            } else {
                window->StartPeriodicUpdate();
            }
            QObject::connect(splash.get(), SIGNAL(OnClose()), window.get(), SLOT(SplashScreenOnClose()));
            window->show();
            // The countdown starts only after the window is shown.
            splash->StartCloseTimer();
            QCoreApplication::processEvents();
        }
        {
            Stage t13(13);
            window->activateWindow();
            QApplication::setActiveWindow(window.get());
            QObject::connect(&app, SIGNAL(focusChanged(QWidget*, QWidget*)), window.get(),
                             SLOT(OnFocusChanged(QWidget*, QWidget*)));
        }
        app.mpMainWindow = window.get();
        // A fatal error during start-up may have asked for the end before the loop runs.
        result = app.IsExitRequested() ? app.GetRequestedExitCode() : QApplication::exec();
        // Checked again after the loop, so an exit requested during it overrides exec's return
        // value.
        if (app.IsExitRequested())
            result = app.GetRequestedExitCode();
        // The pointer is cleared before the window is destroyed, and the window goes before the
        // splash.
        app.mpMainWindow = nullptr;
        window.reset();
        splash.reset();
    } catch (critical_error const& e) {
        // A failure in any step inside the try shows its message, lets go of the style and returns
        // 1.
        show_error(QString::fromUtf8(e.what()));
        releaseStyle();
        return 1;
    } catch (std::exception const& e) {
        show_error(exception_message(e));
        releaseStyle();
        return 1;
    }
    releaseStyle();
    return result;
}
