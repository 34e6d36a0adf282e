// Fuzz target for split_path and the source and destination parsing with their checks: every input
// goes through the invariant checks that the regression tests share, and a broken invariant aborts
// the run.
#include "invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::abort_on(fuzz::check_paths_input(data, size));
    return 0;
}
