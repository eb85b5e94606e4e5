/*
 * Opens error, warning and information boxes from any thread, with the registered main window as
 * their parent. show_box hands the work to the application object's thread through exec_in_thread.
 * The parent and the test hook are read only there, so a box opened after
 * unregister_main_window_widget has no parent. install_message_box_reporter routes the framework's
 * ErrorReporter reports into these boxes.
 */
#include "common/qt/widgets/message_helpers.h"

#include "common/painter/app/app_info.h"
#include "common/painter/base/functor_call.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <atomic>

namespace
{

std::atomic<QWidget*> gMainWindow{nullptr};

QMutex gHookMutex;
std::function<void(QMessageBox&)> gHook;

void show_box(QMessageBox::Icon icon, QString const& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no GUI thread to open a box in, so nothing is shown.
    if (!app)
        return;
    exec_in_thread(
        app->thread(),
        [icon, text] {
            // The title is taken when the box opens.
            QMessageBox box(icon, app_title(), text, QMessageBox::Ok, main_window_widget());
            box.setTextFormat(Qt::PlainText);
            std::function<void(QMessageBox&)> hook;
            {
                // The hook is copied under the lock and called after it is released, so a hook
                // that calls set_message_box_hook does not wait on the mutex it holds.
                QMutexLocker lock(&gHookMutex);
                hook = gHook;
            }
            if (hook)
                hook(box);
            else
                box.exec();
        },
        true, "");
}

} // namespace

QWidget* set_main_window_widget(QWidget* widget)
{
    // A null argument leaves the stored window as it is, so the call only reads it.
    if (widget)
        gMainWindow.store(widget);
    return gMainWindow.load();
}

void unregister_main_window_widget(QWidget* widget)
{
    // The slot is cleared only if it still holds this window; a window registered since then
    // stays.
    gMainWindow.compare_exchange_strong(widget, nullptr);
}

QWidget* main_window_widget(QWidget* widget)
{
    return set_main_window_widget(widget);
}

void show_error(QString const& text)
{
    show_box(QMessageBox::Critical, text);
}

void show_info(QString const& text)
{
    show_box(QMessageBox::Information, text);
}

void show_warning(QString const& text)
{
    show_box(QMessageBox::Warning, text);
}

namespace
{

// The framework's reports shown as message boxes.
class MessageBoxReporter : public ErrorReporter
{
public:
    void ShowError(QString const& text) override { show_error(text); }
    void ShowWarning(QString const& text) override { show_warning(text); }
    void ShowInfo(QString const& text) override { show_info(text); }
};

} // namespace

void install_message_box_reporter()
{
    // A function-local static lives until exit, so the pointer given to set_error_reporter stays
    // valid.
    static MessageBoxReporter reporter;
    set_error_reporter(&reporter);
}

void set_message_box_hook(std::function<void(QMessageBox&)> hook)
{
    QMutexLocker lock(&gHookMutex);
    gHook = std::move(hook);
}
