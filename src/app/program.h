// The program entry: runs one copy job from the old command line.
#pragma once

int program_entry(int argc, char** argv);
