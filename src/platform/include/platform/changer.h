// The disk changer: a drive mounted as a series of media (disk images or host folders, listed or
// made from a numbered name pattern) holds one of them at a time, and Ctrl+F4 at any key wait puts
// the next one in, as the user of the old machine swapped diskettes. Used by the start-up and,
// through its key-wait hook, the key reader; the system itself never calls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The key word that changes disks: Ctrl+F4 (scan code 0x61, no character).
constexpr uint16_t CHANGER_KEY_WORD = 0x6100;

// Drive (1 = A .. 5 = E) becomes a series drive. MEDIA is either a list "PATH[,PATH...]" of
// existing folders or images, or one pattern holding a single number conversion (%d or %0Nd,
// N from 1 to 9; %% stands for a percent sign) whose media are numbered from 1 (or the number
// that changer_set_first_number gives) and created when they do not exist yet: an image when the
// name ends in .IMG, .IMA, .VFD, .FLP, .HDM or .FDI (any case; .FDI in its container), else a
// folder. Returns false with a one-line reason in *error. Nothing is mounted yet.
bool changer_set_series(int drive, const std::string& media, std::string* error);
// The size of the media that a pattern creates; folder media of the pattern also behave as disks
// of that size.
bool changer_set_media_size(int drive, int64_t bytes, std::string* error);
// The number of a pattern's first medium, FIRST from 0 to 99999 (1 when not set).
bool changer_set_first_number(int drive, int first, std::string* error);
// Every folder medium of the series behaves as a disk of BYTES (as --capacity for one folder).
bool changer_set_capacity(int drive, int64_t bytes, std::string* error);
// Every image that the pattern of series drive DRIVE makes gets the label TEXT, its number
// conversion (if any) given the medium's number; false with the reason when some number the
// pattern can reach makes no label (see volume_label.h).
bool changer_set_label(int drive, const std::string& text, std::string* error);
bool changer_has_series(int drive);
// Checks what was set and puts the first medium into every series drive, creating it from the
// pattern when it does not exist. Every medium made goes to made_media.h, so that a run that
// ends in failure before writing on it takes it away; a medium of a pattern that exists already
// is named on standard error as used as it is. On failure *error names the drive and the reason.
bool changer_load_first(std::string* error);

// Puts the next medium into every series drive. True when at least one drive took a new one;
// *why then names any drive that kept its medium, else the reason none changed.
bool changer_next_media(std::string* why);

// Puts the next medium into the series drive DRIVE alone, as an unattended run changes disks:
// true with the medium's last path component in *name, or false with the reason in *why (no
// disk after the last, or one that cannot be put in).
bool changer_next_medium(int drive, std::string* name, std::string* why);

// True when the medium in the series drive DRIVE was made by this run from the pattern, with its
// last path component in *name.
bool changer_medium_is_new(int drive, std::string* name);
// The media of series drive DRIVE that are there on the host, as the series names them: every one
// of a list, in order; those of a pattern from its first number on. None without a series.
std::vector<std::string> changer_existing_media(int drive);
// True when the host path PATH (a real path) is a medium that the pattern of series drive DRIVE
// names from its first number on, made yet or not, or lies inside one; that medium's path (its
// folder's real path and its own part) then goes into *medium.
bool changer_pattern_medium_of(int drive, const std::string& path, std::string* medium);
// True when DRIVE is a series drive with a medium in, with its last path component in *name.
bool changer_medium_name(int drive, std::string* name);

// The free bytes of an empty disk that the series drive can still be given: the larger of what a
// new medium of a pattern holds (a fresh image of the media size, or a folder of that capacity)
// and what the medium in the drive holds when empty; for a list, the largest of its media from
// the one in the drive on, each as it is when empty (an image's own file system, a folder's
// capacity). 0 when that is not known: no series, or a folder of a list without a capacity.
uint64_t changer_empty_disk_bytes(int drive);

// The key reader's hook after every key it reads (registered by changer_load_first): every medium
// is to be read afresh, and Ctrl+F4 changes disks. Returns false when the key is to be taken as no
// key at all: a Ctrl+F4 that could change no disk, whose reason then stays on the hint line while
// the wait goes on.
bool changer_after_key(uint16_t word);

// The changer's part of the hint that the terminal shows while a key is awaited outside the
// full-screen view: Ctrl+F4 and the next media, or why the last Ctrl+F4 changed no disk ("" when
// no drive is a series).
std::string changer_hint();
// Back to no series at all. A test hook that stays in the product: the series are the run's
// process state, a test process runs many machines one after another, and nothing else forgets
// every series.
void changer_reset();
