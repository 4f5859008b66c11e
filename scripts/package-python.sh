#!/usr/bin/env bash
# Builds the Python module: dist/quorvale-<version>.tar.gz (the sdist) and a wheel for this machine's
# Python 3 (Debian 12: 3.11). The module compiles the conversion core's own sources with Debian's
# pybind11; nothing is downloaded (python3 -m build --no-isolation).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh python

version="$(sed -n 's/^project(Quorvale VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "package-python: no version in CMakeLists.txt" >&2; exit 1; }

# The package's tree: bindings/python, the licence and README, and a copy of the core's sources.
stage="build-python/quorvale-$version"
rm -rf build-python
mkdir -p "$stage/core"
cp -r bindings/python/. "$stage/"
rm -rf "$stage/build" "$stage"/src/*.egg-info
cp LICENSE "$stage/"
for folder in convert platform platform/posix; do
  mkdir -p "$stage/core/$folder"
  cp "$folder"/*.h "$folder"/*.cpp "$stage/core/$folder/" 2>/dev/null || cp "$folder"/*.h "$stage/core/$folder/"
done
sed -i "s/@VERSION@/$version/" "$stage/pyproject.toml"
# The same bytes from the same sources, as the other packages.
. scripts/source-date.sh
SourceDateEpoch package-python

mkdir -p dist
/usr/bin/python3 -m build --no-isolation --outdir dist "$stage"
