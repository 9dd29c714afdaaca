#!/usr/bin/env bash
# The checks of a release folder (the CTest test release_checks):
#   check-release.sh [--no-rebuild] DIST
# 1. every PE file against the rules for shipped files (check-release.py,
#    Debian's python3-pefile);
# 2. every signature verified by osslsigncode against the certificate that
#    signed it (QV_SIGN_CERT, else build/release-signing/signer.pem, which
#    scripts/release.sh leaves there), with SHA-256 as its digest;
# 3. sha256sum -c SHA256SUMS, and SHA256SUMS listing every file;
# 4. reproducibility: the tracked source copied to another path and built
#    again there, in another build folder, with the same key: the second
#    dist/ must equal DIST byte for byte (skipped with --no-rebuild).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
rebuild=1
if [ "${1:-}" = --no-rebuild ]; then rebuild=0; shift; fi
[ $# -eq 1 ] || { echo "usage: check-release.sh [--no-rebuild] DIST" >&2; exit 2; }
dist=$(cd "$1" 2>/dev/null && pwd) || { echo "FAIL no release folder $1 (run scripts/release.sh)"; exit 1; }
status=0
fail() { echo "FAIL $*"; status=1; }

echo "== the rules for shipped PE files"
/usr/bin/python3 "$here/check-release.py" "$dist" || status=1

# The checker must see a broken file: a copy of QV9REG.DLL with the flag
# cleared, its code section made writable and its checksum left stale.
echo "== the checker against a broken file"
broken=$(mktemp -d)
trap 'rm -rf "$broken"' EXIT
mkdir -p "$broken/share" "$broken/symbols"
cp "$dist/share/QV9REG.DLL" "$broken/share/" && cp "$dist/symbols/QV9REG.DLL.debug" "$broken/symbols/" &&
/usr/bin/python3 - "$broken/share/QV9REG.DLL" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
fh = struct.unpack_from("<I", data, 0x3C)[0] + 4
struct.pack_into("<H", data, fh + 18, struct.unpack_from("<H", data, fh + 18)[0] & ~0x0800)
sections = fh + 20 + struct.unpack_from("<H", data, fh + 16)[0]
struct.pack_into("<I", data, sections + 36, struct.unpack_from("<I", data, sections + 36)[0] | 0x80000000)
open(sys.argv[1], "wb").write(data)
PY
log=$(/usr/bin/python3 "$here/check-release.py" "$broken" 2>&1)
for want in "not NET_RUN_FROM_SWAP" "is writable and executable" "PE checksum"; do
  grep -q "$want" <<<"$log" || { fail "the checker missed '$want' in a broken file:"; echo "$log"; }
done
[ $status -eq 0 ] && echo "ok   a broken copy of QV9REG.DLL fails"

echo "== signatures"
cert=${QV_SIGN_CERT:-$repo/build/release-signing/signer.pem}
if [ ! -f "$cert" ]; then
  fail "no signing certificate $cert to verify against"
else
  while IFS= read -r -d '' f; do
    rel=${f#"$dist"/}
    # Verified now, as Windows verifies a signature that has no time-stamp
    # countersignature: the file's digest, the signer, and the certificate's
    # validity today (the signing time recorded is the source time).
    log=$(osslsigncode verify -in "$f" -CAfile "$cert" 2>&1)
    rc=$?
    if [ $rc -ne 0 ] || ! grep -q '^Signature verification: ok' <<<"$log"; then
      fail "$rel: signature not verified against $cert"
      sed 's/^/     /' <<<"$log" | tail -15
    elif ! grep -qi 'digest algorithm: SHA256' <<<"$log"; then
      fail "$rel: not signed with SHA-256"
    else
      echo "ok   $rel: signed, verified, SHA-256"
    fi
  done < <(find "$dist" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
fi

echo "== SHA256SUMS"
if [ ! -f "$dist/SHA256SUMS" ]; then
  fail "no SHA256SUMS"
else
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
  listed=$(sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS" | LC_ALL=C sort)
  present=$(cd "$dist" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
  [ "$listed" = "$present" ] || { fail "SHA256SUMS does not list exactly the files of dist/"; diff <(echo "$listed") <(echo "$present"); }
  [ $status -eq 0 ] && echo "ok   $(wc -l <"$dist/SHA256SUMS") files"
fi
for need in share/NORVACONNECT.exe share/QV9REG.DLL tools/qvsettings.exe tools/qvalert.exe tools/qvcmdfile.exe \
            sdk/qv9reg.h sdk/QV9REG.lib RELEASE.txt; do
  [ -f "$dist/$need" ] || fail "missing $need"
done

if [ $rebuild -eq 1 ]; then
  echo "== reproducibility: the same source built again at another path"
  second=$repo/build/release-repro
  rm -rf "$second"
  mkdir -p "$second/source"
  # The tracked files as they are in the work tree, at a path of their own.
  (cd "$repo" && git ls-files -z | tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
    tar -xf - -C "$second/source"
  commit=$(sed -n 's/^commit: //p' "$dist/RELEASE.txt")
  # The same key as the first build (release.sh's development one by default).
  if [ -n "${QV_SIGN_PKCS12:-}" ]; then
    p12=$QV_SIGN_PKCS12 password=${QV_SIGN_PASSWORD:-}
  else
    p12=$repo/build/release-signing/development.p12 password=velmora-development
  fi
  start=$(date +%s)
  if QV_SIGN_PKCS12=$p12 QV_SIGN_PASSWORD=$password \
     "$second/source/scripts/release.sh" --build-dir "$second/build" --out "$second/dist" --commit "$commit" \
     >"$second/release.log" 2>&1; then
    if diff -r "$dist" "$second/dist" >"$second/diff.txt"; then
      echo "ok   byte-identical dist/ from $second/source ($(( $(date +%s) - start )) s)"
    else
      fail "the second build's dist/ differs:"
      head -20 "$second/diff.txt"
      (cd "$dist" && sha256sum -c "$second/dist/SHA256SUMS" 2>/dev/null | grep -v ': OK$')
    fi
  else
    fail "the second build failed"
    tail -30 "$second/release.log"
  fi
fi

[ $status -eq 0 ] && echo "release checks passed: $dist"
exit $status
