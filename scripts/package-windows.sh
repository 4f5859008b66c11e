#!/usr/bin/env bash
# Builds the Windows release artifacts into dist/, from a Release cross build of the two programs
# (stripped of debug information) in build-win32-release/:
#   dist/Quorvale-<version>-setup.exe   the installer (NSIS): per machine, silent with /S
#   dist/Quorvale-<version>-win32.zip   the two programs and a README, for use without installing
# <version> is the CMake project's. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh build windows windows-package

build=build-win32-release
cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQUORVALE_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target Quorvale quorvale-convert
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $build/CMakeCache.txt" >&2; exit 1; }

mkdir -p dist
setup="$root/dist/Quorvale-$version-setup.exe"
makensis -WX -V2 -DVERSION="$version" -DBINDIR="$root/$build" -DOUTFILE="$setup" res/windows/quorvale.nsi

# The zip holds one folder named like itself. Its files carry the time of the last commit, so that the
# same sources give the same zip.
stage="$build/zip"
folder="Quorvale-$version-win32"
rm -rf "$stage"
mkdir -p "$stage/$folder"
cp "$build/Quorvale.exe" "$build/quorvale-convert.exe" "$stage/$folder/"
# Notepad before Windows 10 shows a file with LF line ends as one line.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' res/windows/README.txt >"$stage/$folder/README.txt"
stamp=$(git log -1 --format=%cd --date=format:%Y%m%d%H%M.%S 2>/dev/null || date -u +%Y%m%d%H%M.%S)
find "$stage/$folder" -exec touch -t "$stamp" {} +
zip="$root/dist/$folder.zip"
rm -f "$zip"
(cd "$stage" && TZ=UTC zip -q -X -r "$zip" "$folder")

echo "package-windows: built $(basename "$setup") and $(basename "$zip")"
ls -l "$build/Quorvale.exe" "$build/quorvale-convert.exe"
