// The platform's start-up: reads the platform options (drives, capacities, current drive and
// directories), mounts the drives, then hands the old command line to the program entry and
// ends the run with the entry's status. A bad option ends the run with status 2 before the
// entry runs, so the system never sees a half-made machine.
//
// Every argument that begins with "--" is an option wherever it stands, and so are exactly "-h"
// and "-?" (help), until an argument "--"; the other arguments, in their order, and every one
// after "--", are the old command line. The text of --help is usage_text.cpp's, and the handing
// on of the old command line old_command_line.cpp's.
#include "platform/startup.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/changer.h"
#include "platform/console.h"
#include "platform/device_drive.h"
#include "platform/disk/device_medium.h"
#include "platform/disk/fat_format.h"
#include "platform/disk/file_time.h"
#include "platform/disk/long_name_targets.h"
#include "platform/disk/made_media.h"
#include "platform/disk/medium_kinds.h"
#include "platform/disk/vhd_image.h"
#include "platform/disk/volume_label.h"
#include "platform/drives.h"
#include "platform/io/posix_io.h"
#include "platform/manifest.h"
#include "platform/names/code_page.h"
#include "platform/process.h"
#include "platform/run_record.h"
#include "platform/unattended.h"

#include "startup_parts.h"

namespace {

constexpr int STATUS_BAD_OPTIONS = 2;

// A value may hold any byte; exit_with_error keeps the line one line, free of controls. The media
// made at start (made_media.h) go with the failed end, so a run that copies nothing leaves
// nothing behind.
[[noreturn]] void bad_option(const std::string& option, const std::string& reason) {
    exit_with_error(STATUS_BAD_OPTIONS, option + ": " + reason);
}

// "X:" at the start of a value: the drive number 1 = A .. 5 = E, or 0 when it is none of these.
int drive_of_value(const std::string& value) {
    if (value.size() < 2 || value[1] != ':') return 0;
    int drive = drive_of_letter(value[0]);
    return drive <= DRIVE_COUNT ? drive : 0;
}

// SIZE: decimal digits and an optional K or M; -1 when it is not one or is absurdly large.
int64_t parse_size(const std::string& text) {
    static const struct {
        char suffix;
        int64_t factor;
    } suffixes[] = {{'K', 1024}, {'k', 1024}, {'M', 1048576}, {'m', 1048576}};
    size_t digits = 0;
    int64_t value = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (value > (INT64_C(1) << 50)) return -1;
        value = value * 10 + (text[digits] - '0');
    }
    if (digits == 0) return -1;
    if (digits == text.size()) return value;
    if (digits + 1 != text.size()) return -1;
    for (const auto& row : suffixes)
        if (text[digits] == row.suffix)
            return value > INT64_MAX / row.factor ? -1 : value * row.factor;
    return -1;
}

// What the options asked for. Mounts happen as they are read; capacities, the current drive and
// directories wait until every drive is mounted, so the options may come in any order.
struct Settings {
    bool mounted[DRIVE_COUNT + 1] = {};
    std::vector<std::string> capacities;  // "X:=SIZE"
    std::vector<std::string> media_sizes; // "X:=SIZE", for a series pattern
    std::vector<std::string> starts;      // "X:=N", the first number of a series pattern
    std::string current;                  // "X:", empty when not given
    std::vector<std::string> directories; // "X:\DIR"
    std::vector<std::string> labels;      // "X:=TEXT"
    // A --drive PATH that does not exist yet: an image made at start when --media-size sizes it.
    std::string unmade[DRIVE_COUNT + 1];
    std::string existing[DRIVE_COUNT + 1]; // a --drive PATH that exists, mounted once all is read
    bool folder[DRIVE_COUNT + 1] = {};     // that PATH is a directory
    std::vector<std::string> partitions;   // "X:=N"
    std::vector<std::string> partitioned;  // "X:"
    std::vector<std::string> vhd_dynamic;  // "X:"
    std::string series[DRIVE_COUNT + 1];   // --series MEDIA
    bool image[DRIVE_COUNT + 1] = {};      // --drive names an image file, or one still to be made
    bool pack = false;
    std::string manifest; // --manifest FILE, "" when not given
    bool has_manifest = false;
};

std::string quoted(const std::string& value) {
    return "'" + value + "'";
}

