/*
 * Every command made through Add carries the id, name and show_in_pref properties, while the
 * commands added with addAction directly carry none, so code that reads those properties meets
 * both kinds. Each menu and command is parented to the bar, which is parented to the window. The
 * window is registered through set_main_window_widget while the object lives, and the destructor
 * unregisters it.
 */
#pragma once

#include "common/qt/widgets/message_helpers.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// A main window with a few menus whose commands carry the properties the program's do.
struct MenuWindow
{
    QMainWindow window;
    // Members are initialised in declaration order, so window already exists when the bar is made
    // its child; the constructor then installs the bar with setMenuBar.
    QMenuBar* bar = new QMenuBar(&window);

    MenuWindow()
    {
        window.setMenuBar(bar);
        QMenu* file = Menu("&File");
        Add(file, "menuFile_open", "Open", "Ctrl+O", true);
        Add(file, "menuFile_preferences", "Preferences", "Ctrl+,", true);
        Add(file, "menuFile_quit", "Quit", "", false);
        QMenu* edit = Menu("&Edit");
        Add(edit, "menuEdit_undo", "Undo", "Ctrl+Z", true);
        edit->addAction("no id");
        QMenu* hidden = Menu("Fil&ter");
        Add(hidden, "menuFilter_tint", "Tint", "", false);
        Menu("&Empty")->addAction("nothing with an id");
        // Registration comes after every menu and command has been added.
        set_main_window_widget(&window);
    }
    ~MenuWindow() { unregister_main_window_widget(&window); }

    QMenu* Menu(char const* title)
    {
        auto* menu = new QMenu(title, bar);
        bar->addMenu(menu);
        return menu;
    }
    QAction* Add(QMenu* menu, char const* id, char const* name, char const* key, bool shown)
    {
        QAction* action = menu->addAction(name);
        // An empty key string gives an empty QKeySequence, so Quit and Tint have no shortcut.
        action->setShortcut(QKeySequence(key));
        action->setProperty("id", id);
        action->setProperty("name", name);
        action->setProperty("show_in_pref", shown);
        return action;
    }
};
