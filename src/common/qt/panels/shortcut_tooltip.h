#pragma once

#include <QString>

// The tooltip suffix of the main window's command with that id: "(" + its shortcut + ")", empty
// without a shortcut. False when the window or the command is missing.
bool shortcut_tooltip(char const* id, QString* suffix);
