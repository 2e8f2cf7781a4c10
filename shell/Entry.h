// The program's entry, apart from main() so that a test can start it.
#pragma once

// Start-up, the run of the event dispatch until the main window has closed,
// and the end; returns the program's exit status.
int RunProgram(int& Argc, char** Argv);
