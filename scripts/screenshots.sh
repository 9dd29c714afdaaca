#!/usr/bin/env bash
# Pictures of the real dialogs for the administrator's guide (docs/ADMIN.md):
# each scenario stages a share or a machine state, starts the shipping
# binaries under Wine, waits for the dialog the scenario must produce,
# captures that window while it is open and writes it as PNG to the image
# folder. A scenario whose dialog does not appear (or whose program ends
# with another exit code) fails the script; pixels are never compared.
#
#   scripts/screenshots.sh [--bin DIR] [--out DIR] [--junit FILE]
#     --bin DIR    the deliverables NORVACONNECT.exe and QV9REG.DLL (and
#                  the tools below when they are there); default
#                  build/win32/bin
#     --out DIR    where the pictures go; default docs/images
#     --junit FILE also write the outcome of each scenario as JUnit XML
#     --only NAME  run only the scenario NAME (for work on one picture)
#
# The tools qvsettings.exe, tracemonitor.exe and qv_connect_watch.exe (which
# starts the connect program and reads back each dialog's title, buttons and
# text, so a scenario knows it got the dialog it stages) are taken from
# --bin when present there, else from build/win32/bin.
# Runs in its own Wine prefix (build/screenshots-prefix, created on first
# use) so that the connections it makes never touch the tests' machine; the
# share \\SHOTSRV\NORVA is a folder under build/screenshots. Needs Xvfb,
# xdotool and ImageMagick (scripts/setup.sh); uses DISPLAY when it is set,
# else starts a private Xvfb. Prints its run time in seconds.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
start=$(date +%s)

bin="$repo/build/win32/bin"
out="$repo/docs/images"
junit=
only=
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$(cd "$2" && pwd) || exit 2; shift 2 ;;
    --out) mkdir -p "$2" && out=$(cd "$2" && pwd) || exit 2; shift 2 ;;
    --junit) junit=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: $0 [--bin DIR] [--out DIR] [--junit FILE] [--only NAME]" >&2; exit 2 ;;
  esac
done
for f in NORVACONNECT.exe QV9REG.DLL; do
  [ -f "$bin/$f" ] || { echo "screenshots: $bin/$f is missing (build the win32 preset first)" >&2; exit 1; }
done
tool() {
  if [ -f "$bin/$1" ]; then echo "$bin/$1"; elif [ -f "$repo/build/win32/bin/$1" ]; then echo "$repo/build/win32/bin/$1"; else
    echo "screenshots: $1 is neither in $bin nor in build/win32/bin" >&2; return 1; fi
}
qvsettings=$(tool qvsettings.exe) && monitor=$(tool tracemonitor.exe) && watch=$(tool qv_connect_watch.exe) || exit 1
for tool in xdotool import convert Xvfb; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

export QV_WINEPREFIX="$repo/build/screenshots-prefix"
export WINEPREFIX="$QV_WINEPREFIX"
# One run at a time: the scenarios share the prefix and the staged share.
mkdir -p "$repo/build"
exec 8>"$repo/build/screenshots.lock"
flock 8
"$here/wine-prefix.sh" || { echo "screenshots: cannot create the Wine prefix" >&2; exit 1; }
. "$here/display.sh"
start_private_display || exit 1
work="$repo/build/screenshots"
rm -rf "$work"
mkdir -p "$work" "$out"
run="$here/wine-run.sh"
share="$work/share/NORVA"
unc='\\SHOTSRV\NORVA'
mkdir -p "$WINEPREFIX/dosdevices/unc/shotsrv"
ln -sfn "$work/share/NORVA" "$WINEPREFIX/dosdevices/unc/shotsrv/norva"
win() { echo "Z:${1//\//\\}"; }

# M: is a network drive of this machine (for the questions below). Wine's
# mount manager reads the drive types when the prefix's server starts, so
# this is set before any scenario runs and the server is let go first.
timeout 60 /usr/lib/wine/wineserver -w
ln -sfn "$share" "$WINEPREFIX/dosdevices/m:"
"$run" reg add 'HKLM\Software\Wine\Drives' /v m: /d network /f >/dev/null 2>&1
timeout 60 /usr/lib/wine/wineserver -w

