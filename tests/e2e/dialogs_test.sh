#!/usr/bin/env bash
# Drives the desktop program's real dialogs as a person would, in a private X server, and checks what it
# wrote, byte for byte, against what quorvale-convert writes for the same choices.
#
#   dialogs_test.sh BACKEND CASE PROGRAM QUORVALE_CONVERT OUTDIR
#
#   BACKEND  gtk    the Linux program (GTK 3 dialogs)
#            wine   the Windows program, under Wine
#   CASE     file   "/file": choose season1/ep1.txt, then ep2.txt in the dialog shown again, then Escape
#            folder no argument: choose the folder show/ in the browser; its whole tree is converted
#            cancel no argument: Escape in the browser; nothing is converted, no second browser
#
# QUORVALE_CONVERT is a quorvale-convert that runs here ($QUORVALE_NATIVE_CONVERT wins when set); the
# Windows build passes the native build's. OUTDIR receives a screenshot of every dialog (the screen and
# the window alone), the program's output and, on a failure, the screen at that moment.
# Exit status 0 passed, 1 failed, 77 skipped (a tool or the native quorvale-convert is missing).
#
# Environment: QUORVALE_E2E_TIMEOUT (seconds allowed for each awaited effect, 30),
# QUORVALE_E2E_KEEP=1 (keep the temporary folder), QUORVALE_E2E_WINE_TEMPLATE (where the Wine prefix
# that every run copies is made once).

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"

if [ $# -ne 5 ]; then
    echo "usage: $0 gtk|wine file|folder|cancel PROGRAM QUORVALE_CONVERT OUTDIR" >&2
    exit 2
fi
BACKEND=$1
CASE=$2
PROGRAM=$3
CONVERT=${QUORVALE_NATIVE_CONVERT:-$4}

LoadBackend "$BACKEND"

OPEN_TITLE="Open"
BROWSER_TITLE="Browse to the starting folder:"

RequireTools Xvfb xdotool import xxd timeout "${BACKEND_TOOLS[@]}"
[ -f "$PROGRAM" ] || Fail "no program at $PROGRAM"
PROGRAM=$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")
[ -x "$CONVERT" ] || Skip "no native quorvale-convert at $CONVERT: build it (cmake --build build --target quorvale-convert) or set QUORVALE_NATIVE_CONVERT"
CONVERT=$(cd "$(dirname "$CONVERT")" && pwd)/$(basename "$CONVERT")

E2eInit "$5"
Log "$BACKEND $CASE: $PROGRAM"
StartDisplay
BackendSetUp

# The fixture sits in HOME: the Windows program's browser reaches it from the Desktop.
SUBS="$HOME/subtitles"
EXPECTED="$E2E_WORK/expected"
MakeFixture "$SUBS"
cp -a "$SUBS" "$EXPECTED" || Fail "cannot copy the fixture"

case "$CASE" in
file)
    Expect "$CONVERT" "$EXPECTED" show/season1/ep1.txt show/season1/ep2.txt
    BackendStart /file
    WaitForWindow "$OPEN_TITLE"
    first=$E2E_WINDOW
    Shot open-1 "$first"
    BackendEnterFile "$SUBS/show/season1/ep1.txt"
    Shot open-1-entered "$first"
    Keys Return
    WaitForFile "$SUBS/show/season1/ep1.vtt"

    # the dialog again, a new one, the first one gone
    WaitForWindow "$OPEN_TITLE" "$first"
    second=$E2E_WINDOW
    Shot open-2 "$second"
    BackendEnterFile "$SUBS/show/season1/ep2.txt"
    Shot open-2-entered "$second"
    Keys Return
    WaitForFile "$SUBS/show/season1/ep2.vtt"

    WaitForWindow "$OPEN_TITLE" "$first" "$second"
    Shot open-3 "$E2E_WINDOW"
    Keys Escape
    WaitForProgramEnd "$OPEN_TITLE"
    ;;
folder)
    Expect "$CONVERT" "$EXPECTED" show
    BackendStart
    WaitForWindow "$BROWSER_TITLE"
    Shot browser "$E2E_WINDOW"
    BackendEnterFolder "$SUBS/show"
    Shot browser-entered "$E2E_WINDOW"
    Keys Return
    # the whole tree is converted before the program ends
    WaitForProgramEnd "$BROWSER_TITLE"
    ;;
cancel)
    BackendStart
    WaitForWindow "$BROWSER_TITLE"
    Shot browser "$E2E_WINDOW"
    Keys Escape
    WaitForProgramEnd "$BROWSER_TITLE"
    ;;
*) Fail "unknown case '$CASE'" ;;
esac

SameTree "$SUBS" "$EXPECTED"
Log "PASSED: $BACKEND $CASE"
