// The spare buffers of the byte streams. What a stream's bytes go through is its medium's
// (StreamOps); opening is the drive table's, where paths are mapped.
#include <cstdlib>

#include "platform/stream.h"

namespace {
// Two streams are open at most while a file is copied; more spare buffers would only hold memory.
unsigned char* spare_buffers[2];
} // namespace

unsigned char* stream_host_buffer() {
    for (unsigned char*& spare : spare_buffers) {
        if (spare) {
            unsigned char* buffer = spare;
            spare = nullptr;
            return buffer;
        }
    }
    // On a page: the host's copy in and out of the buffer runs several times slower on some
    // processors when source and destination lie at different offsets within 32 or 64 bytes, which
    // malloc's blocks of this size do.
    return static_cast<unsigned char*>(std::aligned_alloc(STREAM_BUFFER_ALIGN, STREAM_BUFFER_SIZE));
}

void stream_host_release(unsigned char* buffer) {
    if (!buffer) return;
    for (unsigned char*& spare : spare_buffers) {
        if (!spare) {
            spare = buffer;
            return;
        }
    }
    std::free(buffer);
}
