// The top of the platform: start-up and the disk changer (changer.h), which tie the wings
// together, and the faces that the layers above include (console.h, process.h).
// The top may use every wing; no wing uses it.
//
// This file, its main header: the platform's start-up, which reads the platform options (drives,
// capacities, current drive and directories), then hands the old command line to the program
// entry.
#pragma once

#include <vector>

using ProgramEntry = int (*)(int argc, char** argv);

int platform_main(int argc, char** argv, ProgramEntry entry);

// One option that platform_main reads: its name, and whether it takes a value.
struct StartupOption {
    const char* name;
    bool takes_value;
};
// Every option of the start-up, from its own table (what a check of the command line reads them
// by, so that it cannot miss one).
std::vector<StartupOption> startup_options();

// Whether ARGUMENT of the old command line held a character that the run's code page does not:
// the command line is UTF-8, and each argument is handed on in the page's bytes, such a character
// as a byte that no name holds (0x7F), said once on standard error at the start. A name that
// held one names nothing the user meant: the system refuses it.
bool argument_lost_characters(const char* argument);
