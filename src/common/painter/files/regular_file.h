#pragma once

#include <QString>

// Whether the path names a regular file, also through a symbolic link (a file of the Qt resources
// counts). Opening a named pipe waits for a writer and a device may never end, so every file that
// a user, a setting or a data folder names is opened only when this holds.
bool is_regular_file(QString const& path);
