#!/usr/bin/env bash
# Builds the release artifacts into dist/: the Debian package, the Windows installer and zip, and the
# web page (dist/web and its zip).
#   scripts/package.sh               all of them
#   scripts/package.sh deb windows   only those named (deb, windows, web, npm, python)
# npm and python are the libraries (dist/quorvale-<version>.tgz, and a wheel and an sdist); they are
# built only when named.
# Each kind is built by its own script beside this one; both install what they need first.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(deb windows web)
mkdir -p dist
for target in "${targets[@]}"; do
  case "$target" in
    deb) bash scripts/package-deb.sh ;;
    windows) bash scripts/package-windows.sh ;;
    web) bash scripts/package-web.sh ;;
    npm) bash scripts/package-npm.sh ;;
    python) bash scripts/package-python.sh ;;
    *) echo "usage: scripts/package.sh [deb] [windows] [web] [npm] [python]" >&2; exit 2 ;;
  esac
done
ls -l dist
