// The table of medium kinds, which mounting and the media changer both read: a new kind is its
// own files and its entry in the table (medium_kinds.cpp).
#pragma once

#include <string>
#include <sys/stat.h>

#include "platform/disk/medium_kind.h"

// The kind that mounts a host file of ST's sort; nullptr when none does.
const MediumKind* medium_kind_taking(const struct stat& st);
// The kind whose medium PATH (of ST's sort) holds; nullptr when none.
const MediumKind* medium_kind_held(const std::string& path, const struct stat& st);
// The kind that a series pattern like PATH makes; the last kind (a folder) takes every name.
const MediumKind* medium_kind_named(const std::string& path);
