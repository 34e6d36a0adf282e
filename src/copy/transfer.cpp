// One file's bytes from its source into its target, out of the source's buffer or moved in the
// kernel; both streams are locals here so the loop keeps their pointers in registers.
#include "copy/transfer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "copy/progress_note.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "plan/field_text.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/long_name_targets.h"
#include "platform/manifest.h"
#include "platform/run_record.h"
#include "platform/stream.h"
#include "platform/unattended.h"

namespace {
// The most that one in-kernel move takes: big enough that the calls cost nothing beside the bytes,
// small enough that the percentage moves on.
constexpr size_t KERNEL_STEP = 8 * 1024 * 1024;
int note_possible = -1; // 1 or 0 while a CopyRun lives; -1: asked for each file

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

// The size of the file at PATH as a search finds it (before an append adds to it, or a source that
// gave none at its open); 0 when there is none.
int64_t size_found(const char* path) {
    FindRecord record;
    if (find_first_only(path, &record, DOS_HIDDEN | DOS_SYSTEM) != 0) return 0;
    return record.size;
}

} // namespace

bool target_reads_back(const char* source, const FoundFile* found, const char* target,
                       const FileId& written, int64_t from) {
    // The file is the one written, found by what it is: on a host folder its 8.3 path may be the
    // alias of another file by now. Its medium reads it afresh (an image's entry, chain and
    // clusters from the image file), and keeps what it knows of the folder for the next file.
    Stream in = open_found_stream(source, found);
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

CopyOutcome not_whole(CopyOutcome outcome, NotWhole why) {
    outcome.result = CopyResult::NOT_WHOLE;
    outcome.why = why;
    return outcome;
}

// A target that could not be opened: a full directory is told apart from the other causes, and
// said once more at the end of the run.
NotWhole output_not_opened(const char* source, const char* target, bool own_name) {
    DirectoryEntries entries{};
    char directory[80];
    if (target_has_entry(target, own_name ? source : nullptr, &entries, directory))
        return NotWhole::CANNOT_OPEN;
    note_directory_full(directory, entries.held);
    return NotWhole::DIRECTORY_FULL;
}

// The open: the source (nothing more when it fails, or is the manifest itself), then its target,
// into OUT. False with the outcome in *OUTCOME, both streams closed, when the copy goes no further.
// A copy onto itself would empty its source (create) or grow it without end (append): the target
// is opened without emptying it, and emptied only once it is known to be another file.
STREAM_INLINE bool open_both(const char* source, const char* target, int mode, bool source_time,
                             const FoundFile* found, Stream* in, Stream* out,
                             CopyOutcome* outcome) {
    outcome->target = target;
    const bool manifest = manifest_is_open();
    *in = open_found_stream(source, found, manifest ? &outcome->source_host : nullptr);
    outcome->source_host_known = manifest && stream_is_open(in);
    if (!stream_is_open(in)) {
        if (manifest_is_open()) outcome->bytes = size_found(source);
        *outcome = not_whole(*outcome, NotWhole::CANNOT_OPEN);
        return false;
    }
    outcome->source_opened = true;
    outcome->bytes = in->size >= 0 ? in->size : manifest_is_open() ? size_found(source) : 0;
    if (manifest_met_as_source(in->id, source)) {
        close_stream(in);
        outcome->result = CopyResult::SKIPPED;
        outcome->reason = "the manifest itself";
        return false;
    }
    // A target made whole from one source may be named by the source's long name; the copy line
    // names the path written then.
    const bool one_source = mode == COPY_CREATE && source_time;
    int onto_itself = 0;
    char written[160];
    *out = one_source
               ? open_named_target_stream(target, source, in, &onto_itself, written, sizeof written)
               : open_target_stream(target, mode == COPY_CREATE ? "w+b" : "ab", source, in,
                                    &onto_itself);
    if (one_source) outcome->target = written;
    if (onto_itself) {
        close_stream(in);
        *outcome = not_whole(*outcome, NotWhole::ONTO_ITSELF);
        return false;
    }
    if (!stream_is_open(out)) {
        *outcome = not_whole(*outcome, output_not_opened(source, target, one_source));
        close_stream(in);
        return false;
    }
    outcome->target_id = out->id;
    return true;
}

// The move: the mover for the pair of media, the kernel's copy handing over to the buffers at
// the byte where it stops short. False, both streams closed, when a read or a write fails.
STREAM_INLINE bool move_bytes(Stream* in, Stream* out, CopyOutcome* outcome) {
    ProgressNote progress = note_possible != 0 ? progress_note_begin(in->size) : ProgressNote{};
    // After a full first bufferful the rest may move in the kernel, in steps that let the
    // percentage move on; a smaller file goes through the buffers in its one read.
    bool kernel = true;
    for (;;) {
        if (in->read_pos >= in->read_end) {
            if (kernel && in->read_end == in->buffer + STREAM_BUFFER_SIZE) {
                const size_t most = stream_kernel_room(in, out, KERNEL_STEP);
                if (most > 0) {
                    const size_t moved = stream_kernel_run(in, out, most);
                    progress.done += static_cast<int64_t>(moved);
                    progress_note_step(&progress, nullptr, nullptr);
                    // Fewer than asked: the source's end, or a failure that the buffers meet
                    // again at its byte.
                    if (moved == most) continue;
                }
                kernel = false;
            }
            progress_note_step(&progress, in->buffer, in->read_end);
            if (!stream_fill(in)) break;
        }
        // The bytes go out of the source's buffer, or into the target's window where its edge
        // cuts them; a full window is written out as the next byte of a byte-at-a-time copy
        // would, and fails where that byte would.
        if (stream_pass_run(in, out) || stream_move_run(in, out) > 0) continue;
        if (!stream_next_window(out)) {
            *outcome = not_whole(*outcome, NotWhole::CANNOT_WRITE);
            close_stream(in);
            close_stream(out);
            return false;
        }
    }
    // A read that fails looks like the end of the data, but the target is then short: that is a
    // failed copy, reported like a failed write, not a file done.
    if (stream_failed(in)) {
        *outcome = not_whole(*outcome, NotWhole::CANNOT_READ);
        close_stream(in);
        close_stream(out);
        return false;
    }
    return true;
}

// The close. The final write-out happens there: a target that fails there was not copied, and
// is neither reported done nor counted.
STREAM_INLINE bool close_both(Stream* in, Stream* out, CopyOutcome* outcome) {
    if (close_stream(in) != 0) write_stdout("\nError closing source file");
    if (close_stream(out) != 0) {
        *outcome = not_whole(*outcome, NotWhole::CANNOT_CLOSE);
        return false;
    }
    write_stdout(" done");
    return true;
}

// The copy of one file, as copy_one_file describes it, up to its outcome.
CopyOutcome transfer(const char* source, const char* target, int mode, bool source_time,
                     const FoundFile* found) {
    CopyOutcome outcome;
    Stream in, out;
    if (!open_both(source, target, mode, source_time, found, &in, &out, &outcome)) return outcome;
    // An append is read back over the bytes it adds, after those that the target held at its open.
    const int64_t verify_from = mode == COPY_CREATE ? 0
                                : out.size >= 0     ? out.size
                                                    : size_found(target);
    note_medium_written();
    if (source_time) stream_take_time(&out, &in);
    write_stdout("\ncopy from %s to %s", source, outcome.target.c_str());
    if (!move_bytes(&in, &out, &outcome) || !close_both(&in, &out, &outcome)) return outcome;
    if (run_record().options.verify &&
        !target_reads_back(source, found, outcome.target.c_str(), outcome.target_id, verify_from))
        return not_whole(outcome, NotWhole::FAILED_READ_BACK);
    return outcome;
}

// The line that tells of a file not whole, for SOURCE and TARGET as outcome.target names it.
void say_not_whole(const char* source, const CopyOutcome& outcome) {
    const char* target = outcome.target.c_str();
    switch (outcome.why) {
    case NotWhole::CANNOT_OPEN:
        if (outcome.source_opened) {
            write_stdout("\nUnable to open output file %s", target);
        } else {
            write_stdout("\nUnable to open input file %s", source);
        }
        break;
    case NotWhole::DIRECTORY_FULL:
        write_stdout("\nUnable to open output file %s", target);
        break;
    case NotWhole::ONTO_ITSELF:
        write_stdout("\nUnable to copy %s onto itself", source);
        break;
    case NotWhole::CANNOT_WRITE:
        write_stdout("\nError writing %s", target);
        break;
    case NotWhole::CANNOT_READ:
        write_stdout("\nError reading %s", source);
        break;
    case NotWhole::CANNOT_CLOSE:
        write_stdout("\nError closing destination file");
        break;
    case NotWhole::FAILED_READ_BACK:
        write_stdout("\nVerify failed for %s", target);
        break;
    case NotWhole::LARGER_THAN_EMPTY_DISK:
        write_stdout("\n%s does not fit on an empty disk", source);
        break;
    }
}

} // namespace

