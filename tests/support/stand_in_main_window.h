#pragma once

#include "common/qt/widgets/message_helpers.h"

#include <QWidget>

// A hidden window registered as the main window while it lives: what the code under test parents
// to the main window (the canvas widget's progress dialog) goes with it, as in the program.
struct StandInMainWindow
{
    QWidget window;
    StandInMainWindow() { set_main_window_widget(&window); }
    ~StandInMainWindow() { unregister_main_window_widget(&window); }
};
