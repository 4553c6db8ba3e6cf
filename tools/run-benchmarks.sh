#!/usr/bin/env bash
# Runs every benchmark of a bench build; each prints its figures and what they are compared against.
set -uo pipefail
bin="$1/bin"
status=0
for b in "$bin"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
  echo
done
exit $status
