#!/usr/bin/env python3
"""Gives an entry of a FAT image another long name, in place, where no writer would: usage
IMAGE OLD NEW, both names of one slot (13 UTF-16 units at most). The slot whose name is OLD
takes NEW; its check sum stays, as it is the short entry's. Makes images whose directories hold
two entries of one long name, or a long name that is another entry's 8.3 name."""
import struct
import sys

UNITS_AT = (1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30)


def units_of(name):
    units = list(struct.unpack(f"<{len(name.encode('utf-16-le')) // 2}H", name.encode("utf-16-le")))
    if len(units) > 13:
        sys.exit(f"{name}: longer than one slot")
    if len(units) < 13:
        units += [0] + [0xFFFF] * (12 - len(units))
    return units


def main(path, old, new):
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        want = units_of(old)
        for at in range(0, len(data) - 31, 32):
            if data[at] != 0x41 or data[at + 11] != 0x0F:
                continue
            if [struct.unpack_from("<H", data, at + o)[0] for o in UNITS_AT] != want:
                continue
            for o, unit in zip(UNITS_AT, units_of(new)):
                struct.pack_into("<H", data, at + o, unit)
            f.seek(0)
            f.write(data)
            return
    sys.exit(f"{path}: no slot named {old}")


main(*sys.argv[1:])
