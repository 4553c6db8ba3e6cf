#!/usr/bin/env bash
# make install and make uninstall of a build tree:
#   install-tree.sh install BUILD_DIR DESTDIR PREFIX
#   install-tree.sh uninstall BUILD_DIR DESTDIR PREFIX
# install runs cmake --install and keeps, in BUILD_DIR/install_record.txt, the files
# of CMake's install_manifest.txt and the directories that did not exist before.
# The manifest alone will not do: cpack rewrites it with its own staging paths, and
# it names no directories. uninstall removes those files, then those directories
# once they are empty, for the same DESTDIR and PREFIX only.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: $0 install|uninstall BUILD_DIR DESTDIR PREFIX" >&2; exit 2; }
action=$1 build=$2 destdir=$3 prefix=$4
[ "$prefix" = / ] || prefix=${prefix%/}
record="$build/install_record.txt"

recorded() {  # KIND: the paths of that kind in the record
  sed -n "s/^$1 //p" "$record"
}

# CMake's manifest, one path a line (it leaves the last line without its line feed).
manifest() {
  local file
  while IFS= read -r file || [ -n "$file" ]; do echo "$file"; done <"$build/install_manifest.txt"
}

install_tree() {
  [ -f "$build/cmake_install.cmake" ] || { echo "$0: $build is not a build tree" >&2; exit 1; }
  # A first install into an empty root names every directory the real one may make.
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
  local made=() dir
  while IFS= read -r dir; do
    [ -d "$destdir$dir" ] || made+=("$dir")
  done < <(manifest | while IFS= read -r dir; do
             while dir=$(dirname "$dir") && [ "$dir" != / ]; do echo "$dir"; done
           done | sort -u)
  # Made by an earlier install to the same place: still ours.
  if [ -f "$record" ] && [ "$(recorded destdir)" = "$destdir" ] && [ "$(recorded prefix)" = "$prefix" ]; then
    while IFS= read -r dir; do made+=("$dir"); done < <(recorded dir)
  fi

  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"
  {
    echo "destdir $destdir"
    echo "prefix $prefix"
    manifest | sed 's/^/file /'
    # Deepest first, so that each is empty by the time uninstall comes to it.
    [ ${#made[@]} -eq 0 ] || printf 'dir %s\n' "${made[@]}" | sort -u -r
  } >"$record.new"
  mv "$record.new" "$record"
}

uninstall_tree() {
  [ -f "$record" ] || { echo "$0: no make install from $build to undo" >&2; exit 1; }
  if [ "$(recorded destdir)" != "$destdir" ] || [ "$(recorded prefix)" != "$prefix" ]; then
    echo "$0: make install put ballotra under DESTDIR='$(recorded destdir)' PREFIX='$(recorded prefix)';" \
         "uninstall with those" >&2
    exit 1
  fi
  local path
  while IFS= read -r path; do
    rm -f -- "$destdir$path"
    echo "-- Removed: $destdir$path"
  done < <(recorded file)
  while IFS= read -r path; do
    rmdir -- "$destdir$path" 2>/dev/null || true
  done < <(recorded dir)
  rm -f "$record"
}

case $action in
  install) install_tree ;;
  uninstall) uninstall_tree ;;
  *) echo "usage: $0 install|uninstall BUILD_DIR DESTDIR PREFIX" >&2; exit 2 ;;
esac
