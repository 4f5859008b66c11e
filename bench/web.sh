#!/usr/bin/env bash
# The web page's benchmark (bench/web.mjs): builds the page and a Release quorvale-convert where
# missing, then measures. BENCH_RUNS runs each (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench web-build web-tests
[ -f dist/web/quorvale_core.wasm ] || bash scripts/package.sh web
if [ -z "${QUORVALE_CONVERT:-}" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF >/dev/null
  cmake --build build-bench --target quorvale-convert
  export QUORVALE_CONVERT="$PWD/build-bench/quorvale-convert"
fi
node bench/web.mjs "${BENCH_RUNS:-5}"
