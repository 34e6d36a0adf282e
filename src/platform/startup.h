// The platform's start-up: reads the platform options (drives, capacities, current drive and
// directories), then hands the old command line to the program entry.
#pragma once

using ProgramEntry = int (*)(int argc, char** argv);

int platform_main(int argc, char** argv, ProgramEntry entry);
