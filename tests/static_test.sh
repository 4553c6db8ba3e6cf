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
# ballotra-net signs with libcrypto.a: a shared question goes out as a packet
# with its MAC line.
mkdir -p net/out
printf 'NetworkAddress 21:1/100\r\nNetworkArea BALLOTRA\r\nNetworkBase %s/net/base\r\nNetworkOutbound %s/net/out\r\nNetworkKey net.key\r\n' \
  "$work" "$work" >net/BALLOTRA.CFG
{ printf 'Static?'; head -c 603 /dev/zero; } >net/BALLOTRA.QST
printf 'BALLOTRA.NET 1\nboard 21:1/100\nserial 2\nquestion 21:1/100#1 21:1/100 0 live 0 0 0 0 0\nend\n' >net/BALLOTRA.NET
(umask 077 && echo "a shared secret" >net/net.key)
set +e
out=$("$dir/ballotra-net" export --dir net 2>&1 </dev/null)
code=$?
set -e
[ $code -eq 0 ] || fail "the static ballotra-net export ended with $code: $out"
packets=(net/out/*.pkt)
[ -f "${packets[0]}" ] || fail "the static ballotra-net wrote no packet: $out"
grep -aq 'BALLOTRA-MAC: ' "${packets[0]}" || fail "the static ballotra-net's packet has no MAC line"
echo "static programs: ok"
