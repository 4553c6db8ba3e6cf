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
exec "$bin/ballotra" -L
