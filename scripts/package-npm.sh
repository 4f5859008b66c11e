#!/usr/bin/env bash
# Builds the npm package: dist/quorvale-<version>.tgz (npm pack). The conversion core is built for
# WebAssembly in build-wasm/ (cmake/wasm32-wasi.cmake) as quorvale.wasm; quorvale-stream.wasm is the
# same module made able to wait for a stream's next chunk (binaryen's asyncify, run here on purpose; the
# toolchain keeps clang from running wasm-opt on its own). <version> is the
# CMake project's, as semver: 1.0.0.1 is 1.0.0+1. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh web-build npm
build=build-wasm
cmake -S . -B "$build" -G Ninja --toolchain cmake/wasm32-wasi.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quorvale_library
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-npm: no project version in $build/CMakeCache.txt" >&2; exit 1; }
IFS=. read -r major minor patch tweak <<<"$version"
npm_version="$major.${minor:-0}.${patch:-0}"
[ "${tweak:-0}" = 0 ] || npm_version="$npm_version+$tweak"

out=build-npm/package
rm -rf build-npm
mkdir -p "$out"
# decoders.mjs, the code pages read with TextDecoder, is the page's own file: one rule for both.
cp bindings/js/quorvale.mjs web/decoders.mjs bindings/js/quorvale.d.ts bindings/js/README.md LICENSE "$out/"
# binaryen's optimiser: the core then runs about 5% fewer instructions (bench/README.md).
wasm-opt --enable-simd --enable-sign-ext --enable-mutable-globals --enable-nontrapping-float-to-int -O3 \
  "$build/bindings/js/quorvale.wasm" -o "$out/quorvale.wasm"
# The streaming module: list_read may put the conversion's frames aside and take them up again.
wasm-opt --enable-simd --enable-bulk-memory --enable-sign-ext --enable-mutable-globals \
  --enable-nontrapping-float-to-int --asyncify --pass-arg=asyncify-imports@quorvale.list_read -O2 \
  "$out/quorvale.wasm" -o "$out/quorvale-stream.wasm"
chmod 644 "$out"/*
sed "s/@VERSION@/$npm_version/" bindings/js/package.json > "$out/package.json"

mkdir -p dist
rm -f dist/quorvale-*.tgz
(cd "$out" && npm pack --silent --pack-destination ../../dist >/dev/null)
echo "package-npm: dist/quorvale-$npm_version.tgz"
