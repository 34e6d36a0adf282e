// The openings of the drives' files: a path mapped onto its medium and opened there, for reading,
// writing or appending, and the target of a copy that must never be its own source.
#include <cstring>
#include <string>

#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/medium.h"
#include "platform/names/dos_name.h"

#include "drive_table.h"

using namespace drive_table;

namespace {

// PATH opened in MODE on its medium, an existing file not yet emptied by "w+b"; *medium the
// medium, for the emptying.
StreamOpening open_unemptied(const char* path, const char* mode, OpenMode* open, Medium** medium) {
    static const struct {
        const char* mode;
        OpenMode open;
    } modes[] = {{"rb", OPEN_READ}, {"w+b", OPEN_CREATE}, {"ab", OPEN_APPEND}};
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const OpenMode* found = nullptr;
    for (const auto& row : modes)
        if (mode && std::strcmp(mode, row.mode) == 0) found = &row.open;
    if (!found) return none;
    *open = *found;
    Mapped m;
    if (map_path(path, &m) != DOS_OK) return none;
    std::string name;
    if (!file_name_of(*m.page, m.name, &name)) return none;
    *medium = drives[m.drive].medium.get();
    return (*medium)->open(m.where, name, *found);
}

// Whether PATH names, on its medium, the file that is open as SOURCE.
bool target_is_source(const char* path, const FileId& source) {
    Mapped m;
    std::string name;
    FileId id;
    if (map_path(path, &m) != DOS_OK || !file_name_of(*m.page, m.name, &name)) return false;
    Medium& medium = *drives[m.drive].medium;
    return medium.file_space() == source.space && medium.identity(m.where, name, &id) &&
           id == source;
}

} // namespace

StreamOpening drive_table::unless_onto_itself(StreamOpening opening, const char* source_path,
                                              const char* shown, const FileId& source,
                                              int* onto_itself) {
    if (!opening.ops) {
        *onto_itself = same_file(source_path, shown);
        return opening;
    }
    if (!opening.created && opening.id == source) {
        opening.ops->close(opening.handle);
        *onto_itself = 1;
        return StreamOpening{nullptr, -1, -1, 0, 0};
    }
    return opening;
}

StreamOpening drive_open_stream(const char* path, const char* mode) {
    OpenMode open;
    Medium* medium = nullptr;
    StreamOpening opening = open_unemptied(path, mode, &open, &medium);
    if (opening.ops && open == OPEN_CREATE && !opening.created) medium->empty(&opening);
    return opening;
}

StreamOpening drive_open_found(const char* path, const FoundFile* found, std::string* host_name) {
    if (!found && !host_name) return drive_open_stream(path, "rb");
    Mapped m;
    std::string name;
    if (map_path(path, &m, found) != DOS_OK || !file_name_of(*m.page, m.name, &name))
        return StreamOpening{nullptr, -1, -1, 0, 0};
    Medium& medium = *drives[m.drive].medium;
    StreamOpening opening =
        found ? medium.open_found(m.where, name, *found) : medium.open(m.where, name, OPEN_READ);
    if (opening.ops) note_source_opened(path, m, opening.id, found);
    if (host_name && (!opening.ops || !medium.found_host_name(m.where, name, found, host_name)))
        host_name->clear();
    return opening;
}

namespace {
bool reads_back = false;
} // namespace

void set_drive_reads_back(bool on) {
    reads_back = on;
}
bool drive_reads_back() {
    return reads_back;
}

StreamOpening drive_open_written(const char* path, const FileId& written) {
    Mapped m;
    std::string name;
    if (map_path(path, &m) != DOS_OK || !file_name_of(*m.page, m.name, &name))
        return StreamOpening{nullptr, -1, -1, 0, 0};
    return drives[m.drive].medium->open_written(m.where, name, written);
}

StreamOpening drive_open_target(const char* path, const char* mode, const char* source_path,
                                const FileId& source, int* onto_itself) {
    *onto_itself = 0;
    // A target is written under its literal name, never through an alias; a target named by the
    // alias of its very source is still a copy onto itself.
    if (std::strchr(path, '~') && target_is_source(path, source)) {
        *onto_itself = 1;
        return StreamOpening{nullptr, -1, -1, 0, 0};
    }
    OpenMode open;
    Medium* medium = nullptr;
    StreamOpening opening = unless_onto_itself(open_unemptied(path, mode, &open, &medium),
                                               source_path, path, source, onto_itself);
    if (opening.ops && open == OPEN_CREATE && !opening.created) medium->empty(&opening);
    return opening;
}
