#pragma once

#include <QString>

// Developer dumps of simulation planes go into the folder they are given. The names they place in
// it are reduced to letters, digits, '-' and '_', so no dump lands outside that folder.
QString safe_dump_name(QString const& name);
// The folder, made with its parents when missing; empty when it cannot be made.
QString debug_dump_folder(QString const& folder);
