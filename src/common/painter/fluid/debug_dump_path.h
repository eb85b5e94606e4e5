#pragma once

#include <QString>

// Developer dumps of simulation planes go only into a fixed folder under the data location; the
// names they are given are reduced to letters, digits, '-' and '_'.
QString safe_dump_name(QString const& name);
// data location/Debug/<safe name of folder>, created; empty when it cannot be made.
QString debug_dump_folder(QString const& folder);
