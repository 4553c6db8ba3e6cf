#!/usr/bin/env bash
# make install and make uninstall, and the Debian packages, from a build tree: what
# lands where, that uninstall takes back exactly that, that the programs run from
# the unpacked packages, and that lintian finds nothing in them.
#   package_test.sh BUILD_DIR CPACK VERSION REVISION BUILD_TYPE CPACK_CONFIG...
# Each CPack config makes one package, ballotra or ballotra-static.
set -euo pipefail
build=$(cd "$1" && pwd) cpack=$2 version=$3 revision=$4 build_type=$5
shift 5
configs=("$@")
top=$(cd "$(dirname "$0")/.." && pwd)
tree="$top/tools/install-tree.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# What make install and a package both put under a prefix: PREFIX_DIR holds it,
# INSTALLED is the prefix it names (DESTDIR left out), DOC the folder in share/doc.
expect_files() {  # PREFIX_DIR INSTALLED DOC
  local p=$1 installed=$2 doc=$3 f page
  for f in bin/ballotra bin/ballotra-report bin/ballotra-net bin/qstconv share/man/man1/ballotra.1.gz \
           share/man/man1/ballotra-report.1.gz share/man/man1/ballotra-net.1.gz share/man/man1/qstconv.1.gz \
           "share/doc/$doc/README.md" "share/doc/$doc/copyright" "share/doc/$doc/examples/BALLOTRA.CFG"; do
    [ -f "$p/$f" ] || fail "$p/$f is missing"
  done
  [ -x "$p/bin/ballotra" ] && [ -x "$p/bin/ballotra-report" ] && [ -x "$p/bin/ballotra-net" ] &&
    [ -x "$p/bin/qstconv" ] ||
    fail "the programs are not executable"
  local text
  for page in ballotra ballotra-report ballotra-net qstconv; do
    f="$p/share/man/man1/$page.1.gz"
    # gzip -9n: the same bytes again, no name and no time inside.
    zcat "$f" | gzip -9n | cmp -s - "$f" || fail "$page.1.gz is not compressed with gzip -9n"
    text=$(zcat "$f")
    ! grep -q '@[A-Z_]*@' <<<"$text" || fail "$page.1 keeps a placeholder: $(grep -o '@[A-Z_]*@' <<<"$text" | head -1)"
    case $page in
      ballotra)
        grep -q '^\.TH BALLOTRA 1 .*ballotra '"$version" <<<"$text" || fail "ballotra.1 lacks the version"
        # The pages name the programs and the sample where this install put them.
        grep -qF "$installed/bin/ballotra \\-M" <<<"$text" || fail "ballotra.1 does not run $installed/bin/ballotra"
        grep -qF "$installed/share/doc/$doc/examples/BALLOTRA.CFG" <<<"$text" ||
          fail "ballotra.1 does not name $installed/share/doc/$doc/examples/BALLOTRA.CFG"
        ;;
      ballotra-report)
        grep -qF "$installed/bin/ballotra\\-report" <<<"$text" ||
          fail "ballotra-report.1 does not run $installed/bin/ballotra-report"
        ;;
      ballotra-net)
        grep -qF "$installed/bin/ballotra\\-net" <<<"$text" ||
          fail "ballotra-net.1 does not run $installed/bin/ballotra-net"
        ;;
    esac
  done
  cmp -s "$p/share/doc/$doc/examples/BALLOTRA.CFG" "$top/examples/BALLOTRA.CFG" ||
    fail "the installed sample is not examples/BALLOTRA.CFG"
  local format
  read -r format <"$p/share/doc/$doc/copyright"
  [ "$format" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright is not in the machine-readable format"
}

tree_of() { (cd "$1" && find . | LC_ALL=C sort); }

# ---- make install and make uninstall ----------------------------------------
# The documents' folder is the package's name: that of the build's own package.
doc=$(sed -n 's/^set(CPACK_PACKAGE_NAME "\(.*\)")$/\1/p' "${configs[0]}")
# A root with a directory and a file of someone else's under the prefix: both stay.
dest="$root/dest"
mkdir -p "$dest/opt/door/bin" "$dest/opt/door/share/man"
echo theirs >"$dest/opt/door/bin/theirs"
before=$(tree_of "$dest")
"$tree" install "$build" "$dest" /opt/door >/dev/null
expect_files "$dest/opt/door" /opt/door "$doc"
[ "$(ls "$dest")" = opt ] || fail "make install wrote outside DESTDIR/PREFIX: $(ls "$dest")"
for f in "share/doc/$doc/changelog.Debian.gz" share/lintian; do
  [ ! -e "$dest/opt/door/$f" ] || fail "make install put the package's $f in"
