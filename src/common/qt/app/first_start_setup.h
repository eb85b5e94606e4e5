#pragma once

// Prepares the user data folder at start. So far it makes sure that its "Data" folder exists.
void first_start_setup();
