// Measures the byte streams alone: copies one host file to another through drives A: and B:,
// first a byte at a time, then in runs from buffer to buffer (the copier's run where a window's
// edge cuts it), and prints the wall and user time of each.
// Usage: stream_bench SOURCE_DIR NAME TARGET_DIR
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include "platform/drives.h"
#include "platform/stream.h"

namespace {

double user_seconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
}

// The copy loop keeps both streams as locals whose addresses never leave it, so the compiler can
// hold their positions in registers.
long copy_file(const std::string& source, const std::string& target, bool runs) {
    Stream in = open_stream(source.c_str(), "rb");
    Stream out = open_stream(target.c_str(), "w+b");
    if (!stream_is_open(&in) || !stream_is_open(&out)) return -1;
    long bytes = 0;
    unsigned char c;
    for (;;) {
        if (runs) {
            if (size_t n = stream_move_run(&in, &out)) {
                bytes += static_cast<long>(n);
                continue;
            }
        }
        if (!read_byte(&in, &c)) break;
        if (!write_byte(&out, c)) return -1;
        ++bytes;
    }
    close_stream(&in);
    return close_stream(&out) == 0 ? bytes : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR NAME TARGET_DIR\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!mount_drive(1, argv[1], &error) || !mount_drive(2, argv[3], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::string name = argv[2];
    for (bool runs : {false, true}) {
        auto start = std::chrono::steady_clock::now();
        double user = user_seconds();
        long bytes = copy_file("A:\\" + name, "B:\\" + name, runs);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (bytes < 0) {
            std::fprintf(stderr, "copy failed\n");
            return 1;
        }
        std::printf("%-12s %ld bytes: %.3f s wall, %.3f s user, %.1f MiB/s\n",
                    runs ? "runs" : "byte a time", bytes, wall, user_seconds() - user,
                    bytes / wall / 1048576);
    }
    return 0;
}