void copy_one_file(const char* source, const char* target, int mode, bool source_time,
                   const FoundFile* found) {
    record_outcome(source, transfer(source, target, mode, source_time, found));
}

void record_outcome(const std::string& source, const CopyOutcome& outcome, bool say) {
    const char* reason = outcome.reason;
    switch (outcome.result) {
    case CopyResult::COPIED:
        job.files_copied++;
        break;
    case CopyResult::NOT_WHOLE:
        if (say) say_not_whole(source.c_str(), outcome);
        note_file_not_whole(source, outcome.why);
        reason = not_whole_text(outcome.why);
        break;
    case CopyResult::SKIPPED:
    case CopyResult::ABORTED:
        break;
    }
    if (manifest_is_open())
        manifest_file(source, outcome.target, drive_number(job.dest_drive), outcome.bytes, reason,
                      outcome.source_host_known ? &outcome.source_host : nullptr);
}

void note_not_copied(const std::string& source, const std::string& target, int64_t bytes,
                     const char* reason) {
    CopyOutcome outcome;
    outcome.result = CopyResult::SKIPPED;
    outcome.reason = reason;
    outcome.bytes = bytes;
    outcome.target = target;
    record_outcome(source, outcome);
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
        if (empty_disk >= 0 && size > empty_disk) return false;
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
    // Any key goes on, ESC too: only a disk with room ends the prompt, or a break the run. A
    // drive that is a device asks again while what is in it is not to be written.
    do {
        write_stdout("\nPut a new disk in the copy's destination drive.");
        write_stdout("\nHit any key when ready.");
    } while (!wait_key_for_new_disk(drive_number(job.dest_drive)));
}
