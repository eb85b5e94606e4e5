#pragma once

// Registers every resource file (resources/*.qrc) compiled into the framework library. A static
// library's resources are linked only when something names them, so the program's start calls
// this before it loads any picture, as do the framework's parts that read their own pictures when
// they run without the application. Safe from any thread; only the first call does anything.
void init_resources();
