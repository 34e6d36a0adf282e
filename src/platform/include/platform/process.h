// Ending the program and standard output's plumbing, for the layers above the platform: the exit
// path (io wing) and standard output (screen wing).
#pragma once

#include "platform/io/exit_path.h"
#include "platform/screen/stdout.h"
