#!/usr/bin/env bash
# Makes the README's pictures (docs/screens/*.png) from the door's own output: the
# release build runs over a pipe in a fresh directory with the demo questions and a
# DOOR.SYS for a remote ANSI caller, keys are typed as a caller would, the bytes it
# sends are cut into screens at its form feeds, and ansilove draws each screen as
# code page 437 ANSI. Installs ansilove (Debian) when it is missing.
#
#   tools/screenshots.sh [output directory]      # default: docs/screens
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/docs/screens}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if ! command -v ansilove >/dev/null 2>&1; then
  echo "Installing: ansilove"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq </dev/null
  $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends ansilove </dev/null
fi

make -C "$top" --no-print-directory >/dev/null
bin="$top/build/release/bin"

work="$(mktemp -d)"
door_pid=""
cleanup() {
  exec 3>&-
  [ -n "$door_pid" ] && kill "$door_pid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"; [ -z "${KEEP:-}" ] || echo "kept $work"
}
trap cleanup EXIT

cp "$top/tools/demo/BALLOTRA.CFG" "$work/"
(cd "$work" && "$bin/make-demo-questions" >/dev/null)

# A 52-line DOOR.SYS: a remote caller on COM1 at 38400 with ANSI (GR), 45 minutes.
door_sys() {  # name level
  local line
  for line in "COM1:" 38400 8 1 38400 Y N N N "$1" "Springfield, USA" 555-555-0100 555-555-0100 "" "$2" \
    12 03/13/24 2700 45 GR 24 N 1 1 12/31/99 7 Z 0 3 0 1024 01/01/80 'C:\BBS\DATA\' 'C:\BBS\GEN\' \
    "Demo Sysop" "" 00:00 Y N Y 7 0 03/13/24 19:30 20:15 99 0 0 120 "" 0 4; do
    printf '%s\r\n' "$line"
  done >"$work/DOOR.SYS"
}

bytes="$work/caller.bin"
# start: runs the door with its standard input on a FIFO the script writes keys to.
start() {
  : >"$bytes"
  rm -f "$work/keys"
  mkfifo "$work/keys"
  (cd "$work" && exec env -u TASK "$bin/ballotra" -N1 -NAD <keys >"$bytes") &
  door_pid=$!
  exec 3>"$work/keys"
  seen=0
}
# key BYTES: types them and remembers where the door's answer begins.
key() {
  seen=$(stat -c %s "$bytes")
  printf '%b' "$1" >&3
}
# waitfor TEXT: until the door has sent TEXT since the last key (10 s at most).
waitfor() {
  local tries=100
  until tail -c +"$((seen + 1))" "$bytes" | grep -qaF -- "$1"; do
    ((tries-- > 0)) || { echo "screenshots: the door never sent \"$1\"" >&2; exit 1; }
    sleep 0.1
  done
  sleep 0.2  # the rest of the screen after TEXT
}
# shot NAME: the screen as it stands now, from the last form feed on, as NAME.png.
shot() {
  head -c "$(stat -c %s "$bytes")" "$bytes" |
    perl -0777 -ne 's/\A.*\f//s; s/\A\e\[2J\e\[H//; print' >"$work/$1.ans"
  ansilove -q -o "$out/$1.png" "$work/$1.ans" >/dev/null
  echo "$out/$1.png"
}
finish() {
  exec 3>&-
  wait "$door_pid" || true
  door_pid=""
}

# A caller: the main menu, a question, its results.
door_sys "Jane Doe" 50
start
waitfor "Enter yer choice"
shot menu
key V
waitfor "Enter answer number"
key 2
waitfor 2
shot question
key '\r'
waitfor "Press [ENTER]"
shot results
key '\r'
waitfor "Enter answer number"
key 'Q\r'
waitfor "Enter yer choice"
key Q
finish

# The sysop: the editor on the first question.
door_sys "Demo Sysop" 100
start
waitfor "Enter yer choice"
key E
waitfor "Choose a question"
key 1
waitfor "[D]one"
shot editor
key 'D\r'
waitfor "Choose a question"
key Q
waitfor "Enter yer choice"
key Q
finish
