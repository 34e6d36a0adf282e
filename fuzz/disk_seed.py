#!/usr/bin/env python3
"""Writes an image file as an input of the disk_image fuzz target (fuzz/invariants/disk_image.h):
its bytes that are not zero as pieces, long runs of one byte as fills.

    fuzz/disk_seed.py IMAGE OUTPUT [FLAGS [WRITE_BYTES]]
"""
import struct
import sys


def pieces(data):
    """(offset, bytes) of the stretches that hold anything but zeros, short gaps kept in."""
    out, i, n = [], 0, len(data)
    while i < n:
        if data[i] == 0:
            i += 1
            continue
        start = end = i
        while i < n and i - end < 16:
            if data[i] != 0:
                end = i + 1
            i += 1
        out.append((start, data[start:end]))
    return out


def encode(data, flags, write_bytes):
    seed = bytearray([flags]) + struct.pack("<H", write_bytes)
    seed += struct.pack("<I", (len(data) + 511) // 512)[:3]
    for offset, run in pieces(data):
        at = 0
        while at < len(run):
            byte = run[at]
            same = at
            while same < len(run) and run[same] == byte:
                same += 1
            if same - at >= 32:
                seed += bytes([1]) + struct.pack("<IIB", offset + at, same - at, byte)
                at = same
                continue
            end = at
            while end < len(run) and end - at < 0xFFFF:
                if end + 32 <= len(run) and len(set(run[end:end + 32])) == 1:
                    break
                end += 1
            seed += bytes([0]) + struct.pack("<IH", offset + at, end - at) + run[at:end]
            at = end
    return bytes(seed)


def main():
    image, output = sys.argv[1], sys.argv[2]
    flags = int(sys.argv[3], 0) if len(sys.argv) > 3 else 0x20
    write_bytes = int(sys.argv[4], 0) if len(sys.argv) > 4 else 3000
    with open(image, "rb") as f:
        data = f.read()
    with open(output, "wb") as f:
        f.write(encode(data, flags, write_bytes))


if __name__ == "__main__":
    main()
