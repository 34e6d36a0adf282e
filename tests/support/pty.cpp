// A pseudo-terminal pair for tests that need a real terminal under the driver.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "test_support.h"

bool open_pty(int* master, int* slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    *slave = -1;
    if (*master < 0) return false;
    if (grantpt(*master) == 0 && unlockpt(*master) == 0)
        *slave = open(ptsname(*master), O_RDWR | O_NOCTTY);
    if (*slave >= 0) return true;
    close(*master);
    *master = -1;
    return false;
}
