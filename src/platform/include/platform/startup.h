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
