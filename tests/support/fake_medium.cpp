// The medium in memory of fake_medium.h.
#include "support/fake_medium.h"

#include <algorithm>
#include <ctime>

#include "platform/disk/dos_codes.h"
#include "platform/names/dos_name.h"

namespace {

// An in-memory medium whose state holds directories of named files, the faults to play and a log
// of calls. A walk turns path names into a key, open makes one of these streams under that key,
// and the stream functions then work on the state through its handle. A stream looks its file up
// by name on each call and holds no pointer to it, since adding or removing files can move the
// others in their vector. The state isn't owned here, so it must outlive its open streams.
struct FakeStream {
    FakeState* state;
    std::string dir, name;
    bool writing;
    size_t position = 0;
    int64_t kept_seconds = -1; // writing: the time that the file takes at the close
};

FakeStream* stream_of(intptr_t handle) {
    return reinterpret_cast<FakeStream*>(handle);
}

// Bytes before fail_read_at are still handed out and only a read starting at or past it fails:
// with the limit at 100, a 512-byte read of a long file gives 100 and the next gives -1. A
// negative limit means no fault.
long fake_read(intptr_t handle, unsigned char* buffer, size_t length) {
    FakeStream* s = stream_of(handle);
    FakeFile* f = s->state->find(s->dir, s->name);
    if (!f || s->writing) return -1;
    int64_t limit = s->state->fail_read_at;
    if (limit >= 0 && static_cast<int64_t>(s->position) >= limit) return -1;
    // The inner min keeps the unsigned subtraction from wrapping when the file has become shorter
    // than the stream's position.
    size_t n = std::min(length, f->bytes.size() - std::min(s->position, f->bytes.size()));
    if (limit >= 0) n = std::min(n, static_cast<size_t>(limit) - s->position);
    if (s->state->read_most > 0) n = std::min(n, s->state->read_most);
    std::copy_n(f->bytes.data() + s->position, n, buffer);
    // Only the caller's copy is inverted; the stored file keeps its byte, so each read over that
    // offset differs in the same way.
    const int64_t flip = s->state->flip_read_at;
    if (flip >= static_cast<int64_t>(s->position) && flip < static_cast<int64_t>(s->position + n))
        buffer[flip - static_cast<int64_t>(s->position)] ^= 0xFF;
    s->position += n;
    return static_cast<long>(n);
}

// Writes go to the file's end, whatever the stream's position. At the limit the part that fits
// stays in the file though the call reports failure: with 8 bytes stored and a limit of 10, a
// 5-byte write leaves 10 bytes and returns false.
bool fake_write(intptr_t handle, const unsigned char* data, size_t length) {
    FakeStream* s = stream_of(handle);
    FakeFile* f = s->state->find(s->dir, s->name);
    if (!f || !s->writing) return false;
    int64_t limit = s->state->fail_write_at;
    size_t taken = length;
    if (limit >= 0 && static_cast<int64_t>(f->bytes.size() + length) > limit)
        taken = static_cast<size_t>(
            std::max<int64_t>(0, limit - static_cast<int64_t>(f->bytes.size())));
    f->bytes.append(reinterpret_cast<const char*>(data), taken);
    // The log has the length asked for, not the length taken.
    s->state->calls.push_back("write " + std::to_string(length));
    return taken == length;
}

// The stream is freed and uncounted even when fail_close makes the result -1, so the handle must
// not be used again either way.
int fake_close(intptr_t handle) {
    FakeStream* s = stream_of(handle);
    FakeState* state = s->state;
    // The kept time is applied last, and skipped if the file was removed while open.
    if (s->kept_seconds >= 0)
        if (FakeFile* f = state->find(s->dir, s->name)) f->seconds = s->kept_seconds;
    delete s;
    --state->open_streams;
    state->calls.push_back("close");
    return state->fail_close ? -1 : 0;
}

// A time is given to readers only, and a negative one counts as none.
bool fake_time(intptr_t handle, timespec* when) {
    FakeStream* s = stream_of(handle);
    const FakeFile* f = s->state->find(s->dir, s->name);
    if (!f || s->writing || f->seconds < 0) return false;
    *when = timespec{static_cast<std::time_t>(f->seconds), 0};
    return true;
}

void fake_keep_time(intptr_t handle, const timespec& when) {
    FakeStream* s = stream_of(handle);
    if (s->writing) s->kept_seconds = static_cast<int64_t>(when.tv_sec);
}

// The medium's own move, as a host's kernel has it: the source's bytes from its position on,
// through the target's write limit; short at the source's end, at the write limit and once the
// reader's state has moved copy_stops_at bytes.
long fake_copy(intptr_t from, intptr_t to, size_t length) {
    FakeStream* in = stream_of(from);
    FakeState* state = in->state;
    FakeFile* f = state->find(in->dir, in->name);
    if (!f || in->writing || !state->offers_copy) return -1;
    size_t n = std::min(length, f->bytes.size() - std::min(in->position, f->bytes.size()));
    // The count runs over all copies from this state, not per stream: with copy_stops_at 100 and
    // 80 already copied, a request for 50 moves 20 and the next moves 0.
    if (state->copy_stops_at >= 0)
        n = std::min<size_t>(
            n, static_cast<size_t>(std::max<int64_t>(0, state->copy_stops_at - state->copied)));
    // Reaching the read fault here shortens the move, down to 0, where fake_read would return -1.
    if (state->fail_read_at >= 0)
        n = std::min<size_t>(n, static_cast<size_t>(std::max<int64_t>(
                                    0, state->fail_read_at - static_cast<int64_t>(in->position))));
    FakeStream* out = stream_of(to);
    FakeFile* g = out->state->find(out->dir, out->name);
    if (!g || !out->writing) return -1;
    const int64_t limit = out->state->fail_write_at;
    if (limit >= 0)
        n = std::min<size_t>(n, static_cast<size_t>(std::max<int64_t>(
                                    0, limit - static_cast<int64_t>(g->bytes.size()))));
    g->bytes.append(f->bytes, in->position, n);
    in->position += n;
    state->copied += static_cast<int64_t>(n);
    // Logged on the target's state, while the copied total is kept on the source's; the two may be
    // different media.
    out->state->calls.push_back("copy " + std::to_string(n));
    return static_cast<long>(n);
}

// The order must match the fields of StreamOps.
const StreamOps FAKE_OPS = {fake_read, fake_write,     fake_close,
                            fake_time, fake_keep_time, fake_copy};

// A and B give A\B; no names give the empty string, the key of the top directory.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : "\\") + n;
    return text;
}

} // namespace