// The drive of a mounting option's value "X:=WHAT", one that no earlier option mounted.
int drive_to_mount(const char* option, const std::string& value, const char* what, Settings* s) {
    int drive = drive_of_value(value);
    if (drive == 0 || value.size() < 3 || value[2] != '=')
        bad_option(option, quoted(value) + ": expected X:=" + what + " with X from A to E");
    if (s->mounted[drive]) bad_option(option, quoted(value) + ": drive mounted twice");
    s->mounted[drive] = true;
    return drive;
}

// Mounted once every option is read, so that the partition it is (--partition) may come after.
void read_drive(const std::string& value, Settings* s) {
    int drive = drive_to_mount("--drive", value, "PATH", s);
    const std::string path = value.substr(3);
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        s->unmade[drive] = path; // mounted once the options say whether to make it
        s->image[drive] = true;
        return;
    }
    const bool found = ::stat(path.c_str(), &st) == 0;
    s->image[drive] = found && S_ISREG(st.st_mode);
    s->folder[drive] = found && S_ISDIR(st.st_mode);
    s->existing[drive] = path;
}

// A series drive counts as mounted: its first medium goes in once every option is read, when the
// size of the media it may have to make is known.
void read_series(const std::string& value, Settings* s) {
    int drive = drive_to_mount("--series", value, "MEDIA", s);
    s->series[drive] = value.substr(3);
    std::string error;
    if (!changer_set_series(drive, value.substr(3), &error))
        bad_option("--series", quoted(value) + ": " + error);
}

// A value "X:=SIZE", kept in *sizes until every drive is mounted.
void read_size(const char* option, const std::string& value, std::vector<std::string>* sizes) {
    if (drive_of_value(value) == 0 || value.size() < 3 || value[2] != '=')
        bad_option(option, quoted(value) + ": expected X:=SIZE with X from A to E");
    if (parse_size(value.substr(3)) < 0)
        bad_option(option, quoted(value) + ": SIZE must be digits with an optional K or M");
    sizes->push_back(value);
}

void read_capacity(const std::string& value, Settings* s) {
    read_size("--capacity", value, &s->capacities);
}

void read_media_size(const std::string& value, Settings* s) {
    read_size("--media-size", value, &s->media_sizes);
}

// "X:=N", N the first number of a series pattern: digits, 0 to 99999; -1 for anything else.
int series_start_of(const std::string& value) {
    if (drive_of_value(value) == 0 || value.size() < 4 || value[2] != '=' || value.size() > 8)
        return -1;
    int n = 0;
    for (size_t i = 3; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return -1;
        n = n * 10 + (value[i] - '0');
    }
    return n <= 99999 ? n : -1;
}

void read_label(const std::string& value, Settings* s) {
    if (drive_of_value(value) == 0 || value.size() < 3 || value[2] != '=')
        bad_option("--label", quoted(value) + ": expected X:=TEXT with X from A to E");
    s->labels.push_back(value);
}

void read_series_start(const std::string& value, Settings* s) {
    if (series_start_of(value) < 0)
        bad_option("--series-start",
                   quoted(value) + ": expected X:=N with X from A to E and N from 0 to 99999");
    s->starts.push_back(value);
}

// "X:=N": partition N, 1 to 999, of drive X's hard disks.
void read_partition(const std::string& value, Settings* s) {
    const std::string number = value.size() > 3 ? value.substr(3) : "";
    if (drive_of_value(value) == 0 || value.size() < 4 || value[2] != '=' || number.size() > 3 ||
        number.find_first_not_of("0123456789") != std::string::npos || std::stoi(number) == 0)
        bad_option("--partition",
                   quoted(value) + ": expected X:=N with X from A to E and N from 1 to 999");
    s->partitions.push_back(value);
}

// "X:" for an option that names a drive alone, kept in *drives.
void read_drive_named(const char* option, const std::string& value,
                      std::vector<std::string>* drives) {
    if (drive_of_value(value) == 0 || value.size() != 2)
        bad_option(option, quoted(value) + ": expected a drive A: to E:");
    drives->push_back(value);
}

void read_partitioned(const std::string& value, Settings* s) {
    read_drive_named("--partitioned", value, &s->partitioned);
}

void read_vhd_dynamic(const std::string& value, Settings* s) {
    read_drive_named("--vhd-dynamic", value, &s->vhd_dynamic);
}

void read_current(const std::string& value, Settings* s) {
    if (drive_of_value(value) == 0 || value.size() != 2)
        bad_option("--current", quoted(value) + ": expected a drive A: to E:");
    s->current = value;
}

