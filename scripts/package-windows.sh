#!/usr/bin/env bash
# Builds the Windows release artifacts into dist/ (or $QUORVALE_DIST), from a Release cross build of the
# two programs (stripped of debug information) in build-win32-release/:
#   Quorvale-<version>-setup.exe   the installer (NSIS): per machine, silent with /S
#   Quorvale-<version>-win32.zip   the two programs, a README and the licence, for use without installing
# <version> is the CMake project's. Installs what it needs first.
#
# The same sources give the same bytes: every time stamp in the artifacts is the last commit's, or in a
# tree without git (a release tarball, a download ZIP) debian/changelog's (SOURCE_DATE_EPOCH, which may
# also be given: scripts/source-date.sh), the programs carry no link time and no build path, and the
# zip's members are sorted, with fixed permissions.
#
# The installer names the project's home page in Apps & features when CMake's QUORVALE_HOMEPAGE_URL is
# set: in the build folder's cache, or from the environment variable of that name, which wins.
#
# With QUORVALE_SIGN_CERT and QUORVALE_SIGN_KEY set (see scripts/sign-windows.sh), the programs, the
# uninstaller and the installer are signed with Authenticode.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=${QUORVALE_DIST:-$root/dist}

scripts/install-deps.sh build windows windows-package

. scripts/source-date.sh
SourceDateEpoch package-windows

build=build-win32-release
# Windows' own threads: no threading runtime in the programs (see cmake/mingw-i686.cmake). CMake keeps
# the compiler a build folder was first configured with, so a folder made with the posix compilers (by
# an older version of this script) is started afresh.
if [ -d "$build/CMakeFiles" ] && ! grep -qs 'set(CMAKE_CXX_COMPILER ".*-win32")' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  rm -rf "$build"
fi
homepage=()
[ -z "${QUORVALE_HOMEPAGE_URL+set}" ] || homepage=(-DQUORVALE_HOMEPAGE_URL="$QUORVALE_HOMEPAGE_URL")
cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQUORVALE_MINGW_THREADS=win32 -DQUORVALE_TESTS=OFF "${homepage[@]}" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target Quorvale quorvale-convert
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $build/CMakeCache.txt" >&2; exit 1; }
QUORVALE_HOMEPAGE_URL=$(sed -n 's/^QUORVALE_HOMEPAGE_URL:STRING=//p' "$build/CMakeCache.txt")
export QUORVALE_HOMEPAGE_URL
settings="$root/$build/generated/installer.nsh"

sign=""
if [ -n "${QUORVALE_SIGN_CERT:-}" ] && [ -n "${QUORVALE_SIGN_KEY:-}" ]; then
  sign="$root/scripts/sign-windows.sh"
  echo "package-windows: signing with $QUORVALE_SIGN_CERT"
else
  echo "package-windows: NOT SIGNED (set QUORVALE_SIGN_CERT and QUORVALE_SIGN_KEY to sign)"
fi

# What both artifacts hold, in one folder named like the zip.
folder="Quorvale-$version-win32"
stage="$root/$build/stage"
rm -rf "$stage"
mkdir -p "$stage/$folder"
cp "$build/Quorvale.exe" "$build/quorvale-convert.exe" "$stage/$folder/"
# The README lists every option as quorvale-convert.exe's own help does (run under Wine), and the fields
# of the JSON report, which the help points to there, as the man page describes them (rendered at the
# README's width of 79 columns). Notepad before Windows 10 shows a file with LF line ends as one line.
cmake/wine-run.sh "$build/quorvale-convert.exe" --help </dev/null | tr -d '\r' >"$stage/help.txt"
[ -s "$stage/help.txt" ] || { echo "package-windows: quorvale-convert.exe --help printed nothing" >&2; exit 1; }
mandoc -T ascii -O width=84 docs/man/quorvale-convert.1 | sed 's/.\x08//g' |
  sed -n '/^JSON REPORT$/,/^[A-Z]/{/^[A-Z]/d;s/^     //;p}' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$stage/json.txt"
grep -q '"type":"summary"' "$stage/json.txt" ||
  { echo "package-windows: docs/man/quorvale-convert.1 has no JSON REPORT section to put in the README" >&2; exit 1; }
sed -e "s/@VERSION@/$version/g" -e "/^@HELP@\$/{r $stage/help.txt" -e 'd}' -e "/^@JSON@\$/{r $stage/json.txt" -e 'd}' \
  res/windows/README.txt | sed 's/$/\r/' >"$stage/$folder/README.txt"
sed 's/$/\r/' LICENSE >"$stage/$folder/LICENSE.txt"
[ -z "$sign" ] || "$sign" "$stage/$folder/Quorvale.exe" "$stage/$folder/quorvale-convert.exe"
chmod 755 "$stage/$folder" "$stage/$folder"/*.exe
chmod 644 "$stage/$folder"/*.txt
find "$stage/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

nsis_options=(-WX -V2 -DSETTINGS="$settings" -DFILES="$stage/$folder")
[ -z "$sign" ] || nsis_options+=(-DSIGN="$sign")
# uninstall.exe: NSIS gives an uninstaller the version information of the program that writes it, so a
# first build of the script is a program that only writes uninstall.exe, described as the uninstaller
# (see res/windows/quorvale.nsi). Run once under Wine, it writes it beside itself.
mkdir -p "$stage/uninstaller"
makensis "${nsis_options[@]}" -DWRITE_UNINSTALLER -DOUTFILE="$stage/uninstaller/write-uninstaller.exe" \
  res/windows/quorvale.nsi
cmake/wine-run.sh "$stage/uninstaller/write-uninstaller.exe" </dev/null
[ -s "$stage/uninstaller/uninstall.exe" ] ||
  { echo "package-windows: the uninstaller's writer wrote no uninstall.exe" >&2; exit 1; }
touch -d "@$SOURCE_DATE_EPOCH" "$stage/uninstaller/uninstall.exe"

mkdir -p "$dist"
setup="$dist/Quorvale-$version-setup.exe"
makensis "${nsis_options[@]}" -DUNINSTALLER="$stage/uninstaller/uninstall.exe" -DOUTFILE="$setup" \
  res/windows/quorvale.nsi

zip="$dist/$folder.zip"
rm -f "$zip"
(cd "$stage" && find "$folder" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$zip")

echo "package-windows: built $(basename "$setup") and $(basename "$zip")"
ls -l "$stage/$folder"