// Makes the directory if needed but doesn't look for an existing file of that name. The reference
// holds only until the directory's list next changes.
FakeFile& FakeState::add(const std::string& dir, const std::string& name, const std::string& bytes,
                         int attributes) {
    std::vector<FakeFile>* list = files(dir);
    if (!list) {
        dirs.push_back({dir, {}});
        list = &dirs.back().second;
    }
    list->push_back({name, bytes, attributes});
    return list->back();
}

std::vector<FakeFile>* FakeState::files(const std::string& dir) {
    for (auto& d : dirs)
        if (d.first == dir) return &d.second;
    return nullptr;
}

FakeFile* FakeState::find(const std::string& dir, const std::string& name) {
    std::vector<FakeFile>* list = files(dir);
    if (!list) return nullptr;
    for (FakeFile& f : *list)
        if (f.name == name) return &f;
    return nullptr;
}

// The joined path becomes the directory's key for the later calls; on failure the caller's
// MediumDir is left as it was.
int FakeMedium::walk(const std::vector<std::string>& names, MediumDir* dir) {
    std::string path = joined(names);
    state_->calls.push_back("walk " + path);
    if (!state_->files(path)) return DOS_PATH_NOT_FOUND;
    dir->host = path;
    return DOS_OK;
}

// A hidden or system file is listed only if the attributes ask for each such bit it has. Matches
// are appended, and what the list already holds counts towards the most.
void FakeMedium::list(const MediumDir& dir, const char name[8], const char ext[3], int attributes,
                      std::vector<Match>* out, size_t most) {
    state_->calls.push_back("list " + dir.host);
    if (std::vector<FakeFile>* list = state_->files(dir.host))
        for (const FakeFile& f : *list)
            if (out->size() < most && matches_pattern(code_page(), f.name, name, ext) &&
                !(f.attributes & (DOS_HIDDEN | DOS_SYSTEM) & ~attributes))
                out->push_back({f.name, static_cast<int32_t>(f.bytes.size())});
}