void read_directory(const std::string& value, Settings* s) {
    if (drive_of_value(value) == 0)
        bad_option("--chdir", quoted(value) + ": expected X:\\DIR with X from A to E");
    s->directories.push_back(value);
}

void read_batch(const std::string&, Settings*) {
    run_record().options.unattended = true;
}

void read_long_names(const std::string&, Settings*) {
    drives_set_long_names(true);
}

// The page is chosen before the options are read (a drive is mounted as its option is read, in
// the page of the run): here it is only looked at again.
void read_codepage(const std::string&, Settings*) {}

// --codepage N, wherever it stands before "--": the run's page, in which every medium and every
// argument is read.
void choose_code_page(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") return;
        std::string value;
        if (arg.compare(0, 11, "--codepage=") == 0) {
            value = arg.substr(11);
        } else if (arg == "--codepage") {
            if (i + 1 >= argc) return; // the option's own reading says what is missing
            value = argv[++i];
        } else {
            continue;
        }
        const bool digits = !value.empty() && value.size() <= 5 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || !CodePage::select(std::stoi(value)))
            bad_option("--codepage", quoted(value) +
                                         ": not a code page that 8.3 names may be in (" +
                                         CodePage::supported() + ")");
    }
}

void read_recursive(const std::string&, Settings*) {
    run_record().options.recursive = true;
}

void read_verify(const std::string&, Settings*) {
    run_record().options.verify = true;
    set_drive_reads_back(true);
}

void read_manifest(const std::string& value, Settings* s) {
    s->manifest = value;
    s->has_manifest = true;
}

void read_pack(const std::string&, Settings* s) {
    s->pack = true;
}

// --pack plans onto the A: and B: series whose first medium this run made (new, so empty but for
// its label), and keeps what an empty one's root has free; one such drive at least.
void check_pack() {
    if (!run_record().options.unattended) bad_option("--pack", "needs --batch");
    bool any = false;
    for (int drive = 1; drive <= 2; ++drive) {
        std::string name;
        if (!changer_medium_is_new(drive, &name)) continue;
        const char root[] = {drive_letter(drive), ':', '\\', '*', '.', '*', '\0'};
        DirectoryEntries entries{};
        char directory[80];
        set_run_packs(drive, get_directory_entries(root, &entries, directory) != 0
                                 ? static_cast<int64_t>(entries.free)
                                 : -1);
        any = true;
    }
    if (!any)
        bad_option("--pack",
                   "needs an A: or B: --series pattern whose first medium this run makes");
}

[[noreturn]] void show_help(const std::string&, Settings*) {
    write_stdout_text(startup_usage());
    exit_program(0);
}

[[noreturn]] void show_version(const std::string&, Settings*) {
    write_stdout("rudivezu %s\n", RUDIVEZU_VERSION);
    exit_program(0);
}

const struct Option {
    const char* name;
    bool takes_value; // the value is the next argument
    void (*read)(const std::string& value, Settings* s);
} OPTIONS[] = {
    {"--drive", true, read_drive},
    {"--capacity", true, read_capacity},
    {"--current", true, read_current},
    {"--chdir", true, read_directory},
    {"--series", true, read_series},
    {"--media-size", true, read_media_size},
    {"--series-start", true, read_series_start},
    {"--label", true, read_label},
    {"--partition", true, read_partition},
    {"--partitioned", true, read_partitioned},
    {"--vhd-dynamic", true, read_vhd_dynamic},
    {"--batch", false, read_batch},
    {"--long-names", false, read_long_names},
    {"--codepage", true, read_codepage},
    {"--recursive", false, read_recursive},
    {"--verify", false, read_verify},
    {"--pack", false, read_pack},
    {"--manifest", true, read_manifest},
    {"--help", false, show_help},
    {"--version", false, show_version},
    {"-h", false, show_help},
    {"-?", false, show_help},
};

// An option: "--" and more, or one of the short names. "-" alone, "-drive" or "-H" are not.
bool is_option(const std::string& arg) {
    return arg.compare(0, 2, "--") == 0 || arg == "-h" || arg == "-?";
}

// A descriptor 0, 1 or 2 that the invoker left closed would be the next file opened: a disk
// image or a target, into which messages or an error line would then be written. Each is opened
// on /dev/null first. Without /dev/null the run cannot be made safe and ends at once.
void open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) { // the lowest free descriptor is fd, but make sure
            const int moved = ::dup2(opened, fd);
            ::close(opened);
            opened = moved;
        }
        if (opened != fd) {
            static const char line[] = "rudivezu: /dev/null: cannot open for a closed standard "
                                       "descriptor\n";
            if (::fcntl(2, F_GETFD) >= 0) write_all(2, line, sizeof line - 1);
            std::_Exit(STATUS_BAD_OPTIONS);
        }
    }
}

