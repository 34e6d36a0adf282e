// Fuzz target for the terminal key decoder and the key reader's wait on a pipe: every input goes
// through the invariant checks that the regression tests share, and a broken invariant aborts the
// run.
#include "invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::abort_on(fuzz::check_keys(data, size));
    return 0;
}