StreamOpening FakeMedium::open(const MediumDir& dir, const std::string& name, OpenMode mode) {
    // Indexed by OpenMode, so the order must follow its values.
    static const char* const modes[] = {"r", "w", "a"};
    state_->calls.push_back("open " + dir.host + " " + name + " " + modes[mode]);
    StreamOpening none{nullptr, -1, -1, 0, 0};
    FakeFile* f = state_->find(dir.host, name);
    if (state_->fail_open || (!f && mode == OPEN_READ)) return none;
    // A read-only file can be opened for reading only.
    if (f && mode != OPEN_READ && (f->attributes & DOS_READ_ONLY)) return none;
    bool created = !f;
    if (!f) f = &state_->add(dir.host, name);
    ++state_->open_streams;
    auto* s = new FakeStream{state_.get(), dir.host, name, mode != OPEN_READ};
    StreamOpening opening{&FAKE_OPS, reinterpret_cast<intptr_t>(s),
                          static_cast<int64_t>(f->bytes.size()), mode != OPEN_READ, INT64_MAX};
    opening.id = id_of(dir.host, *f);
    opening.created = created;
    return opening;
}

// Opening for writing keeps the old bytes; without this call, writes add to them.
bool FakeMedium::empty(StreamOpening* opening) {
    FakeStream* s = stream_of(opening->handle);
    state_->find(s->dir, s->name)->bytes.clear();
    return true;
}

int FakeMedium::remove(const MediumDir& dir, const std::string& name) {
    state_->calls.push_back("remove " + dir.host + " " + name);
    std::vector<FakeFile>* list = state_->files(dir.host);
    FakeFile* f = state_->find(dir.host, name);
    if (!f) return DOS_FILE_NOT_FOUND;
    if (f->attributes & DOS_READ_ONLY) return DOS_ACCESS_DENIED;
    // Later files in the directory move down one place, which changes their identity numbers.
    list->erase(list->begin() + (f - list->data()));
    return DOS_OK;
}

// Files are numbered by their place in their directory, so that two fakes with the same files
// give the same numbers and only the medium's space tells them apart.
FileId FakeMedium::id_of(const std::string& dir, const FakeFile& file) {
    size_t dir_index = 0;
    while (state_->dirs[dir_index].first != dir)
        ++dir_index;
    // The place comes from the address, so the argument must be the stored element, not a copy.
    // The third file of the second directory gets 1 and 2.
    return FileId{state_.get(), dir_index,
                  static_cast<uint64_t>(&file - state_->files(dir)->data())};
}

bool FakeMedium::identity(const MediumDir& dir, const std::string& name, FileId* id) {
    state_->calls.push_back("identity " + dir.host + " " + name);
    FakeFile* f = state_->find(dir.host, name);
    if (!f) return false;
    *id = id_of(dir.host, *f);
    return true;
}

// A preset figure: writes and set_capacity here don't change it.
DiskFree FakeMedium::free_space() {
    state_->calls.push_back("free");
    return state_->free_space;
}

void FakeMedium::set_capacity(int64_t bytes) {
    state_->calls.push_back("capacity " + std::to_string(bytes));
    state_->capacity = bytes;
}

void FakeMedium::forget() {
    state_->calls.push_back("forget");
}
