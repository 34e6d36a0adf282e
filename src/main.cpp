// Rudivezu's process entry: the platform reads its options, then runs the copy job.
#include "app/program.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
    return platform_main(argc, argv, program_entry);
}
