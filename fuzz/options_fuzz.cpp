// Fuzz target for the platform's start-up options: every input goes through the invariant checks
// that the regression tests share, and a broken invariant aborts the run.
#include "invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::abort_on(fuzz::check_options(data, size));
    return 0;
}
