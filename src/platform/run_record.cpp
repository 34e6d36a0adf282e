// The one record of the run.
#include "platform/run_record.h"

RunRecord& run_record() {
    static RunRecord record;
    return record;
}
