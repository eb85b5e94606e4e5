#pragma once

// How the idle threads of OpenMP teams wait. GCC's runtime, left to itself, keeps them spinning for
// milliseconds after every team; on a desktop that shares its cores with other programs, and with
// this program's own threads (painter, viewport, render workers) that run teams at the same time,
// spinning members take the cores that the working ones need, and a team waits for a member the
// system has put aside. So the program's idle team members sleep at once (the passive policy).
//
// The runtime reads its settings once, when it is loaded, before main() runs: setting them later
// changes nothing. So, unless the user has set OMP_WAIT_POLICY or GOMP_SPINCOUNT, this sets the
// program's choice and starts the executable again, once, with the same arguments (the variable it
// set stops a second restart). It returns when the choice is in force, was the user's, or the
// restart could not be made. Call it first thing in main(), before any thread is started.
void ChooseThreadWaitPolicy(char** argv);
