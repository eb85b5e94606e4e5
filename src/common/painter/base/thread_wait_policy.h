#pragma once

// How the idle threads of OpenMP teams wait. GCC's runtime, left to itself, keeps them spinning for
// milliseconds after every team; on a desktop that shares its cores with other programs, and with
// this program's own threads (painter, viewport, render workers) that run teams at the same time,
// spinning members take the cores that the working ones need, and a team waits for a member the
// system has put aside. Sleeping at once (the passive policy) is no better for the light-field
// render: its passes follow each other closely, and waking a sleeping team for each one made the
// eight-thread render nearly half as fast. So the idle members spin briefly, then sleep.
//
// The runtime reads its settings once, when it is loaded, before main() runs: setting them later
// changes nothing. So, unless the user has set OMP_WAIT_POLICY, GOMP_SPINCOUNT or KMP_BLOCKTIME, this
// sets the program's choice and starts the executable again, once, with the same arguments (the
// variables it set stop a second restart). It returns when the choice is in force, was the user's,
// or the restart could not be made. Call it first thing in main(), before any thread is started.
void ChooseThreadWaitPolicy(char** argv);
