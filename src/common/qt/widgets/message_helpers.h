#pragma once

#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/base/error_report.h"

#include <QString>
#include <exception>
#include <functional>

class QMessageBox;
class QWidget;

// The main window as the parent of every dialog and message box. A non-null argument is stored
// and returned; without one, the stored window (null before the main window registers).
QWidget* set_main_window_widget(QWidget* widget = nullptr);
QWidget* main_window_widget(QWidget* widget = nullptr);
// The window is going: boxes opened from now on have no parent.
void unregister_main_window_widget(QWidget* widget);

// Message boxes callable from any thread. The box always opens in the GUI thread: there the call
// returns when the box is closed; from another thread it returns at once. The text is shown as
// plain text, as it may hold file names or texts from outside.
void show_error(QString const& text);
void show_info(QString const& text);
void show_warning(QString const& text);

// Makes the framework's error reports (error_report.h) open these message boxes. The entry point
// installs it; so does a test that records the boxes. exception_message, show_exception_error and
// exec_with_memory_retry come with the framework.
void install_message_box_reporter();

// Test hook: while set, a box that is about to open is handed to the hook, in the GUI thread and
// fully set up, instead of being executed. An empty function restores the real boxes.
void set_message_box_hook(std::function<void(QMessageBox&)> hook);
