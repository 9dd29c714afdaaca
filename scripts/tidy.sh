#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over the product's sources, in two
# passes with the same checks:
#   - the native build's compile_commands.json: every source of the support
#     library, the deliverables' logic and the tools that the native build
#     compiles;
#   - the shipping i686 build's (build/win32): the sources only Windows
#     builds compile (the real platform platform/win32/, QV9REG's exports,
#     the programs' entry points, the Windows-only tools), analysed as clang
#     with the mingw-w64 i686 target, its headers and GCC's libstdc++ for
#     that target, as the shipping compiler sees them.
# Neither pass takes the tests, the benchmarks, the demo or the in-memory
# machine.
#
#   scripts/tidy.sh [--junit FILE] [source ...]
#
# Prints each finding; exit status 1 when there is any. With --junit, writes
# one test case per source file for the test summary.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
cd "$repo"
junit=
if [ "${1:-}" = "--junit" ]; then junit=$2; shift 2; fi

db=build/native
if [ ! -f "$db/compile_commands.json" ]; then
  cmake --preset native -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || exit 1
fi
# The generated headers (string tables) must exist.
cmake --build "$db" -j2 --target qv_support >/dev/null || exit 1

# The Windows pass: the i686 build's compile commands (the win32 preset
# exports them) and the generated sources it compiles.
wdb=build/win32
if [ ! -f "$wdb/compile_commands.json" ]; then
  cmake --preset win32 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || exit 1
fi
cmake --build "$wdb" -j2 --target qv_string_resources >/dev/null || exit 1
mingw_gcc=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix 2>/dev/null | sort -V | tail -1)
if [ -z "$mingw_gcc" ] || [ ! -d "$mingw_gcc/include/c++" ]; then
  echo "clang-tidy: GCC's i686-w64-mingw32 C++ headers are not installed (g++-mingw-w64-i686-posix)"
  exit 1
fi
# GCC-only warning switches of the compile commands (-Wno-restrict) are
# not clang's to judge; one check is off for this pass (.clang-tidy says why).
windows_args=(--extra-arg-before=--target=i686-w64-mingw32 --extra-arg=-Wno-unknown-warning-option
  --checks=-bugprone-forward-declaration-namespace
  "--extra-arg=-isystem$mingw_gcc/include/c++"
  "--extra-arg=-isystem$mingw_gcc/include/c++/i686-w64-mingw32"
  "--extra-arg=-isystem$mingw_gcc/include/c++/backward")

# "native FILE" or "windows FILE": which pass analyses a source. A source
# both builds compile is analysed once, natively.
if [ $# -eq 0 ]; then
  mapfile -t entries < <(python3 - "$db/compile_commands.json" "$wdb/compile_commands.json" "$repo" <<'PY'
import json, os, sys
root = sys.argv[3]
def product(db):
    out = []
    for e in json.load(open(db)):
        rel = os.path.relpath(e["file"], root)
        if rel.startswith(("tests/", "bench/", "demo/", "fuzz/", "build/", "platform/memory/", "..")):
            continue
        if not rel.endswith((".cpp", ".c")) or rel in out:
            continue
        out.append(rel)
    return out
native = product(sys.argv[1])
for rel in native:
    print("native " + rel)
for rel in product(sys.argv[2]):
    if rel not in native:
        print("windows " + rel)
PY
)
else
  entries=()
  for f in "$@"; do
    case $f in
      platform/win32/*) entries+=("windows $f") ;;
      *) if grep -q "\"file\": \"[^\"]*/$f\"" "$db/compile_commands.json"; then entries+=("native $f"); else entries+=("windows $f"); fi ;;
    esac
  done
fi
sources=()
for e in "${entries[@]}"; do sources+=("${e#* }"); done

out=build/tidy
rm -rf "$out"
mkdir -p "$out"
tidy_one() {
  local pass=${1%% *} f=${1#* } base
  base=$out/$(echo "$f" | tr / _)
  if [ "$pass" = windows ]; then
    clang-tidy --quiet -p "$wdb" "${windows_args[@]}" "$f" >"$base.log" 2>&1
  else
    clang-tidy --quiet -p "$db" "$f" >"$base.log" 2>&1
  fi
  echo $? >"$base.rc"
}
export -f tidy_one
export db wdb out
export windows_args_joined="${windows_args[*]}"
printf '%s\n' "${entries[@]}" | xargs -P 2 -I{} bash -c 'windows_args=($windows_args_joined); tidy_one "$1"' _ {}

failed=0
cases=
for f in "${sources[@]}"; do
  base=$out/$(echo "$f" | tr / _)
  rc=$(cat "$base.rc")
  if [ "$rc" != 0 ] || grep -qE 'warning:|error:' "$base.log"; then
    failed=$((failed + 1))
    grep -E 'warning:|error:' "$base.log" | sed 's/^/  /'
    msg=$(grep -E 'warning:|error:' "$base.log" | head -20 | sed 's/&/\&amp;/g;s/</\&lt;/g;s/>/\&gt;/g;s/"/\&quot;/g')
    cases+="<testcase name=\"$f\" status=\"run\"><failure message=\"clang-tidy findings\">$msg</failure></testcase>"
  else
    cases+="<testcase name=\"$f\" status=\"run\"/>"
  fi
done
windows=0
for e in "${entries[@]}"; do [ "${e%% *}" = windows ] && windows=$((windows + 1)); done
echo "clang-tidy: ${#sources[@]} sources ($windows of them Windows-only, i686-w64-mingw32), $failed with findings"
if [ -n "$junit" ]; then
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="clang-tidy" tests="%d" failures="%d">%s</testsuite>\n' \
    "${#sources[@]}" "$failed" "$cases" >"$junit"
fi
[ "$failed" -eq 0 ]
