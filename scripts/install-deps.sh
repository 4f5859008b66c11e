#!/usr/bin/env bash
# Installs the Debian packages that a job needs, when they are missing.
#   scripts/install-deps.sh build      compilers, CMake, GoogleTest, GTK 3 headers, Python (draws the icons)
#   scripts/install-deps.sh windows    the mingw-w64 cross compiler, Wine, icoutils
#   scripts/install-deps.sh windows-package   NSIS and zip, for the installer and the zip
#   scripts/install-deps.sh gui-tests  Xvfb, xdotool, ImageMagick
#   scripts/install-deps.sh parser     Node.js and npm, for the WebVTT parser check
#   scripts/install-deps.sh deb        build-essential, the Debian packaging tools and lintian
#   scripts/install-deps.sh deb-tests  what the installed package is checked with: desktop-file-validate,
#                                      appstreamcli, mandoc, man, bash-completion
#   scripts/install-deps.sh bench      what bench/run.sh measures with and against
#   scripts/install-deps.sh fuzz       clang and its runtime libraries (libFuzzer, the sanitizers)
#   scripts/install-deps.sh fresh-check  debootstrap and git, for scripts/fresh-check.sh
set -euo pipefail

packages=()
for group in "$@"; do
  case "$group" in
    build) packages+=(cmake ninja-build g++ make googletest pkg-config libgtk-3-dev python3) ;;
    windows) packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 icoutils python3) ;;
    windows-package) packages+=(nsis zip binutils xxd bsdutils) ;;
    gui-tests) packages+=(xvfb xdotool imagemagick x11-utils xxd) ;;
    parser)
      # Node.js may come from elsewhere, with its own npm: only install Debian's when there is none.
      command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
      packages+=(ffmpeg)
      ;;
    deb) packages+=(build-essential debhelper dpkg-dev bash-completion lintian) ;;
    deb-tests) packages+=(desktop-file-utils appstream mandoc man-db groff-base bash-completion) ;;
    bench) packages+=(cmake ninja-build g++ python3 hyperfine valgrind strace time ffmpeg libc-bin) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    fresh-check) packages+=(debootstrap git) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
