#!/usr/bin/env python3
"""Counts the live VFAT long-name slots of FAT12/16 images, in every directory, read straight from
the bytes: prints "COUNT<tab>IMAGE" for each argument that is such an image and skips the rest."""
import struct
import sys


def count(data):
    if len(data) < 512 or data[0] not in (0xEB, 0xE9) or struct.unpack_from("<H", data, 11)[0] != 512:
        return None
    spc, reserved, fats, root_entries = data[13], *struct.unpack_from("<HBH", data, 14)
    total = struct.unpack_from("<H", data, 19)[0] or struct.unpack_from("<I", data, 32)[0]
    fat_sectors = struct.unpack_from("<H", data, 22)[0]
    if not spc or not fats or not fat_sectors or not root_entries or total * 512 > len(data):
        return None
    root = (reserved + fats * fat_sectors) * 512
    data_start = root + (root_entries * 32 + 511) // 512 * 512
    clusters = (total * 512 - data_start) // (spc * 512)
    fat16 = clusters > 4084
    fat = data[reserved * 512:(reserved + fat_sectors) * 512]

    def next_cluster(c):
        if fat16:
            return struct.unpack_from("<H", fat, c * 2)[0]
        pair = struct.unpack_from("<H", fat, c + c // 2)[0]
        return pair >> 4 if c & 1 else pair & 0xFFF

    def chain(first):
        seen, c = [], first
        while 2 <= c < clusters + 2 and c not in seen:
            seen.append(c)
            c = next_cluster(c)
        return [data_start + (c - 2) * spc * 512 for c in seen]

    found, todo, done = 0, [[(root, root_entries * 32)]], set()
    while todo:
        for start, length in todo.pop():
            for at in range(start, start + length, 32):
                entry = data[at:at + 32]
                if entry[0] == 0:
                    break
                if entry[0] == 0xE5:
                    continue
                if entry[11] & 0x3F == 0x0F:
                    found += 1
                elif entry[11] & 0x10 and entry[0] != ord("."):
                    first = struct.unpack_from("<H", entry, 26)[0]
                    if first not in done:
                        done.add(first)
                        todo.append([(o, spc * 512) for o in chain(first)])
    return found


for path in sys.argv[1:]:
    try:
        with open(path, "rb") as f:
            n = count(f.read())
    except (OSError, struct.error, IndexError):
        n = None
    if n is not None:
        print(f"{n}\t{path}")
