#pragma once

#include <functional>

// The program's start: identity, the application object, the OpenGL check, style and style sheet,
// the user data folder, the splash screen, the main window, the command line and the event loop.
// Returns the exit status.
int qMain(int argc, char** argv);

// The OpenGL check of the start-up; tests replace it to see the start without OpenGL.
void set_opengl_available_check(std::function<bool()> check);

// The switch that names a style-sheet file to watch and reload.
char const* stylesheet_watch_switch();
