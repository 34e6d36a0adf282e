// The console for the layers above the platform: the model (screen wing), standard output and
// the waits for a key and the pause (input wing), and the new-disk prompt's wait, which needs
// the drives and so lives at the top.
#pragma once

#include "platform/input/waits.h"
#include "platform/screen/console_model.h"
#include "platform/screen/stdout.h"

// wait_key at the new-disk prompt: while it waits, the terminal's note tells that the program
// waits for a new disk in `drive` (0 = the current drive, 1 = A) and which keys act there. A
// drive that is a device is let go while the key is awaited, and false comes back, after a line
// saying why, when what is in it then is not to be written (the prompt is then shown again).
bool wait_key_for_new_disk(int drive);
