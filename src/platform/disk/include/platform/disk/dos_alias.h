// The short aliases of host names that are no 8.3 names: a host directory shows such a regular
// file under a generated name of the common ~N form of DOS emulators' drive layers
// (`Quarterly Report 2024.docx` is QUARTE~1.DOC). Pure functions over names; the drive code reads
// the directory, applies its case-twin rule and hands the names in.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/names/code_page.h"

// HOST_NAME (UTF-8) in PAGE's bytes, case kept, when it can be a name of its own there: every
// character held by the page; without a page chosen for the run (CodePage::chosen), a name beyond
// ASCII all in upper case, or with ASCII capitals and no small ASCII letter, as the run writes
// names from 8.3 names, too, so that names seen stay as they always were. False otherwise.
bool host_name_bytes(const CodePage& page, const std::string& host_name, std::string* bytes);
// True when HOST_NAME, in PAGE's bytes and upper-cased there, is a whole 8.3 name: 1 to 8 name
// characters, optionally a dot and 1 to 3 extension characters, each a letter, a digit or one of
// ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool is_visible_dos_name(const CodePage& page, const std::string& host_name);
// The 8.3 name (PAGE's bytes) that HOST_NAME is seen under as it is (upper-cased), or "" when it
// is none.
std::string visible_dos_name(const CodePage& page, const std::string& host_name);

// The 8.3 name that host entry HOST_NAME, visible as NAME83, is listed and copied under: a name
// beyond ASCII with ASCII capitals and no small ASCII letter is one that the run wrote from an
// entry's bytes, and is listed with those bytes, the page's small letters kept (NAME83 is
// upper-cased through the page, as names compare); any other is NAME83.
std::string listed_dos_name(const CodePage& page, const std::string& host_name,
                            const std::string& name83);

enum HostEntryKind { HOST_REGULAR_FILE, HOST_DIRECTORY, HOST_OTHER };

// Whether a host entry is shown under an alias: a regular file whose name does not begin with a
// dot and either is no visible 8.3 name or lost that name to a case twin (which twin keeps the
// name is the drive's rule; LOST_CASE_TWIN says it lost). Directories, other entries, names that
// begin with a dot and the empty name never get one.
bool needs_dos_alias(const CodePage& page, const std::string& host_name, HostEntryKind kind,
                     bool lost_case_twin);

struct DosAlias {
    std::string host_name;
    std::string alias; // upper case, at most 8 + '.' + 3 characters
};

// The aliases of one directory. VISIBLE_NAMES are the real 8.3 names that the directory shows
// (upper case; letters are upper-cased again here), HOST_NAMES the host names that need an alias.
// The name is split at its last dot; the stem is the base's 8.3 characters upper-cased, the rest
// dropped ("_" when none is left), the extension the first three 8.3 characters after that dot.
// Taken in byte order of their host names, each gets the lowest N from 1 for which stem + '~' + N
// (the stem cut to keep this within 8 characters) + extension is neither a visible name nor an
// alias already given. The result is in byte order of the host names, a name given twice counts
// once, and the order of either list does not matter. A name for which no N up to 9999999 is free
// (only possible with millions of names of one stem) is left out: it stays invisible.
std::vector<DosAlias> make_dos_aliases(const CodePage& page,
                                       const std::vector<std::string>& visible_names,
                                       std::vector<std::string> host_names);

// The extension that the alias of host name HOST has ("" when none). An alias is free or taken
// among names of its own extension alone, so the aliases of one extension are the same whether
// those of the others are made beside them or not.
std::string dos_alias_extension(const CodePage& page, const std::string& host);

// For each stem prefix, extension and width of N, the lowest N not yet known to be taken: every N
// below it gave a taken name. While taken names stay taken, each is stepped over at most once,
// whatever the stems.
using DosAliasNumbers = std::unordered_map<std::string, long>;
// The alias of one more host name HOST, given after every alias that NUMBERS has seen given, as
// make_dos_aliases gives it to the last of its names: the lowest free N, where TAKEN tells a name
// that is visible or given already. False when no N is free.
bool next_dos_alias(const CodePage& page, const std::string& host,
                    const std::function<bool(const std::string&)>& taken, DosAliasNumbers* numbers,
                    std::string* alias);
