#!/usr/bin/env bash
# The fully static programs: no interpreter and no library to load (the ELF
# program headers and dynamic section as readelf lists them; a static-pie program
# has a dynamic section only to relocate itself), and they run.
#   static_test.sh DIR_OF_STATIC_PROGRAMS VERSION
set -euo pipefail
dir=$(cd "$1" && pwd) version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for program in ballotra ballotra-report ballotra-net qstconv; do
  headers=$(readelf -lW "$dir/$program") || fail "readelf $program"
  grep -q LOAD <<<"$headers" || fail "$program: no program headers read"
  if grep -Eq '^ *INTERP ' <<<"$headers"; then fail "$program is not static:
$headers"; fi
  dynamic=$(readelf -dW "$dir/$program") || fail "readelf -d $program"
  if grep -q '(NEEDED)' <<<"$dynamic"; then fail "$program loads libraries:
$dynamic"; fi
done

cd "$work"
[ "$("$dir/ballotra" --version)" = "ballotra $version" ] || fail "ballotra --version"
[ "$("$dir/qstconv" --version)" = "qstconv (ballotra) $version" ] || fail "qstconv --version"
[ "$("$dir/ballotra-report" --version)" = "ballotra-report (ballotra) $version" ] || fail "ballotra-report --version"
[ "$("$dir/ballotra-net" --version)" = "ballotra-net (ballotra) $version" ] || fail "ballotra-net --version"
# Past --version: the kit starts, looks for a drop file, and says there is none.
set +e
out=$("$dir/ballotra" -NAD </dev/null)
code=$?
set -e
[ $code -eq 10 ] || fail "the static door without a drop file ended with $code"
grep -q 'No dropfile found!' <<<"$out" || fail "the static door said: $out"
# Past --version: the kit starts in a directory with no question file.
set +e
out=$("$dir/ballotra-report" 2>&1 </dev/null)
code=$?
set -e
[ $code -eq 1 ] || fail "the static report without a question file ended with $code"
grep -q 'no BALLOTRA.QST in' <<<"$out" || fail "the static report said: $out"
echo "static programs: ok"
