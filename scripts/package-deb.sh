#!/usr/bin/env bash
# Builds the Debian package dist/quorvale_<version>_<arch>.deb from this tree (a git checkout, or a
# release tarball or download ZIP of it), with the Debian tools (dpkg-buildpackage and debhelper, debian/
# holds the recipe), then lets lintian judge it. The same sources give the same bytes, wherever and
# whenever they are built.
# With QUORVALE_HOMEPAGE_URL set (an http:// or https:// address) the package names the project's home
# page: the copyright file's Upstream-Contact and the Homepage field; without it, neither is written.
# Installs what it needs first. The build runs in a copy of the tree under build-deb/, so the tree itself
# stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh build deb
# debian/control is what the build checks; a package missing from the group above shows here.
dpkg-checkbuilddeps

# One version everywhere: CMake's, which the programs print.
version=$(sed -n 's/^project(Quorvale VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-deb: no project VERSION in CMakeLists.txt" >&2; exit 1; }
changelog_version=$(dpkg-parsechangelog -S Version)
if [ "$changelog_version" != "$version" ]; then
  echo "package-deb: debian/changelog is at $changelog_version, CMakeLists.txt at $version: add a changelog entry" >&2
  exit 1
fi
if ! grep -q "<release version=\"$version\"" res/linux/org.quorvale.Quorvale.metainfo.xml; then
  echo "package-deb: res/linux/org.quorvale.Quorvale.metainfo.xml has no release $version" >&2
  exit 1
fi

# The same sources give the same package: every time stamp in it is the last commit's, or in a tree
# without git debian/changelog's (scripts/source-date.sh; SOURCE_DATE_EPOCH may also be given).
. scripts/source-date.sh
SourceDateEpoch package-deb

# dpkg-buildpackage writes the package beside the source folder: a copy of the tree in build-deb/src.
stage=$root/build-deb
rm -rf "$stage"
mkdir -p "$stage/src"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./out \
  --exclude=node_modules -cf - . | tar -C "$stage/src" -xf -

echo "Building the Debian package $version"
# No separate debug-symbol package: the release is the one .deb.
(cd "$stage/src" && DEB_BUILD_OPTIONS="noddebs parallel=$(nproc)" dpkg-buildpackage -b -us -uc) \
  >"$stage/build.log" 2>&1 || {
  tail -n 40 "$stage/build.log" >&2
  echo "package-deb: dpkg-buildpackage failed (the whole log: $stage/build.log)" >&2
  exit 1
}

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=quorvale_${version}_${arch}.deb
mkdir -p dist
rm -f dist/quorvale_*.deb
mv "$stage/$deb" dist/
echo "dist/$deb"

# lintian judges the package: an error fails the build; warnings are shown.
lintian --fail-on error "dist/$deb"
