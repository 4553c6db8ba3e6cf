#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a bounded time each; a crash fails the run.
set -uo pipefail
bin="$1/bin"
seconds="${2:-30}"
status=0
for f in "$bin"/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$1/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12 || status=1
done
exit $status
