#!/usr/bin/env bash
# The finishing step of a shipped Windows file, run by the build right after
# the link (cmake/shipping.cmake):
#   pe-finish.sh OBJCOPY PYTHON3 FILE SECONDS [--net-run-from-swap]
# 1. FILE's debug information goes to FILE.debug beside it, stamped, so
#    that the pair is the same on every build of the same source;
# 2. FILE is stripped (no DWARF sections, no symbol table) and gets a
#    .gnu_debuglink section naming FILE.debug with its CRC, which debuggers
#    and addr2line follow to resolve a crash address;
# 3. scripts/pe-stamp.py sets every time stamp of FILE to SECONDS, the flag
#    IMAGE_FILE_NET_RUN_FROM_SWAP where asked, and the PE checksum.
# Each step writes a new file and renames it, so an interrupted build leaves
# the linked file or the finished one, never a half-written one; the build
# runs the step again after every link.
set -euo pipefail
objcopy=$1 python=$2 file=$3 seconds=$4
shift 4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
debug="$file.debug"
tmp="$file.finishing"
trap 'rm -f "$tmp" "$debug.tmp"' EXIT

# objcopy writes its own PE time stamp into the files it makes unless
# SOURCE_DATE_EPOCH names one.
export SOURCE_DATE_EPOCH=$seconds
"$objcopy" --only-keep-debug "$file" "$debug.tmp"
"$python" "$here/pe-stamp.py" --time "$seconds" "$debug.tmp"
mv -f "$debug.tmp" "$debug"
# The debug link is made from the folder of the debug file, so that it
# records the bare name.
(cd "$(dirname "$debug")" && "$objcopy" --strip-all --add-gnu-debuglink="$(basename "$debug")" "$file" "$tmp")
"$python" "$here/pe-stamp.py" --time "$seconds" "$@" "$tmp"
mv -f "$tmp" "$file"
