#include "common/qt/widgets/message_helpers.h"

#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/app/app_info.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <atomic>
#include <new>

namespace
{

std::atomic<QWidget*> gMainWindow{nullptr};

QMutex gHookMutex;
std::function<void(QMessageBox&)> gHook;

void show_box(QMessageBox::Icon icon, QString const& text)
{
    QCoreApplication* app = QCoreApplication::instance();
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
    if (widget)
        gMainWindow.store(widget);
    return gMainWindow.load();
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

QString exception_message(std::exception const& e)
{
    if (dynamic_cast<std::bad_alloc const*>(&e))
        return QStringLiteral("Not enough memory");
    return QString::fromUtf8(e.what());
}

void show_exception_error(std::exception const& e, QString const& context)
{
    show_error(QStringLiteral("%1\n\nError: %2").arg(context, exception_message(e)));
}

bool exec_with_memory_retry(std::function<void()> const& operation,
                            std::function<bool()> const& outOfMemoryHandler)
{
    for (;;) {
        try {
            operation();
            return true;
        } catch (std::bad_alloc const&) {
        }
        // Freed outside the handler so that the failed attempt's memory is gone first.
        bool const freed = outOfMemoryHandler ? outOfMemoryHandler() : release_oldest_actions();
        if (!freed)
            return false;
    }
}

void set_message_box_hook(std::function<void(QMessageBox&)> hook)
{
    QMutexLocker lock(&gHookMutex);
    gHook = std::move(hook);
}