done
# Another prefix is refused, and nothing goes.
if "$tree" uninstall "$build" "$dest" /opt/other 2>/dev/null; then fail "uninstall of another prefix ran"; fi
[ -f "$dest/opt/door/bin/ballotra" ] || fail "a refused uninstall removed files"
"$tree" uninstall "$build" "$dest" /opt/door >/dev/null
[ "$(tree_of "$dest")" = "$before" ] || fail "uninstall left or took away:
$(diff <(echo "$before") <(tree_of "$dest"))"
# Into an empty root, twice over: uninstall leaves it empty.
"$tree" install "$build" "$root/fresh" /usr/local >/dev/null
"$tree" install "$build" "$root/fresh" /usr/local >/dev/null
"$tree" uninstall "$build" "$root/fresh" /usr/local >/dev/null
[ "$(tree_of "$root/fresh")" = . ] || fail "uninstall after two installs left: $(tree_of "$root/fresh")"

# ---- the packages ----------------------------------------------------------------
debs=()
for config in "${configs[@]}"; do
  out="$root/out-$(basename "$config" .cmake)"
  (cd "$root" && "$cpack" -G DEB --config "$config" -B "$out" >/dev/null) || fail "cpack --config $config failed"
  deb=$(ls "$out"/*.deb)
  debs+=("$deb")
  name=$(dpkg-deb -f "$deb" Package)
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-$revision" ] || fail "$name: version $(dpkg-deb -f "$deb" Version)"
  description=$(dpkg-deb -f "$deb" Description)
  for program in ballotra ballotra-report ballotra-net qstconv; do
    grep -qw -- "$program" <<<"$description" || fail "$name: the description does not name $program"
  done
  pkg="$root/pkg-$name"
  dpkg-deb -x "$deb" "$pkg"
  expect_files "$pkg/usr" /usr "$name"
  changelog=$(zcat "$pkg/usr/share/doc/$name/changelog.Debian.gz")
  [[ $changelog == "ballotra ($version-$revision) "* ]] || fail "$name: the changelog's entry is not $version-$revision"
  [ -f "$pkg/usr/share/lintian/overrides/$name" ] || fail "$name: no lintian overrides"
  for program in ballotra ballotra-report ballotra-net qstconv; do
    sections=$(readelf -SW "$pkg/usr/bin/$program") || fail "$name: readelf $program"
    ! grep -q ' \.comment ' <<<"$sections" || fail "$name: $program keeps its .comment"
  done
  case $name in
    ballotra)
      case $(dpkg-deb -f "$deb" Depends) in *libc6*) ;; *) fail "ballotra must depend on libc6" ;; esac
      [ -z "$(dpkg-deb -f "$deb" Conflicts)" ] || fail "ballotra conflicts with $(dpkg-deb -f "$deb" Conflicts)"
      ;;
    ballotra-static)
      [ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "ballotra-static depends on $(dpkg-deb -f "$deb" Depends)"
      [ "$(dpkg-deb -f "$deb" Conflicts)" = ballotra ] && [ "$(dpkg-deb -f "$deb" Replaces)" = ballotra ] ||
        fail "ballotra-static must conflict with and replace ballotra"
      [ "$(dpkg-deb -f "$deb" Provides)" = "ballotra (= $version-$revision)" ] ||
        fail "ballotra-static provides '$(dpkg-deb -f "$deb" Provides)'"
      "$top/tests/static_test.sh" "$pkg/usr/bin" "$version" >/dev/null || fail "ballotra-static's programs are not static"
      ;;
    *) fail "a package named $name" ;;
  esac
  out=$(cd "$root" && "$pkg/usr/bin/ballotra" --version) || fail "$name: ballotra --version"
  [ "$out" = "ballotra $version" ] || fail "$name: ballotra --version said '$out'"
  out=$(cd "$root" && "$pkg/usr/bin/qstconv" --version) || fail "$name: qstconv --version"
  [ "$out" = "qstconv (ballotra) $version" ] || fail "$name: qstconv --version said '$out'"
  out=$(cd "$root" && "$pkg/usr/bin/ballotra-report" --version) || fail "$name: ballotra-report --version"
  [ "$out" = "ballotra-report (ballotra) $version" ] || fail "$name: ballotra-report --version said '$out'"
  out=$(cd "$root" && "$pkg/usr/bin/ballotra-net" --version) || fail "$name: ballotra-net --version"
  [ "$out" = "ballotra-net (ballotra) $version" ] || fail "$name: ballotra-net --version said '$out'"
done

# ---- lintian -------------------------------------------------------------------
# Every tag fails, info and pedantic ones too, but this: a build without the
# optimiser (the tests' Debug build) cannot fortify libc's calls.
command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps.sh test)"
allowed='^$'
case $build_type in Release | RelWithDebInfo | MinSizeRel) ;; *) allowed=' hardening-no-fortify-functions ' ;; esac
report=$(lintian --pedantic --display-info --display-experimental --fail-on none "${debs[@]}" 2>/dev/null) ||
  fail "lintian did not run"
tags=$(grep -E '^[EWIPX]: ' <<<"$report" | grep -Ev "$allowed" || true)
[ -z "$tags" ] || fail "lintian:
$tags"
echo "install, uninstall, ${#debs[@]} packages and lintian: ok"
