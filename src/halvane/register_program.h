#pragma once

// Ties the program's own parts to the framework: the light-field layer type, the program's painter
// for the painter thread and the light-field artwork format. The entry point calls it once before
// any painter exists; tests that need the program call it as well. Calling it again does no harm.
void register_program();
