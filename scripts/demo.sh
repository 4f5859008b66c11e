#!/usr/bin/env bash
# Builds quorvale-convert and converts the bundled sample subtitle lists (a copy of examples/ in
# out/demo), then shows what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quorvale-convert

rm -rf out/demo
mkdir -p out
cp -r examples out/demo
echo
echo "$ build/quorvale-convert -v out/demo"
build/quorvale-convert -v out/demo
for f in $(find out/demo -name '*.vtt' | sort); do
  echo
  echo "=== $f"
  cat "$f"
done