// SOURCE_DATE_EPOCH, the one variable of the environment read: a fixed time of the copy, so that
// the same files always make the same disk.
void read_source_date_epoch() {
    std::string error;
    if (!set_fixed_copy_time(std::getenv("SOURCE_DATE_EPOCH"), &error))
        bad_option("SOURCE_DATE_EPOCH", error);
}

// The value of the last option in VALUES ("X:=...") that names DRIVE, after "X:="; "" if none.
std::string value_for(const std::vector<std::string>& values, int drive) {
    std::string found;
    for (const std::string& value : values)
        if (drive_of_value(value) == drive) found = value.substr(3);
    return found;
}

// A drive whose --drive PATH did not exist: with --media-size, a new image made there (never over
// a file: the format never takes a name that a file has), with the --label; else refused as a
// missing PATH.
void mount_unmade(const Settings& s, int drive) {
    const std::string& path = s.unmade[drive];
    const std::string size = value_for(s.media_sizes, drive);
    std::string error;
    if (!size.empty()) {
        if (!fat_format_image(path, static_cast<uint64_t>(parse_size(size)),
                              volume_label_of(value_for(s.labels, drive), 1), &error, nullptr,
                              drive_medium_options(drive)))
            bad_option("--drive", error);
        made_medium_add(path);
    }
    if (mount_drive(drive, path, &error)) return;
    // A new image is made only at a size: the option that gives it, for a name of an image.
    if (size.empty() && !medium_kind_named(path)->sized_by_capacity)
        error += "; --media-size " + std::string{drive_letter(drive), ':'} + "=SIZE makes it";
    bad_option(drive_medium_options(drive).partition ? "--partition" : "--drive", error);
}

// A size of bare digits counts bytes: where those would make no medium and kibibytes would,
// the user meant them ("1440" for 1440K).
std::string kibibytes_hint(const std::string& size, const MediumOptions& options) {
    std::string ignored;
    if (size.find_first_not_of("0123456789") != std::string::npos ||
        !fat_size_possible("", static_cast<uint64_t>(parse_size(size)) * 1024, &ignored, options))
        return "";
    return "; did you mean " + size + "K?";
}

// The medium options of every drive that --partition or --partitioned names, before any medium
// goes in or is sized. A drive that is a folder has neither partitions nor images to make.
void set_medium_options(const Settings& s) {
    MediumOptions options[DRIVE_COUNT + 1];
    auto check = [&](const char* option, const std::string& value) {
        const int drive = drive_of_value(value);
        if (!s.mounted[drive])
            bad_option(option, quoted(value) + ": " + drive_said(drive, "is not mounted"));
        if (s.folder[drive])
            bad_option(option,
                       quoted(value) + ": " + drive_said(drive, "is a folder, not a disk image"));
        return drive;
    };
    for (const std::string& value : s.partitions)
        options[check("--partition", value)].partition = std::stoi(value.substr(3));
    for (const std::string& value : s.partitioned)
        options[check("--partitioned", value)].partitioned = true;
    // A drive's images are VHD files when the names that it makes them under say so.
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive)
        options[drive].vhd = vhd_named(s.unmade[drive]) || vhd_named(s.existing[drive]) ||
                             vhd_named(s.series[drive]);
    for (const std::string& value : s.vhd_dynamic) {
        const int drive = check("--vhd-dynamic", value);
        if (!options[drive].vhd)
            bad_option("--vhd-dynamic",
                       quoted(value) + ": " +
                           drive_said(drive, "makes no VHD (its image's name ends in no .vhd)"));
        options[drive].vhd_dynamic = true;
    }
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive)
        set_drive_medium_options(drive, options[drive]);
}

