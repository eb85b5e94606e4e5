#pragma once

#include <QString>

// The folders the program reads and writes, each without a trailing "/". The data folders depend
// on the organisation and application names that start-up sets.

// The user data folder: the default folders copied at first start, "Data", "Keyboard", "AutoSave".
QString data_location();
QString home_location();
// Temporary downloads.
QString temp_location();
// The default folder of file dialogs, exports and final renders.
QString pictures_location();
// Where the file dialogs start: the pictures folder, or the home folder while there is none (it is
// not made for them).
QString dialogs_location();
// The folder of the executable.
QString application_dir_path();
