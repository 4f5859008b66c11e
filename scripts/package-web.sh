#!/usr/bin/env bash
# Builds the web page: dist/web/ (static files for any static host) and dist/Quorvale-<version>-web.zip.
# The conversion core is built for WebAssembly in build-wasm/ (cmake/wasm32-wasi.cmake); <version> is
# the CMake project's. Installs what it needs first. Serve it locally with
#   python3 -m http.server -d dist/web
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh web-build
. scripts/source-date.sh
SourceDateEpoch package-web
build=build-wasm
cmake -S . -B "$build" -G Ninja --toolchain cmake/wasm32-wasi.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-web: no project version in $build/CMakeCache.txt" >&2; exit 1; }

out=dist/web
rm -rf "$out"
mkdir -p "$out"
cp web/index.html web/style.css web/app.mjs web/worker.mjs web/core.mjs web/decoders.mjs web/reading.mjs web/reader.mjs web/part.mjs web/zip.mjs \
   web/opened-as-file.js web/README.txt web/manifest.webmanifest "$out/"
# binaryen's optimiser, run here on purpose (the toolchain keeps clang from running it on its own): the
# core then runs about 4% fewer instructions, and is a tenth smaller (bench/README.md). The same
# module and the same wasm-opt give the same bytes.
wasm-opt --enable-simd --enable-sign-ext --enable-mutable-globals --enable-nontrapping-float-to-int -O3 \
  "$build/web/quorvale_core.wasm" -o "$out/quorvale_core.wasm"
sed "s/@VERSION@/$version/" web/sw.js > "$out/sw.js"
python3 res/make_icon.py --web "$out"
# Readable by a web server whatever the umask, and the same modes in the zip.
chmod 755 "$out"
chmod 644 "$out"/*

# The same sources give the same zip: every file dated by the last commit, or in a tree without git by
# debian/changelog (scripts/source-date.sh), the names in a fixed order.
find "$out" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
zip_name="Quorvale-$version-web.zip"
rm -f "dist/$zip_name"
(cd dist && find web | LC_ALL=C sort | TZ=UTC zip -qX "$zip_name" -@)
echo "package-web: dist/web and dist/$zip_name ($(stat -c %s "$out/quorvale_core.wasm") bytes of WebAssembly)"
