#!/usr/bin/env bash
# Installs what one kind of build needs when this machine lacks it (Debian):
#   install-deps.sh build   the compiler, CMake, make and libcrypto's headers: enough for make,
#                           install, package, static
#   install-deps.sh test    build's, GoogleTest and the tools the end-to-end tests drive
#   install-deps.sh bench   build's, GoogleTest and Google Benchmark
#   install-deps.sh fuzz    build's and clang
# Several may be given. Needs root or sudo only when something is missing.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 build|test|bench|fuzz..." >&2; exit 2; }

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }
want() { case " ${need[*]-} " in *" $1 "*) ;; *) need+=("$1") ;; esac; }

build_deps() {
  have_cmd cmake || want cmake
  have_cmd g++ || want g++
  have_cmd make || want make
  # The network messages' HMAC; libssl-dev also has the libcrypto.a static builds link.
  have_file /usr/include/openssl/hmac.h || want libssl-dev
}
gtest_deps() {
  have_file /usr/include/gtest/gtest.h || want libgtest-dev
  have_file /usr/include/gmock/gmock.h || want libgmock-dev
}

for set in "$@"; do
  case $set in
    build) build_deps ;;
    test)
      build_deps
      gtest_deps
      have_cmd telnet || want telnet
      # socat's pty pairs stand in for a serial cable.
      have_cmd socat || want socat
      # The report's web page is opened in a headless browser; its JSON parsed back by python3.
      have_cmd chromium || want chromium
      have_cmd python3 || want python3
      # The packages are checked as Debian checks its own.
      have_cmd lintian || want lintian
      ;;
    bench)
      build_deps
      gtest_deps
      have_file /usr/include/benchmark/benchmark.h || want libbenchmark-dev
      ;;
    fuzz)
      build_deps
      have_cmd clang++ || want clang
      ;;
    *) echo "$0: unknown set '$set' (build, test, bench, fuzz)" >&2; exit 2 ;;
  esac
done

[ ${#need[@]} -eq 0 ] && exit 0

echo "Installing: ${need[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another apt or an unattended upgrade may hold the lock for a while: wait for it.
lock=(-o DPkg::Lock::Timeout=300)
$sudo apt-get "${lock[@]}" update -qq </dev/null
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${need[@]}" </dev/null
