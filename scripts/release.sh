#!/usr/bin/env bash
# Builds the shipping 32-bit files (the win32 preset, Release) and writes the
# release folder dist/:
#   dist/share/     NORVACONNECT.exe and QV9REG.DLL, for the root of the NORVA share
#   dist/tools/     qvsettings.exe, qvalert.exe, qvcmdfile.exe (administrators' tools)
#   dist/sdk/       qv9reg.h, the import library QV9REG.lib and qv9reg.def
#   dist/symbols/   the debug information of each shipped file (<file>.debug)
#   dist/RELEASE.txt, dist/SHA256SUMS
# Every PE file is signed (Authenticode, SHA-256) as the last step.
#
#   scripts/release.sh [--build-dir DIR] [--out DIR] [--commit TEXT]
#
# The signing key comes from QV_SIGN_PKCS12 (a PKCS#12 file) and
# QV_SIGN_PASSWORD; without them a development certificate of this checkout
# (build/release-signing/, made on first use) signs, and the script says so.
# The certificate that signed is left in build/release-signing/signer.pem for
# scripts/check-release.sh.
#
# The same source gives the same dist/, byte for byte, wherever it is built:
# every time stamp and the signing time come from QV_SOURCE_TIME
# (cmake/shipping.cmake) and no build path goes into a file.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build_dir=$repo/build/win32
out=$repo/dist
commit=
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --commit) commit=$2; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "release.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case $build_dir in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
case $out in /*) ;; *) out=$PWD/$out ;; esac
cd "$repo"
"$here/setup.sh" >&2

version=$(sed -n 's/^set(QV_VERSION "\([0-9.]*\)")$/\1/p' cmake/shipping.cmake)
seconds=$(sed -n 's/^set(QV_SOURCE_TIME \([0-9]*\))$/\1/p' cmake/shipping.cmake)
[ -n "$version" ] && [ -n "$seconds" ] || { echo "release.sh: QV_VERSION or QV_SOURCE_TIME not found in cmake/shipping.cmake" >&2; exit 1; }

# The commit the files are built from.
if [ -z "$commit" ]; then
  if commit=$(git -C "$repo" rev-parse HEAD 2>/dev/null); then
    if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
      echo "release.sh: the tree has uncommitted changes; RELEASE.txt says so" >&2
      commit="$commit with uncommitted changes"
    fi
  else
    commit="unknown (not a git checkout; give --commit)"
  fi
fi

# The signing key.
signing=$repo/build/release-signing
mkdir -p "$signing"
if [ -n "${QV_SIGN_PKCS12:-}" ]; then
  [ -f "$QV_SIGN_PKCS12" ] || { echo "release.sh: QV_SIGN_PKCS12: no file $QV_SIGN_PKCS12" >&2; exit 1; }
  p12=$QV_SIGN_PKCS12
  password=${QV_SIGN_PASSWORD:-}
else
  p12=$signing/development.p12
  password=velmora-development
  if [ ! -f "$p12" ]; then
    openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 3650 \
      -subj "/O=Velmora/CN=Velmora DEVELOPMENT signing certificate - not for release" \
      -addext "basicConstraints=critical,CA:FALSE" \
      -addext "keyUsage=critical,digitalSignature" \
      -addext "extendedKeyUsage=codeSigning" \
      -keyout "$signing/development.key" -out "$signing/development.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$signing/development.key" -in "$signing/development.pem" \
      -out "$p12.tmp" -passout "pass:$password"
    mv "$p12.tmp" "$p12"
  fi
  echo "release.sh: QV_SIGN_PKCS12 is not set: signing with the development certificate $p12" >&2
fi
openssl pkcs12 -in "$p12" -nokeys -clcerts -passin "pass:$password" 2>/dev/null |
  openssl x509 -out "$signing/signer.pem" ||
  { echo "release.sh: cannot read the certificate of $p12 (wrong QV_SIGN_PASSWORD?)" >&2; exit 1; }
signer=$(openssl x509 -in "$signing/signer.pem" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
fingerprint=$(openssl x509 -in "$signing/signer.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')

# The build: the preset's own flags; only the shipped targets.
echo "== release: build ($build_dir)" >&2
cmake --preset win32 -B "$build_dir" >"$signing/configure.log" 2>&1 || { cat "$signing/configure.log" >&2; exit 1; }
shipped_programs=(NORVACONNECT.exe)
tools=(qvsettings.exe qvalert.exe qvcmdfile.exe)
bin=$build_dir/bin
# Linked anew: a file of bin/ may be a signed copy from dist/ (the 32-bit
# test stage runs against those), and only a freshly linked and finished
# file is signed.
for f in "${shipped_programs[@]}" QV9REG.DLL "${tools[@]}"; do rm -f "$bin/$f" "$bin/$f.debug"; done
cmake --build "$build_dir" -j2 --target NORVACONNECT QV9REG qvsettings qvalert qvcmdfile >&2

# The folders.
rm -rf "$out"
mkdir -p "$out/share" "$out/tools" "$out/sdk" "$out/symbols"
for f in "${shipped_programs[@]}" QV9REG.DLL; do cp "$bin/$f" "$out/share/"; done
for f in "${tools[@]}"; do cp "$bin/$f" "$out/tools/"; done
for f in "${shipped_programs[@]}" QV9REG.DLL "${tools[@]}"; do cp "$bin/$f.debug" "$out/symbols/"; done
cp locator/qv9reg.h locator/qv9reg.def "$out/sdk/"
cp "$bin/QV9REG.lib" "$out/sdk/"

# Signing is the last change to a PE file.
for f in "$out"/share/* "$out"/tools/*; do
  osslsigncode sign -pkcs12 "$p12" -readpass <(printf '%s' "$password") -h sha256 -time "$seconds" \
    -n "Velmora $(basename "$f")" -in "$f" -out "$f.signed" >/dev/null ||
    { echo "release.sh: signing $f failed" >&2; rm -f "$f.signed"; exit 1; }
  mv "$f.signed" "$f"
done

stamp=$(date -u -d "@$seconds" '+%Y-%m-%d %H:%M:%S UTC')
cat >"$out/RELEASE.txt" <<EOF
Velmora configuration connection $version
commit: $commit
source time: $stamp ($seconds): every file's time stamp and signing time
signed by: $signer
certificate SHA-256: $fingerprint

share/    NORVACONNECT.exe and QV9REG.DLL: copy both into the root of the
          NORVA share (\\\\SERVER\\NORVA\\) and run NORVACONNECT.exe from there on
          every machine.
tools/    qvsettings.exe, qvalert.exe, qvcmdfile.exe: administrators' tools;
          qvsettings and qvalert load QV9REG.DLL, so run them beside it.
sdk/      qv9reg.h, QV9REG.lib (import library) and qv9reg.def, for the
          suite's other programs.
symbols/  <file>.debug: the debug information of each shipped file, which
          its .gnu_debuglink section names; keep it to resolve crash
          addresses (addr2line -e symbols/QV9REG.DLL.debug 0x...).
SHA256SUMS  sha256sum -c SHA256SUMS checks every file above.
EOF
# Equal contents get equal times too, so that an archive of dist/ is
# reproducible as well.
find "$out" -type f -exec touch -d "@$seconds" {} +
(cd "$out" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's|^\./||' | xargs sha256sum >SHA256SUMS)
touch -d "@$seconds" "$out/SHA256SUMS"
echo "== release: $out ($version, $commit)" >&2
