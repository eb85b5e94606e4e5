// Linked into every test: the resource files are registered before any test runs, as the program's
// start registers them, so a test sees the icons, cursors and style sheet the program holds.
#include "common/painter/app/resources.h"

namespace
{
const bool gRegistered = (init_resources(), true);
} // namespace
