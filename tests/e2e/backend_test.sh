#!/usr/bin/env bash
# Runs a test program of the window-system layer in a private X server: the GTK one directly, the
# Windows one under Wine, each in the environment that dialogs_test.sh gives the desktop program.
#
#   backend_test.sh BACKEND TEST_PROGRAM OUTDIR
#
# Exit status: the test program's; 77 skipped (a tool is missing).

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 gtk|wine TEST_PROGRAM OUTDIR" >&2
    exit 2
fi
BACKEND=$1
PROGRAM=$2

LoadBackend "$BACKEND"

RequireTools Xvfb xdotool import timeout "${BACKEND_TOOLS[@]}"
[ -f "$PROGRAM" ] || Fail "no test program at $PROGRAM"
PROGRAM=$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")

E2eInit "$3"
StartDisplay
BackendSetUp

# In a sanitizer build: GTK, GLib and the libraries below them keep their one-time allocations until
# the process ends. Leaks whose stack passes through them are not this program's.
cat >"$E2E_WORK/lsan.supp" <<'SUPP'
leak:libgtk-3.so
leak:libgdk-3.so
leak:libglib-2.0.so
leak:libgobject-2.0.so
leak:libgio-2.0.so
leak:libfontconfig.so
leak:libpango
leak:libcairo.so
leak:libharfbuzz.so
SUPP
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$E2E_WORK/lsan.supp"

status=0
if [ "$BACKEND" = wine ]; then
    (cd "$HOME" && timeout 120 wine "$PROGRAM") || status=$?
else
    (cd "$HOME" && timeout 120 "$PROGRAM") || status=$?
fi
[ "$status" = 0 ] || Fail "$(basename "$PROGRAM") ended with status $status"
Log "PASSED: $(basename "$PROGRAM") on $BACKEND"
