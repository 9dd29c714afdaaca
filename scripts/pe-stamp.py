#!/usr/bin/env python3
"""Sets the fields of a PE file that the linker cannot set for us, in place.

    pe-stamp.py --time SECONDS [--net-run-from-swap] FILE...

- every time stamp of the file (the COFF header's, the export directory's,
  the resource directory's and each debug directory entry's) becomes
  SECONDS, so that a file built twice from the same source is the same file;
- with --net-run-from-swap, IMAGE_FILE_NET_RUN_FROM_SWAP (0x0800) is set in
  the COFF header: Windows copies the whole image into the paging file
  before it runs, so a program started from a file-server share does not
  crash with an in-page error when the share drops for a moment (the
  linker option /SWAPRUN:NET of Windows' own tool chain; GNU ld has none);
- the PE checksum is computed anew over the result, as the image loader
  and signing tools compute it.

Only the standard library is used: this runs in every Windows build.
"""
import argparse
import struct
import sys

IMAGE_FILE_NET_RUN_FROM_SWAP = 0x0800


class PeError(Exception):
    pass


def u16(data, off):
    return struct.unpack_from("<H", data, off)[0]


def u32(data, off):
    return struct.unpack_from("<I", data, off)[0]


def checksum(data, checksum_offset):
    """The PE image checksum: 16-bit one's-complement-style sum of the file
    with the checksum field taken as zero, folded, plus the file length."""
    total = 0
    length = len(data)
    padded = data + (b"\0" if length % 2 else b"")
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    # Take the two words of the checksum field back out.
    total -= u16(padded, checksum_offset) + u16(padded, checksum_offset + 2)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + length) & 0xFFFFFFFF


class Pe:
    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise PeError("not an MZ image")
        pe = u32(data, 0x3C)
        if pe + 24 > len(data) or data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        self.file_header = pe + 4
        self.sections = u16(data, self.file_header + 2)
        opt_size = u16(data, self.file_header + 16)
        self.optional = self.file_header + 20
        magic = u16(data, self.optional)
        if magic == 0x10B:
            dirs = self.optional + 96
            count = u32(data, self.optional + 92)
        elif magic == 0x20B:
            dirs = self.optional + 112
            count = u32(data, self.optional + 108)
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        self.checksum_offset = self.optional + 64
        self.directories = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(min(count, 16))]
        self.section_table = self.optional + opt_size

    def offset_of(self, rva):
        for i in range(self.sections):
            s = self.section_table + 40 * i
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", self.data, s + 8)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                off = rawptr + (rva - vaddr)
                if off >= rawptr + rawsize:
                    return None  # in the section's zero-filled tail
                return off
        return None

    def directory(self, index):
        if index >= len(self.directories):
            return None, 0
        rva, size = self.directories[index]
        if rva == 0 or size == 0:
            return None, 0
        return self.offset_of(rva), size


def stamp(data, seconds, net_run_from_swap):
    pe = Pe(data)
    struct.pack_into("<I", data, pe.file_header + 4, seconds)
    if net_run_from_swap:
        characteristics = u16(data, pe.file_header + 18)
        struct.pack_into("<H", data, pe.file_header + 18, characteristics | IMAGE_FILE_NET_RUN_FROM_SWAP)
    off, _ = pe.directory(0)  # export directory: TimeDateStamp at +4
    if off is not None:
        struct.pack_into("<I", data, off + 4, seconds)
    off, _ = pe.directory(2)  # resource directory root: TimeDateStamp at +4
    if off is not None:
        struct.pack_into("<I", data, off + 4, seconds)
    off, size = pe.directory(6)  # debug directory: 28-byte entries
    if off is not None:
        for entry in range(size // 28):
            struct.pack_into("<I", data, off + 28 * entry + 4, seconds)
    struct.pack_into("<I", data, pe.checksum_offset, checksum(bytes(data), pe.checksum_offset))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time", type=int, required=True, help="the time stamp, seconds since 1970 (UTC)")
    parser.add_argument("--net-run-from-swap", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    if not 0 <= args.time <= 0xFFFFFFFF:
        print("pe-stamp: --time must fit 32 bits", file=sys.stderr)
        return 2
    for name in args.files:
        try:
            with open(name, "rb") as f:
                data = bytearray(f.read())
            stamp(data, args.time, args.net_run_from_swap)
        except (OSError, PeError, struct.error) as e:
            print("pe-stamp: %s: %s" % (name, e), file=sys.stderr)
            return 1
        with open(name, "r+b") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
