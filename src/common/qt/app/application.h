#pragma once

#include <QApplication>
#include <QString>
#include <atomic>

class MainWindow;

// The program's QApplication: file-open requests of the system open an artwork, every key press
// and release is offered to the main window first, and exceptions thrown while an event is
// delivered end here: a critical_error ends the program with exit status 1 after its message,
// another standard exception is shown and the program goes on.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool event(QEvent* e) override;
    bool notify(QObject* receiver, QEvent* e) override;

    // Ends the event loop with the code, or, when it does not run yet, keeps the code for the
    // start-up to return instead of entering it.
    void RequestExit(int code);
    bool IsExitRequested() const { return mExitRequested.load(); }
    int GetRequestedExitCode() const { return mExitCode.load(); }

    // Set by the GUI thread; notify reads it in every thread that delivers events.
    std::atomic<MainWindow*> mpMainWindow{nullptr};
    QString mPendingFile;

public slots:
    void OpenFile();

private:
    std::atomic<bool> mExitRequested{false};
    std::atomic<int> mExitCode{0};
};

// Application::RequestExit on the running Application, else QCoreApplication::exit. GUI thread.
void request_application_exit(int code);
