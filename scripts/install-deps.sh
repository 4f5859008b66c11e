#!/usr/bin/env bash
# Installs the Debian packages that a job needs, when they are missing.
#   scripts/install-deps.sh build      compilers, CMake, GoogleTest, GTK 3 headers
#   scripts/install-deps.sh windows    the mingw-w64 cross compiler, Wine, icoutils
#   scripts/install-deps.sh gui-tests  Xvfb, xdotool, ImageMagick
#   scripts/install-deps.sh parser     Node.js and npm, for the WebVTT parser check
#   scripts/install-deps.sh fuzz       clang and its runtime libraries (libFuzzer, the sanitizers)
set -euo pipefail

packages=()
for group in "$@"; do
  case "$group" in
    build) packages+=(cmake ninja-build g++ make googletest pkg-config libgtk-3-dev) ;;
    windows) packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 icoutils python3) ;;
    gui-tests) packages+=(xvfb xdotool imagemagick x11-utils) ;;
    parser)
      # Node.js may come from elsewhere, with its own npm: only install Debian's when there is none.
      command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
      packages+=(ffmpeg)
      ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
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
