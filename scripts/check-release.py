#!/usr/bin/env python3
"""Checks every PE file of a release folder against the rules for shipped files.

    check-release.py DIST

Run with Debian's /usr/bin/python3 (python3-pefile). For each .exe and .dll
under DIST it fails, with one line per broken rule, on:
- a machine other than i386;
- no ASLR (DYNAMIC_BASE) or ASLR without base relocations, no DEP (NX_COMPAT);
- a program (.exe) not TERMINAL_SERVER_AWARE;
- a file of DIST/share without IMAGE_FILE_NET_RUN_FROM_SWAP;
- a section that is both writable and executable;
- a file not stripped (DWARF sections or a COFF symbol table), or without a
  .gnu_debuglink naming DIST/symbols/<file>.debug with that file's CRC;
- product code built without -fstack-protector-strong (every C++
  compilation unit of the debug file records the options it was compiled
  with) or no stack protector linked in;
- an incomplete version resource (CompanyName, FileDescription, FileVersion,
  ProductName, ProductVersion, OriginalFilename equal to the file name,
  LegalCopyright; versions QV_VERSION of cmake/shipping.cmake, also in the
  fixed part);
- a PE checksum that is not the file's;
- no Authenticode signature, or a time stamp other than QV_SOURCE_TIME.
The signature itself is verified by osslsigncode (scripts/check-release.sh).
"""
import os
import re
import struct
import sys
import zlib

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
SHIPPING = os.path.join(os.path.dirname(HERE), "cmake", "shipping.cmake")

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_FILE_NET_RUN_FROM_SWAP = 0x0800
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
TERMINAL_SERVER_AWARE = 0x8000
MEM_EXECUTE = 0x20000000
MEM_WRITE = 0x80000000


def shipping_value(name):
    with open(SHIPPING, encoding="utf-8") as f:
        m = re.search(r'^set\(%s "?([^")]*)"?\)$' % name, f.read(), re.M)
    if not m:
        raise SystemExit("check-release: %s not found in %s" % (name, SHIPPING))
    return m.group(1)


def section_name(s):
    return s.Name.rstrip(b"\0").decode("latin-1")


def long_section_names(pe, data):
    """Section names, with the /NNN long names resolved through the string
    table (which a stripped file no longer has: then they stay /NNN)."""
    names = []
    symtab = pe.FILE_HEADER.PointerToSymbolTable
    strtab = symtab + 18 * pe.FILE_HEADER.NumberOfSymbols if symtab else 0
    for s in pe.sections:
        n = section_name(s)
        if n.startswith("/") and strtab and n[1:].isdigit():
            off = strtab + int(n[1:])
            end = data.find(b"\0", off)
            n = data[off:end].decode("latin-1")
        names.append(n)
    return names


def version_strings(pe):
    values = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            if getattr(entry, "Key", b"") == b"StringFileInfo":
                for table in entry.StringTable:
                    for k, v in table.entries.items():
                        values[k.decode("utf-8", "replace")] = v.decode("utf-8", "replace")
    return values


def debuglink(pe, data):
    for s in pe.sections:
        if section_name(s) == ".gnu_debuglink" or section_name(s).startswith("/"):
            raw = data[s.PointerToRawData:s.PointerToRawData + s.SizeOfRawData]
            end = raw.find(b"\0")
            if end <= 0:
                continue
            name = raw[:end].decode("latin-1")
            if not name.endswith(".debug"):
                continue
            crc_at = (end + 4) & ~3
            return name, struct.unpack_from("<I", raw, crc_at)[0]
    return None, None


def producers(debug_data):
    """The producer strings of the debug file's compilation units (GCC
    records the compiler's options there)."""
    return set(m.group(0).decode("latin-1")
               for m in re.finditer(rb"GNU (?:C|C\+\+)[0-9]* [0-9][^\0]*", debug_data))


