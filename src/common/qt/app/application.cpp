#include "common/qt/app/application.h"

#include "common/painter/app/resources.h"
#include "common/painter/base/critical_error.h"
#include "common/painter/base/error_report.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/widgets/message_helpers.h"

#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <utility>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The program starts here: its icons, cursors, style sheet and default files, before anything
    // loads them.
    init_resources();
}

Application::~Application() = default;

bool Application::event(QEvent* e)
{
    if (e->type() == QEvent::FileOpen) {
        mPendingFile = static_cast<QFileOpenEvent*>(e)->file();
        OpenFile();
        return true;
    }
    return QApplication::event(e);
}

void Application::OpenFile()
{
    MainWindow* window = mpMainWindow.load();
    if (!window) {
        // The main window is registered just before the event loop starts: ask again on its next turn.
        QTimer::singleShot(0, this, SLOT(OpenFile()));
        return;
    }
    // The file is taken when the painter core is ready, so the latest request wins and a file is
    // opened once however many requests were waiting for it.
    QPointer<Application> self(this);
    QPointer<MainWindow> target(window);
    window->RequirePainterCoreInitialized([self, target] {
        if (!self || !target)
            return;
        QString const file = std::exchange(self->mPendingFile, QString());
        if (!file.isEmpty())
            target->OpenArtwork(file);
    });
}

bool Application::notify(QObject* receiver, QEvent* e)
{
    try {
        const QEvent::Type type = e->type();
        MainWindow* window = mpMainWindow.load();
        bool taken = false;
        if (window && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
            auto* key = static_cast<QKeyEvent*>(e);
            taken = type == QEvent::KeyPress ? window->OnKeyPress(key) : window->OnKeyRelease(key);
        } else if (window && type == QEvent::ShortcutOverride) {
            taken = window->OnShortcutOverride(static_cast<QKeyEvent*>(e));
        }
        if (taken) {
            // The canvas's filter, which ends a rest at input, never sees a key taken here.
            if (GLWidget* canvas = window->GetCanvas())
                canvas->WakeFromRest();
            return true;
        }
        return QApplication::notify(receiver, e);
    } catch (critical_error const& error) {
        show_error(QString::fromUtf8(error.what()));
        RequestExit(1);
    } catch (std::exception const& error) {
        show_error(exception_message(error));
    }
    return false;
}

void Application::RequestExit(int code)
{
    mExitCode = code;
    mExitRequested = true;
    QCoreApplication::exit(code);
}

void request_application_exit(int code)
{
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        app->RequestExit(code);
    else
        QCoreApplication::exit(code);
}
