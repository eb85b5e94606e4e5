#pragma once

#include <QString>

// Brings the user data folder up to date at start: on the first start of a version the shipped
// gradients, brushes and papers replace the user's copies; on every start missing default files
// are added, "Data" is made, the old gallery configuration moves into it and the old splash cache
// goes.
void first_start_setup();
// The same with the shipped folders taken from applicationDir.
void first_start_setup(QString const& applicationDir);
// Copies applicationDir/name to data_location()/name when the source exists.
void copy_default_folder(QString const& applicationDir, QString const& name, bool overwrite);
// Deletes the folder and everything in it; a symbolic link is removed itself, never what it
// points to. False when the folder does not exist or an entry cannot be deleted.
bool remove_folder_recursive(QString const& path);
// Moves a file inside the user data folder unless the target exists.
void move_data_file(QString const& oldPath, QString const& newPath);
