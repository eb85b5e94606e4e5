// Linked into every test: the program's parts are registered before any test runs, as the entry
// point does for the application.
#include "halvane/register_program.h"

namespace
{
const bool gRegistered = (register_program(), true);
}
