// One file's bytes from its source into its target, out of the source's buffer or moved in the
// kernel; both streams are locals here so the loop keeps their pointers in registers.
#include "copy/transfer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "copy/copy_driver.h"
#include "copy/progress_note.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "plan/field_text.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/manifest.h"
#include "platform/run_record.h"
#include "platform/stream.h"
#include "platform/unattended.h"

namespace {
// The most that one in-kernel move takes: big enough that the calls cost nothing beside the bytes,
// small enough that the percentage moves on.
constexpr size_t KERNEL_STEP = 8 * 1024 * 1024;
int note_possible = -1; // 1 or 0 while a CopyRun lives; -1: asked for each file

// A target that could not be opened: a full directory is told apart from the other causes, and
// said once more at the end of the run.
void note_output_not_opened(const char* source, const char* target, bool own_name) {
    DirectoryEntries entries{};
    char directory[80];
    if (target_has_entry(target, own_name ? source : nullptr, &entries, directory)) {
        note_file_not_whole(source, NotWhole::CANNOT_OPEN);
        return;
    }
    note_file_not_whole(source, NotWhole::DIRECTORY_FULL);
    note_directory_full(directory, entries.held);
}
// Skips the first SKIP bytes of S; false when it ends before them.
bool skip_bytes(Stream* s, int64_t skip) {
    unsigned char byte;
    while (skip > 0) {
        const int64_t waiting = s->read_end - s->read_pos;
        if (waiting > 0) {
            const int64_t n = waiting < skip ? waiting : skip;
            s->read_pos += n;
            skip -= n;
        } else if (read_byte(s, &byte) == 1) {
            skip--;
        } else {
            return false;
        }
    }
    return true;
}

// The bytes of A and B are the same to the end of both, and neither read failed.
bool same_bytes(Stream* a, Stream* b) {
    unsigned char byte_a, byte_b;
    for (;;) {
        const size_t in_a = static_cast<size_t>(a->read_end - a->read_pos);
        const size_t in_b = static_cast<size_t>(b->read_end - b->read_pos);
        const size_t n = in_a < in_b ? in_a : in_b;
        if (n > 0) {
            if (std::memcmp(a->read_pos, b->read_pos, n) != 0) return false;
            a->read_pos += n;
            b->read_pos += n;
            continue;
        }
        const int got_a = read_byte(a, &byte_a);
        const int got_b = read_byte(b, &byte_b);
        if (got_a != got_b || (got_a == 1 && byte_a != byte_b)) return false;
        if (got_a == 0) return !stream_failed(a) && !stream_failed(b);
    }
}

// The size of the file at PATH before an append adds to it; 0 when there is none.
int64_t size_before_append(const char* path) {
    FindRecord record;
    if (find_first_only(path, &record, DOS_HIDDEN | DOS_SYSTEM) != 0) return 0;
    return record.size;
}

} // namespace

bool target_reads_back(const char* source, const char* target, const FileId& written,
                       int64_t from) {
    // The target's medium is read afresh: an image's tables and directory come from the image
    // file, not from what the copy left in memory. The file is the one written, found by what
    // it is: on a host folder its 8.3 path may be the alias of another file by now.
    forget_medium_of(target);
    Stream in = open_stream(source, "rb");
    Stream back = open_written_stream(target, written);
    const bool same = stream_is_open(&in) && stream_is_open(&back) && skip_bytes(&back, from) &&
                      same_bytes(&in, &back);
    if (stream_is_open(&in)) close_stream(&in);
    if (stream_is_open(&back)) close_stream(&back);
    return same;
}

CopyRun::CopyRun() {
    note_possible = terminal_note_possible() ? 1 : 0;
}

CopyRun::~CopyRun() {
    note_possible = -1;
}

