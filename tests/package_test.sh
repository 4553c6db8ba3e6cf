#!/usr/bin/env bash
# make install and the Debian package, from a build tree: what lands where, and that
# the programs run from the unpacked package.
#   package_test.sh BUILD_DIR CPACK VERSION
set -euo pipefail
build=$(cd "$1" && pwd) cpack=$2 version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expect_files() {  # PREFIX_DIR
  local p=$1
  for f in bin/ballotra bin/ballotra-report bin/qstconv share/man/man1/ballotra.1 \
           share/man/man1/ballotra-report.1 share/man/man1/qstconv.1 \
           share/doc/ballotra/README.md share/doc/ballotra/examples/BALLOTRA.CFG; do
    [ -f "$p/$f" ] || fail "$p/$f is missing"
  done
  [ -x "$p/bin/ballotra" ] && [ -x "$p/bin/ballotra-report" ] && [ -x "$p/bin/qstconv" ] ||
    fail "the programs are not executable"
  grep -q '^\.TH BALLOTRA 1 .*ballotra '"$version" "$p/share/man/man1/ballotra.1" || fail "ballotra.1 lacks the version"
  grep -q '^; SysopSecurity ' "$p/share/doc/ballotra/examples/BALLOTRA.CFG" || fail "the sample configuration is not the commented one"
}

# make install: the prefix under DESTDIR, nothing outside it.
DESTDIR="$root/dest" cmake --install "$build" --prefix /opt/door >/dev/null
expect_files "$root/dest/opt/door"
[ "$(ls "$root/dest")" = opt ] || fail "make install wrote outside DESTDIR/PREFIX: $(ls "$root/dest")"

# The package: unpacked into a temporary root, under /usr.
(cd "$root" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$root/out" >/dev/null) ||
  fail "cpack failed"
deb=$(ls "$root"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = ballotra ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
if readelf -lW "$build/bin/ballotra" | grep -q INTERP; then
  case $depends in *libc6*) ;; *) fail "a dynamic build's package must depend on libc6, not '$depends'" ;; esac
else
  [ -z "$depends" ] || fail "a static build's package depends on nothing, not '$depends'"
fi
dpkg-deb -x "$deb" "$root/pkg"
expect_files "$root/pkg/usr"
out=$(cd "$root" && "$root/pkg/usr/bin/ballotra" --version) || fail "ballotra --version from the package"
[ "$out" = "ballotra $version" ] || fail "ballotra --version said '$out'"
out=$(cd "$root" && "$root/pkg/usr/bin/qstconv" --version) || fail "qstconv --version from the package"
[ "$out" = "qstconv (ballotra) $version" ] || fail "qstconv --version said '$out'"
out=$(cd "$root" && "$root/pkg/usr/bin/ballotra-report" --version) || fail "ballotra-report --version from the package"
[ "$out" = "ballotra-report (ballotra) $version" ] || fail "ballotra-report --version said '$out'"
echo "package and install: ok"