def check_file(path, rel, dist, version, seconds):
    errors = []
    name = os.path.basename(path)
    with open(path, "rb") as f:
        data = f.read()
    try:
        pe = pefile.PE(data=data)
    except pefile.PEFormatError as e:
        return ["not a PE file: %s" % e]
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    is_exe = not pe.is_dll()

    if fh.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
        errors.append("machine 0x%x, not i386" % fh.Machine)
    if not oh.DllCharacteristics & DYNAMIC_BASE:
        errors.append("not DYNAMIC_BASE (no ASLR)")
    reloc = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if fh.Characteristics & IMAGE_FILE_RELOCS_STRIPPED or reloc.Size == 0:
        errors.append("no base relocations: ASLR cannot move it")
    if not oh.DllCharacteristics & NX_COMPAT:
        errors.append("not NX_COMPAT (no DEP)")
    if is_exe and not oh.DllCharacteristics & TERMINAL_SERVER_AWARE:
        errors.append("program not TERMINAL_SERVER_AWARE")
    in_share = rel.split("/")[0] == "share"
    if in_share and not fh.Characteristics & IMAGE_FILE_NET_RUN_FROM_SWAP:
        errors.append("started from the share but not NET_RUN_FROM_SWAP")
    for s in pe.sections:
        if s.Characteristics & MEM_WRITE and s.Characteristics & MEM_EXECUTE:
            errors.append("section %s is writable and executable" % section_name(s))
    if fh.TimeDateStamp != seconds:
        errors.append("time stamp %d, not the source time %d" % (fh.TimeDateStamp, seconds))

    # Stripped, with the debug information apart.
    # (A stripped file keeps only the string table of its long section names.)
    if fh.NumberOfSymbols:
        errors.append("has a COFF symbol table (%d symbols): not stripped" % fh.NumberOfSymbols)
    names = long_section_names(pe, data)
    dwarf = [n for n in names if n.startswith(".debug") or n.startswith(".zdebug")]
    if dwarf:
        errors.append("has debug sections %s: not stripped" % ", ".join(dwarf))
    link, crc = debuglink(pe, data)
    debug_path = os.path.join(dist, "symbols", name + ".debug")
    debug_data = b""
    if link != name + ".debug":
        errors.append("debug link names %r, not %s.debug" % (link, name))
    if not os.path.isfile(debug_path):
        errors.append("no symbols/%s.debug" % name)
    else:
        with open(debug_path, "rb") as f:
            debug_data = f.read()
        if crc is not None and zlib.crc32(debug_data) & 0xFFFFFFFF != crc:
            errors.append("symbols/%s.debug does not match the debug link's CRC" % name)

    # Stack protector: linked in, and every compilation unit of ours built with it.
    if debug_data:
        if b"__stack_chk_fail" not in debug_data:
            errors.append("no stack protector linked in (__stack_chk_fail absent)")
        # The product is C++; the C units are the C runtime's start-up code.
        ours = [p for p in producers(debug_data) if p.startswith("GNU C++")]
        if not ours:
            errors.append("no C++ compilation unit in symbols/%s.debug: no debug information of ours" % name)
        for p in ours:
            if "-fstack-protector-strong" not in p:
                errors.append("compiled without -fstack-protector-strong: %s" % p[:120])
                break

    # Version resource.
    strings = version_strings(pe)
    want = {"FileVersion": version, "ProductVersion": version, "OriginalFilename": name}
    for key in ("CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion",
                "OriginalFilename", "LegalCopyright"):
        value = strings.get(key, "")
        if not value.strip():
            errors.append("version resource has no %s" % key)
        elif key in want and value != want[key]:
            errors.append("version resource %s is %r, not %r" % (key, value, want[key]))
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    parts = [int(x) for x in version.split(".")]
    ms, ls = (parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]
    if not fixed:
        errors.append("version resource has no fixed part")
    else:
        fixed = fixed[0]
        if (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS) != (ms, ls, ms, ls):
            errors.append("version resource's fixed versions are not %s" % version)

    # Checksum and signature.
    if oh.CheckSum != pe.generate_checksum():
        errors.append("PE checksum 0x%x, the file's is 0x%x" % (oh.CheckSum, pe.generate_checksum()))
    security = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.VirtualAddress == 0 or security.Size == 0:
        errors.append("not signed (no Authenticode signature)")
    return errors


def main(argv):
    if len(argv) != 1 or not os.path.isdir(argv[0]):
        print(__doc__.splitlines()[2].strip(), file=sys.stderr)
        return 2
    dist = argv[0]
    version = shipping_value("QV_VERSION")
    seconds = int(shipping_value("QV_SOURCE_TIME"))
    files = []
    for root, _, names in os.walk(dist):
        for n in names:
            if n.lower().endswith((".exe", ".dll")):
                files.append(os.path.relpath(os.path.join(root, n), dist).replace(os.sep, "/"))
    files.sort()
    if not files:
        print("FAIL %s: no .exe or .dll" % dist)
        return 1
    failed = 0
    for rel in files:
        errors = check_file(os.path.join(dist, rel), rel, dist, version, seconds)
        for e in errors:
            print("FAIL %s: %s" % (rel, e))
        if errors:
            failed += 1
        else:
            print("ok   %s" % rel)
    print("%d files checked, %d failed" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