namespace {
// The copy of one file, as copy_one_file describes it, without its line in the manifest; the
// path written (the target's, or the 8.3 path of its long name) goes into WRITTEN. Returns why a
// source was left out that no note tells (the manifest itself, met under another name), else
// nullptr.
const char* copy_file(const char* source, const char* target, int mode, bool source_time,
                      const FoundFile* found, char (&written)[160]) {
    std::snprintf(written, sizeof written, "%s", target);
    Stream in = open_found_stream(source, found);
    if (!stream_is_open(&in)) {
        write_stdout("\nUnable to open input file %s", source);
        note_file_not_whole(source, NotWhole::CANNOT_OPEN);
        return nullptr;
    }
    if (manifest_met_as_source(in.id, source)) {
        close_stream(&in);
        return "the manifest itself";
    }
    // A copy onto itself would empty its source (create) or grow it without end (append): the
    // target is opened without emptying it, and emptied only once it is known to be another file.
    int onto_itself = 0;
    const int64_t verify_from =
        run_record().options.verify && mode != COPY_CREATE ? size_before_append(target) : 0;
    // A target made whole from one source may be named by the source's long name; the copy line
    // names the path written then.
    const bool one_source = mode == COPY_CREATE && source_time;
    Stream out = one_source ? open_named_target_stream(target, source, &in, &onto_itself, written,
                                                       sizeof written)
                            : open_target_stream(target, mode == COPY_CREATE ? "w+b" : "ab", source,
                                                 &in, &onto_itself);
    if (!one_source) std::snprintf(written, sizeof written, "%s", target);
    if (onto_itself) {
        close_stream(&in);
        write_stdout("\nUnable to copy %s onto itself", source);
        note_file_not_whole(source, NotWhole::ONTO_ITSELF);
        return nullptr;
    }
    if (!stream_is_open(&out)) {
        write_stdout("\nUnable to open output file %s", written);
        note_output_not_opened(source, target, one_source);
        close_stream(&in);
        return nullptr;
    }
    note_medium_written();
    if (source_time) stream_take_time(&out, &in);
    write_stdout("\ncopy from %s to %s", source, written);

    ProgressNote progress = note_possible != 0 ? progress_note_begin(in.size) : ProgressNote{};
    // After a full first bufferful the rest may move in the kernel, in steps that let the
    // percentage move on; a smaller file goes through the buffers in its one read.
    bool kernel = true;
    for (;;) {
        if (in.read_pos >= in.read_end) {
            if (kernel && in.read_end == in.buffer + STREAM_BUFFER_SIZE) {
                const size_t most = stream_kernel_room(&in, &out, KERNEL_STEP);
                if (most > 0) {
                    const size_t moved = stream_kernel_run(&in, &out, most);
                    progress.done += static_cast<int64_t>(moved);
                    progress_note_step(&progress, nullptr, nullptr);
                    // Fewer than asked: the source's end, or a failure that the buffers meet
                    // again at its byte.
                    if (moved == most) continue;
                }
                kernel = false;
            }
            progress_note_step(&progress, in.buffer, in.read_end);
            if (!stream_fill(&in)) break;
        }
        // The bytes go out of the source's buffer, or into the target's window where its edge
        // cuts them; a full window is written out as the next byte of a byte-at-a-time copy
        // would, and fails where that byte would.
        if (stream_pass_run(&in, &out) || stream_move_run(&in, &out) > 0) continue;
        if (!stream_next_window(&out)) {
            write_stdout("\nError writing %s", written);
            note_file_not_whole(source, NotWhole::CANNOT_WRITE);
            close_stream(&in);
            close_stream(&out);
            return nullptr;
        }
    }
    // A read that fails looks like the end of the data, but the target is then short: that is a
    // failed copy, reported like a failed write, not a file done.
    if (stream_failed(&in)) {
        write_stdout("\nError reading %s", source);
        note_file_not_whole(source, NotWhole::CANNOT_READ);
        close_stream(&in);
        close_stream(&out);
        return nullptr;
    }
    if (close_stream(&in) != 0) {
        write_stdout("\nError closing source file");
    }
    // The final write-out happens at the close: a target that fails there was not copied, and
    // is neither reported done nor counted.
    const FileId written_id = out.id;
    if (close_stream(&out) != 0) {
        write_stdout("\nError closing destination file");
        note_file_not_whole(source, NotWhole::CANNOT_CLOSE);
        return nullptr;
    }
    write_stdout(" done");
    if (run_record().options.verify &&
        !target_reads_back(source, written, written_id, verify_from)) {
        write_stdout("\nVerify failed for %s", written);
        note_file_not_whole(source, NotWhole::FAILED_READ_BACK);
        return nullptr;
    }
    job.files_copied++;
    return nullptr;
}

} // namespace

