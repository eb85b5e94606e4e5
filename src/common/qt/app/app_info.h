#pragma once

#include <QString>

// What the program is called.
QString app_name();
// The name and the major version, as window titles and message boxes show it: "Halvane 2".
QString app_title();
