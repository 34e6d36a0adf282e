// The streams of the drives' files: each opening of the drive table made into a stream, out of
// line so that the disk's face declares what it offers and calls nothing below it.
#include "platform/disk.h"

Stream open_stream(const char* path, const char* mode) {
    return stream_from_opening(drive_open_stream(path, mode));
}

Stream open_found_stream(const char* path, const FoundFile* found, std::string* host_name) {
    return stream_from_opening(drive_open_found(path, found, host_name));
}

Stream open_written_stream(const char* path, const FileId& written) {
    return stream_from_opening(drive_open_written(path, written));
}

Stream open_target_stream(const char* path, const char* mode, const char* source_path,
                          const Stream* source, int* onto_itself) {
    return stream_from_opening(drive_open_target(path, mode, source_path, source->id, onto_itself));
}
