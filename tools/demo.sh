#!/usr/bin/env bash
# Starts a local session in a fresh demo directory with the sample configuration.
set -euo pipefail
build="${1:-build/release}"
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/$build/bin"
rm -rf "$top/demo"
mkdir -p "$top/demo"
cp "$top/tools/demo/BALLOTRA.CFG" "$top/demo/"
if [ -x "$bin/make-demo-questions" ]; then
  (cd "$top/demo" && "$bin/make-demo-questions")
fi
cd "$top/demo"
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "make demo wants a terminal: run it from an interactive shell." >&2
  exit 1
fi
# Job control puts the door in a process group of its own, the terminal's
# foreground, so Ctrl-C reaches the door alone (which ends as for a lost caller)
# rather than interrupting make as well.
modes="$(stty -g)"
set +e -m
"$bin/ballotra" -L
status=$?
set -e +m
stty "$modes"  # a door that crashed could not put them back itself
# The door's own ends are how a demo ends; a fault (6) or a death by any signal
# but a second Ctrl-C is a failure of make demo.
case $status in
  0) how="Q in the main menu" ;;
  1) how="Ctrl-C, or the keyboard gone" ;;
  2) how="the sysop hung up" ;;
  3) how="the time was up" ;;
  5) how="the sysop sent the caller back" ;;
  10) how="Esc in the name box, or another end of the door's own" ;;
  130) how="Ctrl-C again while the door was ending" ;;
  *)
    echo "make demo: the door ended with $status, not one of its own ends." >&2
    exit 1
    ;;
esac
echo "make demo: the door ended with errorlevel $status ($how)."
