// Invariants of the platform's start-up options. The input is the command line, one argument a
// line, after the program name. Every argument that begins with "--", and exactly "-h" and "-?",
// is an option wherever it stands, until an argument "--"; an option that takes a value takes the
// next argument. Whatever the input holds, the run ends in exactly one way: the entry runs with
// every other argument in its order (and all after "--"), or help or --version answers with
// status 0, or one line on standard error names the bad option and the status is 2. A drive is
// mounted only when an option named it (C: aside, the working directory by default). The run's
// working directory is a sandbox, so that the media a --series pattern makes are made there.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common.h"
#include <fcntl.h>

#include "platform/changer.h"
#include "platform/disk.h"
#include "platform/drives.h"
#include "platform/startup.h"

namespace fuzz {

// The command line as the rule above reads it; the check's own copy of the rule, so that it does
// not take the word of the code it checks. The option names, and which of them take a value, are
// the start-up's own table's.
struct ReadLine {
    struct Option {
        std::string name, value;
        bool has_value;
    };
    std::vector<Option> options;     // in their order
    std::vector<std::string> handed; // the old command line, in its order
};

// The start-up's option NAME, or nullptr when there is none of that name.
inline const StartupOption* option_named(const std::string& name) {
    static const std::vector<StartupOption> options = startup_options();
    for (const StartupOption& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

inline bool takes_value(const std::string& name) {
    const StartupOption* o = option_named(name);
    return o && o->takes_value;
}

inline bool is_help(const std::string& name) {
    return name == "--help" || name == "-h" || name == "-?";
}

// The options that set up the machine and take no value: every other that answers by itself.
inline bool is_flag(const std::string& name) {
    const StartupOption* o = option_named(name);
    return o && !o->takes_value && !is_help(name) && name != "--version";
}

inline ReadLine read_line(const std::vector<std::string>& args) {
    ReadLine line;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            line.handed.insert(line.handed.end(), args.begin() + static_cast<long>(i + 1),
                               args.end());
            break;
        }
        if (a.compare(0, 2, "--") != 0 && a != "-h" && a != "-?") {
            line.handed.push_back(a);
            continue;
        }
        // "--name=value": the value in the same argument; one given to an option that takes
        // none makes the option a bad one, here an unknown name.
        const size_t equals = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        if (equals != std::string::npos) {
            const std::string name = a.substr(0, equals);
            line.options.push_back(
                {takes_value(name) ? name : a, a.substr(equals + 1), takes_value(name)});
            continue;
        }
        ReadLine::Option o{a, "", false};
        if (takes_value(a) && i + 1 < args.size()) {
            o.value = args[++i];
            o.has_value = true;
        }
        line.options.push_back(o);
    }
    return line;
}

struct EntryCall {
    bool ran = false;
    bool terminated = false; // argv[argc] was the null pointer
    std::vector<std::string> args;
};

inline EntryCall& entry_call() {
    static EntryCall call;
    return call;
}

inline int recording_entry(int argc, char** argv) {
    EntryCall& call = entry_call();
    call.ran = true;
    call.terminated = argv[argc] == nullptr;
    call.args.assign(argv, argv + argc);
    return 7;
}

inline bool drive_mounted(int drive) {
    char buffer[64];
    return get_current_directory(drive, buffer) == 0;
}

// A --series pattern makes its media where it says: one that leads out of the sandbox, or makes
// disk images (of any size the input asks), is not run, nor is a --media-size that may make the
// image of a --drive, nor a --manifest, which makes a file wherever its path leads. Folders it
// makes stay in the sandbox.
inline bool makes_media_elsewhere(const std::vector<std::string>& args) {
    auto manifest = [](const std::string& a) { return a.compare(0, 10, "--manifest") == 0; };
    if (std::any_of(args.begin(), args.end(), manifest)) return true;
    auto patterned = [](const std::string& a) { return a.find('%') != std::string::npos; };
    auto sized = [](const std::string& a) { return a.compare(0, 12, "--media-size") == 0; };
    auto drive = [](const std::string& a) { return a.compare(0, 7, "--drive") == 0; };
    if (std::any_of(args.begin(), args.end(), sized) &&
        std::any_of(args.begin(), args.end(), drive))
        return true;
    if (std::none_of(args.begin(), args.end(), patterned)) return false;
    for (const std::string& a : args) {
        if (!patterned(a)) continue;
        if (a.find('/') != std::string::npos) return true;
        for (const char* ext : {".IMG", ".IMA", ".VFD", ".FLP"})
            if (upper(a).find(ext) != std::string::npos) return true;
    }
    return false;
}

inline std::string check_options(const uint8_t* data, size_t size) {
    static std::string sandbox = make_temp_dir("fuzz-options");
    std::vector<std::string> args = lines_of(data, size, 24, 200);
    args.insert(args.begin(), "rudivezu");
    if (makes_media_elsewhere(args)) return "";
    // The sandbox: folders a and b, and in a a folder SUB and links OUT to b and UP to the
    // sandbox, so that --chdir can try to leave a drive. Media are made at its top only (a
    // pattern holding '/' is not run), so a top of a and b alone is still as laid out.
    std::error_code ignored;
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox, ignored))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    if (top != std::vector<std::string>{"a", "b"}) {
        for (const std::string& name : top)
            std::filesystem::remove_all(sandbox + "/" + name, ignored);
        std::filesystem::create_directories(sandbox + "/a/SUB", ignored);
        std::filesystem::create_directories(sandbox + "/b", ignored);
        ::symlink("../b", (sandbox + "/a/OUT").c_str());
        ::symlink("..", (sandbox + "/a/UP").c_str());
    }
    fresh_run();
    unmount_all_drives();
    changer_reset();
    entry_call() = EntryCall{};
    Outcome o;
    std::string err;
    {
        int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (back < 0 || ::chdir(sandbox.c_str()) != 0) return "";
        ArgVector argv(args);
        StderrCatcher catcher;
        o = run_captured([&] { platform_main(argv.argc, argv.argv, recording_entry); });
        err = catcher.text();
        if (::fchdir(back) != 0) std::abort();
        ::close(back);
    }
    const EntryCall& call = entry_call();

    const ReadLine line = read_line(args);
    auto mounting = [](const ReadLine::Option& o) {
        return o.has_value && (o.name == "--drive" || o.name == "--series");
    };

    // Every drive named by the value of a --drive or --series option: a mount of any other drive
    // (C: aside) came from nowhere, an old command line's word that looks like one among them.
    bool named[DRIVE_COUNT + 1] = {};
    for (const ReadLine::Option& o : line.options) {
        char letter = o.value.empty() ? 0 : static_cast<char>(o.value[0] & ~0x20);
        if (mounting(o) && letter >= 'A' && letter < 'A' + DRIVE_COUNT)
            named[letter - 'A' + 1] = true;
    }
    for (int d = 1; d <= DRIVE_COUNT; ++d)
        if (d != 3 && drive_mounted(d) && !named[d])
            return "drive " + std::string(1, static_cast<char>('A' + d - 1)) + ": mounted unasked";

    if (!o.ended) return "the start-up returned instead of ending the run";
    if (call.ran) {
        if (o.status != 7)
            return "the entry's status was not the run's: " + std::to_string(o.status);
        // A '/' in the old command line is said once, as a hint: the one line standard error
        // may hold then.
        const bool slash = std::any_of(line.handed.begin(), line.handed.end(), [](const auto& a) {
            return a.find('/') != std::string::npos;
        });
        const bool hint =
            slash && err.compare(0, 11, "rudivezu: '") == 0 &&
            err.find(": \\ separates the directories, not / (") != std::string::npos &&
            err.find('\n') == err.size() - 1;
        if (!err.empty() && !hint) return "the entry ran after an error: " + shown(err);
        if (!call.terminated) return "argv[argc] handed to the entry is not a null pointer";
        if (call.args.empty() || call.args[0] != "rudivezu") return "argument 0 is not the program";
        // The entry runs only when every option was one that sets up the machine, with its value.
        for (const ReadLine::Option& o : line.options) {
            if (is_help(o.name) || o.name == "--version")
                return "the entry ran after " + shown(o.name);
            if (is_flag(o.name)) continue;
            if (!takes_value(o.name))
                return "the entry ran after an unknown option " + shown(o.name);
            if (!o.has_value) return "the entry ran after " + o.name + " without its value";
        }
        // The old command line, every argument that is no option nor an option's value, in its
        // order: an option after the source is no destination, nor "-h" a source.
        std::vector<std::string> handed(call.args.begin() + 1, call.args.end());
        if (handed != line.handed) {
            std::string want, got;
            for (const std::string& a : line.handed)
                want += " " + shown(a);
            for (const std::string& a : handed)
                got += " " + shown(a);
            return "the entry got [" + got + " ] instead of [" + want + " ]";
        }
        // Each --drive or --series option, wherever it stood, mounted its drive.
        for (const ReadLine::Option& o : line.options) {
            char letter = static_cast<char>(o.value[0] & ~0x20);
            if (mounting(o) && !drive_mounted(letter - 'A' + 1))
                return "a drive named by " + o.name + " is not mounted: " + shown(o.value);
        }
        // Each drive's current directory lies under its root, as realpath sees it: the folder of
        // --drive (relative to the sandbox), or the sandbox for C: by default. A --series drive's
        // root is its medium, not known here.
        std::string roots[DRIVE_COUNT + 1];
        roots[3] = sandbox;
        for (const ReadLine::Option& o : line.options) {
            if (!mounting(o)) continue;
            int d = (o.value[0] & ~0x20) - 'A' + 1;
            std::string dir = o.value.substr(3);
            roots[d] = o.name == "--series" ? "" : dir[0] == '/' ? dir : sandbox + "/" + dir;
        }
        for (int d = 1; d <= DRIVE_COUNT; ++d) {
            char buffer[64];
            if (roots[d].empty() || get_current_directory(d, buffer) != 0) continue;
            char* root = ::realpath(roots[d].c_str(), nullptr);
            bool inside = root && reaches_inside(root, root, pieces_of(buffer, '\\'), 0);
            std::free(root);
            if (!inside) return "a current directory outside its drive: " + shown(buffer);
        }
        int current = get_current_drive();
        if (!drive_mounted(current + 1)) return "the current drive is not mounted";
        for (int d = 1; d <= DRIVE_COUNT; ++d) {
            char buffer[64];
            if (get_current_directory(d, buffer) != 0) continue;
            std::string dir = buffer;
            if (dir.size() > 63) return "a current directory longer than 63 characters";
            for (const std::string& piece : pieces_of(dir, '\\'))
                if (!is_83_name(piece)) return "a current directory piece that is no 8.3 name";
        }
        return "";
    }
    if (o.status == 2) {
        if (line.options.empty()) return "status 2 without an option: " + shown(err);
        if (!o.out.empty()) return "a bad option also wrote on standard output: " + shown(o.out);
        if (err.compare(0, 10, "rudivezu: ") != 0) return "the error does not name the program";
        if (err.back() != '\n') return "the error line does not end in a line feed";
        for (size_t i = 0; i + 1 < err.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(err[i]);
            if (c < 32 || c == 127) return "the error is not one clean line: " + shown(err);
        }
        return "";
    }
    if (o.status == 0) {
        if (!err.empty()) return "help or version with something on standard error";
        // The first option that asks answers: the options before it were read without error, and
        // the run ends there.
        const ReadLine::Option* asked = nullptr;
        for (const ReadLine::Option& o : line.options)
            if (!asked && (is_help(o.name) || o.name == "--version")) asked = &o;
        if (!asked) return "status 0 without the entry and without help or --version";
        if (is_help(asked->name) ? o.out.compare(0, 16, "Usage: rudivezu ") != 0
                                 : o.out != "rudivezu " RUDIVEZU_VERSION "\n")
            return "status 0 without the text of " + asked->name + ": " + shown(o.out);
        return "";
    }
    return "the start-up ended with status " + std::to_string(o.status);
}

} // namespace fuzz
