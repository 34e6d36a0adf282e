// The exit hook of tests: an ended run throws, so the test can look at what it left.
#include "support/test_support.h"

#include "platform/io/exit_path.h"

static void throw_exit(int status) {
    throw ProgramExit{status};
}

void throw_on_exit() {
    set_exit_hook(throw_exit);
}
