#!/usr/bin/env bash
# Runs every test: the unit tests natively and under AddressSanitizer and UndefinedBehaviorSanitizer,
# the output checked by a real WebVTT parser, the Linux desktop program driven under Xvfb, and the
# Windows program cross-built and tested under Wine (its unit tests, its headers and resources, and
# its dialogs driven end to end), each fuzz target run for a minute, the Windows installer and zip
# built, installed, used and uninstalled under Wine, signed with a throwaway certificate, and the Debian
# package built, installed, used and removed again, and the web page built and driven in Chromium; then
# every artifact built a second time elsewhere, byte for byte the same, and the Debian package built
# twice from the tree without git, as a release tarball has it. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/install-deps.sh build windows windows-package gui-tests parser fuzz deb deb-tests web-build web-tests

# Each step says when it starts: CI's whole run must stay well under 30 minutes.
step() { echo; echo "==== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }

step "native build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

step "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVALE_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

step "web page: the core built for WebAssembly, the page tested in Chromium against quorvale-convert"
bash scripts/package.sh web
(cd web && QUORVALE_CONVERT="$PWD/../build/quorvale-convert" QUORVALE_WEB_DIR="$PWD/../dist/web" \
  node --test test/*.test.mjs)

step "Windows build, tested under Wine"
cmake -S . -B build-win32 -G Ninja --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win32 -j "$jobs"
ctest --test-dir build-win32 --output-on-failure -j "$jobs"

step "fuzzing, each target for 60 s"
scripts/fuzz.sh 60

step "Windows installer and zip, installed, used and uninstalled under Wine"
bash scripts/package.sh windows
QUORVALE_E2E_WINE_TEMPLATE="$PWD/build-win32/e2e-wine" \
  bash tests/e2e/windows_package_test.sh dist build/quorvale-convert build-win32-release/e2e-package

step "Windows programs, installer and uninstaller signed with a throwaway certificate"
bash tests/sign_test.sh

step "Debian package: built, installed with apt-get, used as installed, removed"
bash tests/install_test.sh

step "the artifacts reproducible: built again elsewhere, the same bytes"
bash tests/repro_test.sh windows deb web

step "the Debian package from a tree without git: dated by debian/changelog, the same bytes twice"
bash tests/source_tree_test.sh deb