names=() outcomes=() seconds=()
failures=0

# stage_share EXPECTED_UNC: a prepared share (TARVEX with QTCFG.INI naming
# EXPECTED_UNC and a small TARVEX.CFG, NETBIN) with both deliverables in
# its root, as an administrator deploys them.
stage_share() {
  rm -rf "$work/share"
  mkdir -p "$share/TARVEX" "$share/NETBIN"
  printf '[QTCONFIG]\r\nExpectedUNCpath=%s\r\nConfigurationFile=TARVEX.CFG\r\n' "$1" >"$share/TARVEX/QTCFG.INI"
  printf '; site configuration\r\n$request_dir REQUEST\r\n' >"$share/TARVEX/TARVEX.CFG"
  cp "$bin/NORVACONNECT.exe" "$bin/QV9REG.DLL" "$share/"
}

# The start-menu folder the suite's installer creates; without it the
# connect program writes no shortcut (and says nothing).
for d in "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
         "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs; do
  mkdir -p "$d/Velmora"
done

# wait_window TITLE SECONDS: prints the X window id of the first window
# whose title is exactly TITLE, waiting at most SECONDS.
wait_window() {
  local title=$1 limit=$(( $2 * 10 )) id i
  for ((i = 0; i < limit; i++)); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# capture ID NAME [GEOMETRY]: the window's picture as docs/images/NAME.png
# (its own rectangle on the screen, or the part GEOMETRY of it; metadata
# left out, so the files stay small and do not change without a change of
# look). The screen is read rather than the window itself: ImageMagick's
# window grab now and then never returned on Wine's message box. Each
# attempt is limited; a window that went away is looked up by title again.
capture() {
  local id=$1 raw="$work/$2.raw.png" title geometry x y w h attempt
  title=$(xdotool getwindowname "$id" 2>/dev/null)
  for attempt in 1 2 3; do
    geometry=$(xwininfo -id "$id" 2>/dev/null |
      awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /^  Width/ {w=$2} /^  Height/ {h=$2}
           END {if (w > 0 && h > 0) print x, y, w, h}')
    if [ -n "$geometry" ]; then
      read -r x y w h <<<"$geometry"
      timeout 15 import -window root -crop "${w}x${h}+${x}+${y}" +repage "$raw" 2>/dev/null && break
    fi
    sleep 0.5
    [ -n "$title" ] && id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1)
  done
  [ -s "$raw" ] || return 1
  convert "$raw" ${3:+-crop "$3" +repage} -strip -define png:exclude-chunks=date,time "$out/$2.png" || return 1
  [ -s "$out/$2.png" ]
}

# scenario NAME FUNCTION: runs one scenario and records its outcome.
scenario() {
  local name=$1 t0 t1 why
  [ -z "$only" ] || [ "$only" = "$name" ] || return 0
  t0=$(date +%s%N)
  why=$("$2" 2>&1)
  local rc=$?
  t1=$(date +%s%N)
  names+=("$name")
  seconds+=("$(( (t1 - t0) / 1000000000 )).$(printf '%03d' $(( (t1 - t0) / 1000000 % 1000 )))")
  if [ $rc -eq 0 ]; then
    outcomes+=("")
    printf '  %-34s ok (%s/%s.png)\n' "$name" "${out#"$repo"/}" "$name"
  else
    why=${why:-failed}
    why=${why//$'\n'/; }
    outcomes+=("$why")
    failures=$((failures + 1))
    printf '  %-34s FAILED: %s\n' "$name" "$why"
  fi
}

# start_program COMMAND...: starts a Windows program in the background.
started_pid=
start_program() { "$run" "$@" >"$work/program.out" 2>&1 & started_pid=$!; }

# finish_program SECONDS EXPECTED_EXIT: waits for the started program.
finish_program() {
  local limit=$(( $1 * 10 )) i rc
  for ((i = 0; i < limit; i++)); do
    kill -0 "$started_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$started_pid" 2>/dev/null; then
    # Whatever still runs in this script's own prefix goes with it, so that
    # the next scenario starts on a clear screen.
    /usr/lib/wine/wineserver -k 2>/dev/null
    kill "$started_pid" 2>/dev/null
    wait "$started_pid" 2>/dev/null
    echo "the program did not end within $1 s"
    return 1
  fi
  wait "$started_pid"
  rc=$?
  [ "$rc" -eq "$2" ] || { echo "exit code $rc, expected $2"; return 1; }
}

connect_title='  NORVACONNECT'

# connect ARGS...: starts the connect program through the watcher.
connect() { start_program "$watch" "$@"; }

# expect_dialog TEXT: the watcher saw a dialog line containing TEXT (its
# title and buttons, or a line of its message).
expect_dialog() {
  grep -qF -- "$1" "$work/program.out" || { echo "expected a dialog with: $1; the watcher saw:"; cat "$work/program.out"; return 1; }
}

# 1. The success report: a prepared share, started as
#    \\SHOTSRV\NORVA\NORVACONNECT.exe /q. Its green bar runs for 3 seconds.
shot_success() {
  stage_share "$unc"
  connect "$unc\\NORVACONNECT.exe" /q
  local id
  id=$(wait_window "$connect_title: Information" 30) || { echo "no success dialog"; finish_program 1 0; return 1; }
  sleep 0.8
  capture "$id" connect-success || { echo "capture failed"; return 1; }
  finish_program 30 0 && expect_dialog 'Connected successfully to \\SHOTSRV\NORVA\'
}

# 2. A failure with its details: the share's QTCFG.INI still names the
#    server the share was moved from, so the report shows both paths.
#    With /q the report closes itself after 2 seconds (red bar).
shot_failure() {
  stage_share '\\OLDSRV\NORVA'
  connect "$unc\\NORVACONNECT.exe" /q
  local id
  id=$(wait_window "$connect_title: Error" 30) || { echo "no failure dialog"; finish_program 1 1; return 1; }
  sleep 0.6
  capture "$id" connect-failure-moved-share || { echo "capture failed"; return 1; }
  finish_program 30 1 && expect_dialog '"ExpectedUNCpath" = \\OLDSRV\NORVA\'
}

# 3. The questions. The program is started from a drive letter of a network
#    drive (M:, Wine's "network" drive type) whose root holds TARVEX and
#    NETBIN, so it asks whether to connect to that folder. Three ways the
#    question comes up: /q (answered Yes by itself after 2 seconds, green
#    bar under Yes), /q /n (answered No after 2 seconds, red bar under No),
#    and without switches (no bar: it waits for an answer; No is clicked).
question() {
  local name=$1 exit_code=$2 id
  shift 2
  stage_share "$unc"
  connect 'M:\NORVACONNECT.exe' "$@"
  id=$(wait_window "$connect_title: Error" 30) || { echo "no question dialog"; finish_program 1 "$exit_code"; return 1; }
  sleep 0.6
  xdotool getwindowname "$id" >/dev/null
  capture "$id" "$name" || { echo "capture failed"; return 1; }
  if [ $# -eq 0 ]; then
    # No countdown: the question waits for an answer; No is clicked, as a
    # user would (the rightmost button, 10 units from the right edge, in the
    # middle of the 43-unit button bar). Destroying the window from outside
    # instead leaves Wine unable to show the next program's message box.
    local w h
    read -r w h < <(xwininfo -id "$id" | awk '/^  Width/ {w=$2} /^  Height/ {h=$2} END {print w, h}')
    xdotool mousemove --window "$id" $((w - 42)) $((h - 26)) click 1 2>/dev/null
  fi
  finish_program 30 "$exit_code" && expect_dialog '[Yes No]' && expect_dialog 'Do you wish to connect to this Norva Application Data'
}
shot_question_quiet() { question connect-question-quiet 1 /q; }
shot_question_quiet_no() { question connect-question-quiet-no 1 /q /n; }
shot_question_waiting() { question connect-question 1; }

# 4. The library's self-closing error box: a suite program (qvsettings
#    --dialog, which loads the configuration as every suite program does)
#    on a machine whose connection record names a share whose QTCFG.INI
#    expects another path (-948). The box closes itself after 20 seconds
#    and ends the program with exit code 1; here OK is clicked at once.
shot_library_error() {
  stage_share '\\OLDSRV\NORVA'
  mkdir -p "$work/machine"
  printf '[NorvaAppdataShare]\r\nUNCname=%s\\\r\n' "$unc" >"$work/machine/NORVACONNECT.INI"
  cp "$qvsettings" "$bin/QV9REG.DLL" "$work/machine/"
  NorvaConnectIniPath=$(win "$work/machine/NORVACONNECT.INI") start_program "$work/machine/qvsettings.exe" --dialog
  local id
  id=$(wait_window "Velmora Configuration Error" 30) || {
    echo "no error box"
    finish_program 1 1
    head -c 600 "$work/program.out"
    return 1
  }
  sleep 0.8
  capture "$id" library-error-box || { echo "capture failed"; return 1; }
  # OK is clicked, as a user would (the box's one button, centred at its
  # foot); the program then ends.
  local w h
  read -r w h < <(xwininfo -id "$id" | awk '/^  Width/ {w=$2} /^  Height/ {h=$2} END {print w, h}')
  xdotool mousemove --window "$id" $((w / 2)) $((h - 24)) click 1 2>/dev/null
  finish_program 30 1
}

# 5. The trace monitor receiving a connect run's step trace: the trace flag
#    word NORVACONNECT = 4 (in the registry view of the 32-bit programs),
#    the monitor open, a successful connect run, the monitor pictured.
shot_trace_monitor() {
  stage_share "$unc"
  local key='HKLM\Software\WOW6432Node\Norva\QTTRACE' log="$work/monitor.txt" monitor_pid id
  "$run" reg add "$key" /v NORVACONNECT /t REG_DWORD /d 4 /f >/dev/null 2>&1
  "$run" "$monitor" "/log:$(win "$log")" >/dev/null 2>&1 &
  monitor_pid=$!
  for _ in $(seq 300); do [ -e "$log" ] && break; sleep 0.1; done
  connect "$unc\\NORVACONNECT.exe" /q
  finish_program 60 0 || { "$run" "$monitor" /close >/dev/null 2>&1; return 1; }
  "$run" reg delete "$key" /v NORVACONNECT /f >/dev/null 2>&1
  grep -q 'NORVACONNECT Application path' "$log" || { echo "the monitor received no step trace"; "$run" "$monitor" /close >/dev/null 2>&1; return 1; }
  id=$(xdotool search --onlyvisible --classname '^tracemonitor.exe$' 2>/dev/null | head -1)
  [ -n "$id" ] || id=$(wait_window '.*[Tt]race.*' 10) || { echo "no monitor window"; return 1; }
  sleep 0.3
  # The monitor's window is large; its title, menu and first lines suffice.
  capture "$id" trace-monitor 900x110+0+0 || { echo "capture failed"; return 1; }
  "$run" "$monitor" /close >/dev/null 2>&1
  wait "$monitor_pid" 2>/dev/null
  return 0
}

echo "== pictures of the dialogs (binaries: $bin)"
scenario connect-success shot_success
scenario connect-failure-moved-share shot_failure
scenario connect-question-quiet shot_question_quiet
scenario connect-question-quiet-no shot_question_quiet_no
scenario connect-question shot_question_waiting
scenario library-error-box shot_library_error
scenario trace-monitor shot_trace_monitor

timeout 30 /usr/lib/wine/wineserver -w 2>/dev/null || /usr/lib/wine/wineserver -k 2>/dev/null
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
total=$(( $(date +%s) - start ))

if [ -n "$junit" ]; then
  mkdir -p "$(dirname "$junit")"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"screenshots\" tests=\"${#names[@]}\" failures=\"$failures\" time=\"$total\">"
    for i in "${!names[@]}"; do
      printf '  <testcase name="%s" classname="screenshots" status="run" time="%s">' "${names[$i]}" "${seconds[$i]}"
      if [ -n "${outcomes[$i]}" ]; then
        printf '<failure message="%s"/>' "$(printf '%s' "${outcomes[$i]}" | tr '\n"<>&' " '()+")"
      fi
      echo '</testcase>'
    done
    echo '</testsuite>'
  } >"$junit"
fi
echo "== screenshots: ${#names[@]} scenarios, $failures failed, $total s"
[ "$failures" -eq 0 ]
