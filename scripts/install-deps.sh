#!/usr/bin/env bash
# Installs the Debian packages that a job needs, when they are missing.
#   scripts/install-deps.sh build      compilers, CMake, GoogleTest, GTK 3 headers, Python (draws the icons)
#   scripts/install-deps.sh windows    the mingw-w64 cross compiler, Wine, icoutils
#   scripts/install-deps.sh windows-package   NSIS and zip, for the installer and the zip; mandoc, which
#                                             renders the JSON report's fields for the README; osslsigncode and
#                                             openssl, to sign them (and to make the signing test's certificate)
#   scripts/install-deps.sh gui-tests  Xvfb, xdotool, ImageMagick
#   scripts/install-deps.sh parser     Node.js and npm, for the WebVTT parser check; jq, which reads the
#                                      JSON report back, and unzip for the README's pipeline examples
#   scripts/install-deps.sh deb        build-essential, the Debian packaging tools and lintian
#   scripts/install-deps.sh deb-tests  what the installed package is checked with: desktop-file-validate,
#                                      appstreamcli, mandoc, man, bash-completion
#   scripts/install-deps.sh bench      what bench/run.sh measures with and against
#   scripts/install-deps.sh fuzz       clang and its runtime libraries (libFuzzer, the sanitizers)
#   scripts/install-deps.sh web-build  clang 14 (and llvm-ar, which indexes wasm archives) with the WASI C
#                                      library and libc++ for WebAssembly, binaryen (wasm-opt), zip,
#                                      Python (draws the icons): what scripts/package.sh web needs
#   scripts/install-deps.sh web-tests  Chromium, Node.js and npm, unzip; then the browser tests' npm
#                                      packages, as web/package-lock.json pins them
#   scripts/install-deps.sh python     Debian's Python 3 with its headers, pybind11, build, setuptools, wheel,
#                                      venv and pytest: what scripts/package.sh python builds and tests with
#   scripts/install-deps.sh npm        Node.js, npm and binaryen (wasm-opt): with web-build, what
#                                      scripts/package.sh npm needs
#   scripts/install-deps.sh npm-tests  Chromium, Node.js and npm; then the npm package's tests' packages
#                                      (esbuild, puppeteer-core), as bindings/js/test/package-lock.json pins them
#   scripts/install-deps.sh repro      diffoscope, which tells why two builds differ (tests/repro_test.sh)
#   scripts/install-deps.sh fresh-check  debootstrap and git, for scripts/fresh-check.sh
set -euo pipefail

packages=()
web_npm=0
npm_tests=0
for group in "$@"; do
  case "$group" in
    build) packages+=(cmake ninja-build g++ make googletest pkg-config libgtk-3-dev python3) ;;
    windows) packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 icoutils python3) ;;
    windows-package) packages+=(nsis zip binutils xxd bsdutils osslsigncode openssl mandoc) ;;
    gui-tests) packages+=(xvfb xdotool imagemagick x11-utils xxd) ;;
    parser)
      # Node.js may come from elsewhere, with its own npm: only install Debian's when there is none.
      command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
      packages+=(ffmpeg jq python3 unzip xxd)
      ;;
    deb) packages+=(build-essential debhelper dpkg-dev bash-completion lintian) ;;
    deb-tests) packages+=(desktop-file-utils appstream mandoc man-db groff-base bash-completion) ;;
    bench) packages+=(cmake ninja-build g++ python3 hyperfine valgrind strace time ffmpeg libc-bin) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # Only the -14 set of the wasm32 libraries: another version's set replaces it.
    web-build) packages+=(cmake ninja-build clang-14 lld-14 llvm-14 wasi-libc libclang-rt-14-dev-wasm32
                          libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 binaryen python3 zip) ;;
    web-tests)
      command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
      packages+=(chromium unzip)
      web_npm=1
      ;;
    python) packages+=(g++ python3 python3-dev python3-pybind11 pybind11-dev python3-build python3-setuptools
                       python3-wheel python3-venv python3-pytest) ;;
    npm)
      command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
      packages+=(binaryen)
      ;;
    npm-tests)
      command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
      packages+=(chromium)
      npm_tests=1
      ;;
    repro) packages+=(diffoscope-minimal) ;;
    fresh-check) packages+=(debootstrap git) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

# The npm packages of a folder's tests, exactly as its lock file has them (after Node itself): the web
# page's browser tests, the npm package's tests.
install_locked_npm() {
  local folder="$1"
  # A copy of the lock file npm ci last installed from: a changed lock file installs again.
  local stamp="$folder/node_modules/.quorvale-package-lock.json"
  cmp -s "$folder/package-lock.json" "$stamp" && return 0
  (cd "$folder" && npm ci --no-audit --no-fund --ignore-scripts)
  cp "$folder/package-lock.json" "$stamp"
}

install_npm() {
  [ "$web_npm" -eq 0 ] || install_locked_npm "$(dirname "$0")/../web"
  [ "$npm_tests" -eq 0 ] || install_locked_npm "$(dirname "$0")/../bindings/js/test"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_npm
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_npm