void copy_one_file(const char* source, const char* target, int mode, bool source_time,
                   const FoundFile* found) {
    char written[160];
    if (!manifest_is_open()) {
        copy_file(source, target, mode, source_time, found, written);
        return;
    }
    FindRecord record;
    const int64_t bytes =
        find_first_only(source, &record, DOS_HIDDEN | DOS_SYSTEM) == 0 ? record.size : 0;
    const int copied = job.files_copied;
    const size_t noted = files_not_whole().size();
    const char* left_out = copy_file(source, target, mode, source_time, found, written);
    // Whole when counted, else for the reason that the copy noted.
    const char* reason = nullptr;
    if (job.files_copied == copied)
        reason = left_out ? left_out
                 : files_not_whole().size() > noted
                     ? not_whole_text(files_not_whole().back().reason)
                     : "not whole";
    manifest_file(source, written, drive_number(job.dest_drive), bytes, reason);
}

void note_not_copied(const std::string& source, const std::string& target, int64_t bytes,
                     const char* reason) {
    manifest_file(source, target, drive_number(job.dest_drive), bytes, reason);
}

void put_next_disk_in(const std::string& what) {
    const std::string disk = next_disk_unattended(drive_number(job.dest_drive), what);
    // A destination without a drive is on the current one, which the line names.
    char drive[sizeof job.dest_drive];
    if (job.dest_drive[0] != '\0') {
        std::snprintf(drive, sizeof drive, "%s", job.dest_drive);
    } else {
        drive_text(get_current_drive(), drive, sizeof drive);
    }
    write_stdout("\nNext disk: %s %s", drive, disk.c_str());
}

bool ensure_disk_space(int index, const char* target, const char* source) {
    const FileEntry& entry = *job.source_list.entries[index];
    int32_t size = entry.size;
    for (;;) {
        int32_t free_bytes = target ? target_free_bytes(target, source) : destination_free_bytes();
        write_stdout("\nNeed %ld have %ld", static_cast<long>(size), static_cast<long>(free_bytes));
        if (size <= free_bytes) {
            return true;
        }
        // No new disk can end the prompt for a file larger than an empty one.
        int32_t empty_disk = destination_empty_disk_bytes();
        if (empty_disk >= 0 && size > empty_disk) {
            write_stdout("\n%s%s%s does not fit on an empty disk", job.source_drive, job.source_dir,
                         entry.name);
            note_file_not_whole(std::string(job.source_drive) + job.source_dir + entry.name,
                                NotWhole::LARGER_THAN_EMPTY_DISK);
            return false;
        }
        // A new, empty disk that lacks room says that no other one would have more.
        if (run_record().options.unattended)
            end_if_new_disk_lacks_room(drive_number(job.dest_drive),
                                       std::string(job.source_drive) + job.source_dir + entry.name,
                                       size, free_bytes);
        put_in_next_disk(index);
    }
}

void put_in_next_disk(int index) {
    const FileEntry& entry = *job.source_list.entries[index];
    // With no one to swap the disk, the series puts its next one in.
    if (run_record().options.unattended) {
        put_next_disk_in(std::string(job.source_drive) + job.source_dir + entry.name);
        return;
    }
    write_stdout("\nPut a new disk in the copy's destination drive.");
    write_stdout("\nHit any key when ready.");
    // Any key goes on, ESC too: only a disk with room ends the prompt, or a break the run.
    wait_key_for_new_disk(drive_number(job.dest_drive));
}