void apply(const Settings& s) {
    std::string error;
    set_medium_options(s);
    // A device goes in once the label that a blank medium of it gets is known.
    auto mount_failed = [&](int drive) {
        bad_option(drive_medium_options(drive).partition ? "--partition" : "--drive", error);
    };
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive)
        if (!s.existing[drive].empty() && !is_device_path(s.existing[drive]) &&
            !mount_drive(drive, s.existing[drive], &error))
            mount_failed(drive);
    for (const std::string& value : s.media_sizes) {
        const int drive = drive_of_value(value);
        const uint64_t bytes = static_cast<uint64_t>(parse_size(value.substr(3)));
        // A single image sizes the one it makes; one that exists already is used as it is.
        const bool single = !changer_has_series(drive) && s.image[drive];
        if (single ? !fat_size_possible(s.unmade[drive], bytes, &error, drive_medium_options(drive))
                   : !changer_set_media_size(drive, static_cast<int64_t>(bytes), &error))
            bad_option("--media-size",
                       quoted(value) + ": " + error +
                           kibibytes_hint(value.substr(3), drive_medium_options(drive)));
    }
    for (const std::string& value : s.labels) {
        const int drive = drive_of_value(value);
        if (changer_has_series(drive) ? !changer_set_label(drive, value.substr(3), &error)
                                      : !volume_label_check(value.substr(3), 1, &error))
            bad_option("--label", quoted(value) + ": " + error);
        device_drive_set_label(drive, value.substr(3)); // for the blank media of a device drive
    }
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive)
        if (!s.unmade[drive].empty()) mount_unmade(s, drive);
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive)
        if (!s.existing[drive].empty() && is_device_path(s.existing[drive]) &&
            !device_drive_mount(drive, s.existing[drive], &error))
            mount_failed(drive);
    for (const std::string& value : s.starts)
        if (!changer_set_first_number(drive_of_value(value), series_start_of(value), &error))
            bad_option("--series-start", quoted(value) + ": " + error);
    for (const std::string& value : s.capacities) {
        const int drive = drive_of_value(value);
        const int64_t bytes = parse_size(value.substr(3));
        if (changer_has_series(drive) ? !changer_set_capacity(drive, bytes, &error)
                                      : !set_drive_capacity(drive, bytes, &error))
            bad_option("--capacity", error);
    }
    if (!changer_load_first(&error)) bad_option("--series", error);
    if (!s.current.empty() && !set_current_drive(drive_of_value(s.current), &error))
        bad_option("--current", error);
    for (const std::string& value : s.directories)
        if (!set_drive_directory(drive_of_value(value), value.substr(2), &error))
            bad_option("--chdir", quoted(value) + ": " + error);
}

} // namespace

std::vector<StartupOption> startup_options() {
    std::vector<StartupOption> options;
    for (const Option& o : OPTIONS)
        options.push_back({o.name, o.takes_value});
    return options;
}

int platform_main(int argc, char** argv, ProgramEntry entry) {
    open_closed_standard_descriptors(); // before anything is opened
    read_source_date_epoch();
    choose_code_page(argc, argv);
    Settings s;
    std::vector<char*> args; // the old command line
    args.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            args.insert(args.end(), argv + i + 1, argv + argc);
            break;
        }
        if (!is_option(arg)) {
            std::string& short_option = run_record().options.short_option_like;
            if (short_option.empty() && reads_as_short_option(argv[i])) short_option = arg;
            args.push_back(argv[i]);
            continue;
        }
        // "--name=value" gives the value in the same argument, as the host's own tools take it.
        const size_t equals = arg.compare(0, 2, "--") == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const Option* option = nullptr;
        for (const Option& o : OPTIONS)
            if (name == o.name) option = &o;
        if (!option) bad_option(name, "unknown option (try --help)");
        std::string value;
        if (equals != std::string::npos) {
            if (!option->takes_value) bad_option(name, "takes no value");
            value = arg.substr(equals + 1);
        } else if (option->takes_value) {
            if (i + 1 >= argc) bad_option(arg, "missing value");
            value = argv[++i];
        }
        option->read(value, &s);
    }
    if (!s.mounted[3]) {
        // C: is where the program was started, unless the user mounted something else there.
        std::string error;
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd || !mount_drive(3, cwd, &error))
            bad_option("--drive",
                       "the working directory cannot be mounted as C:; give --drive C:=DIR");
        std::free(cwd);
    }
    apply(s);
    if (s.pack) check_pack();
    // Last of the start-up, once every drive holds its medium: nothing that could still be refused
    // leaves a manifest made behind.
    std::string error;
    if (s.has_manifest && !manifest_open(s.manifest, &error)) bad_option("--manifest", error);

    say_slash_in(args);
    convert_old_command_line(&args);
    args.push_back(nullptr);
    const int status = entry(static_cast<int>(args.size()) - 1, args.data());
    exit_program(manifest_end_status(unattended_end_status(status)));
}
