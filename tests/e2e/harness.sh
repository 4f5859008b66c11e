# Shared by the end-to-end tests (sourced, not run): a private X server, the program under test started
# and watched by its PID, waits on effects with a deadline, finding and focusing windows without a window
# manager, screenshots, the subtitle fixture and the comparison with what quorvale-convert writes.
#
# Exit statuses: 0 passed, 1 failed, 77 skipped (CTest's SKIP_RETURN_CODE).
#
# Every run works in its own temporary folder ($E2E_WORK) and keeps its screenshots and the program's
# output in $E2E_OUT. The EXIT trap ends what the run started (the program by its PID, the X server, and
# any clean-up a backend adds with E2eAtExit) and removes the temporary folder unless
# QUORVALE_E2E_KEEP=1.

set -u
# A '.' decimal point in $EPOCHREALTIME, and UTF-8 for GTK.
export LC_ALL=C.UTF-8

E2E_TIMEOUT=${QUORVALE_E2E_TIMEOUT:-30} # seconds allowed for each awaited effect
E2E_WORK=""
E2E_OUT=""
E2E_XVFB_PID=""
E2E_XVFB_DISPLAY=""
E2E_APP_PID=""
E2E_APP_STATUS=""
E2E_WINDOW=""
E2E_WATCH_PROGRAM=1 # WaitFor fails at once when the program ends before the effect
E2E_AT_EXIT=()
E2E_STARTED_US=${EPOCHREALTIME/./}

# ---- reporting

E2eElapsed() {
    local now=${EPOCHREALTIME/./}
    local ms=$(((now - E2E_STARTED_US) / 1000))
    printf '%d.%01d' $((ms / 1000)) $((ms % 1000 / 100))
}

Log() {
    printf '[%6ss] %s\n' "$(E2eElapsed)" "$*"
}

Skip() {
    echo "SKIPPED: $*"
    exit 77
}

# Reports the failure with what helps to see why (the screen, the windows, the program's stderr) and
# exits; the EXIT trap then ends the program.
Fail() {
    echo "FAILED: $*" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "$E2E_XVFB_PID" ]; then
        timeout 10 import -window root "$E2E_OUT/failure.png" 2>/dev/null &&
            echo "screen at the failure: $E2E_OUT/failure.png" >&2
        echo "visible windows:" >&2
        local id name
        for id in $(timeout 5 xdotool search --onlyvisible --name '.' 2>/dev/null); do
            name=$(timeout 5 xdotool getwindowname "$id" 2>/dev/null)
            echo "  $id '$name'" >&2
        done
    fi
    if [ -s "$E2E_OUT/program.stderr" ]; then
        echo "the program's stderr (last lines):" >&2
        tail -n 20 "$E2E_OUT/program.stderr" | sed 's/^/  /' >&2
    fi
    exit 1
}

# Loads backend_<name>.sh (gtk or wine): its environment, its helpers and BACKEND_TOOLS.
LoadBackend() {
    case "$1" in
    gtk | wine)
        # shellcheck source=/dev/null
        . "$(dirname "${BASH_SOURCE[0]}")/backend_$1.sh"
        ;;
    *)
        echo "unknown backend '$1'" >&2
        exit 2
        ;;
    esac
}

RequireTools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || Skip "$tool is not installed (scripts/install-deps.sh gui-tests)"
    done
}

# ---- set-up and clean-up

# E2eInit OUTDIR: the output folder (emptied) and the temporary folder, and the EXIT trap.
E2eInit() {
    E2E_OUT=$1
    rm -rf "$E2E_OUT"
    mkdir -p "$E2E_OUT" || Fail "cannot create $E2E_OUT"
    E2E_OUT=$(cd "$E2E_OUT" && pwd -P)
    # Resolved, so that the paths typed into dialogs are the ones the programs report.
    E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-e2e.XXXXXX") || Fail "cannot create a temporary folder"
    E2E_WORK=$(cd "$E2E_WORK" && pwd -P)
    trap E2eCleanUp EXIT
    trap 'exit 1' INT TERM HUP
}

# E2eAtExit FUNCTION: called when the run ends, before the X server goes.
E2eAtExit() {
    E2E_AT_EXIT+=("$1")
}

E2eCleanUp() {
    local status=$?
    trap - EXIT
    if [ -n "$E2E_APP_PID" ] && AppRunning; then
        echo "ending the program under test (PID $E2E_APP_PID)" >&2
        StopProcess "$E2E_APP_PID"
    fi
    local function
    for function in "${E2E_AT_EXIT[@]}"; do
        "$function"
    done
    if [ -n "$E2E_XVFB_PID" ]; then
        StopDisplay
    fi
    if [ -n "$E2E_WORK" ] && [ -d "$E2E_WORK" ]; then
        if [ "${QUORVALE_E2E_KEEP:-0}" = 1 ]; then
            echo "kept $E2E_WORK" >&2
        else
            rm -rf "$E2E_WORK"
        fi
    fi
    exit "$status"
}

# StopProcess PID: TERM, then KILL after 5 s; a child of this shell is also reaped.
StopProcess() {
    local pid=$1 _
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do
        ProcessRunning "$pid" || break
        sleep 0.1
    done
    ProcessRunning "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# True while PID runs. A child that has ended stays a zombie until it is waited for: that counts as ended.
ProcessRunning() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}

ProcessEnded() {
    ! ProcessRunning "$1"
}

# ---- waiting

# WaitFor WHAT COMMAND...: polls COMMAND until it succeeds, for at most $E2E_TIMEOUT seconds. While a
# program runs under test, its end before the effect came fails at once.
WaitFor() {
    local what=$1
    shift
    local deadline=$((${EPOCHREALTIME/./} + E2E_TIMEOUT * 1000000))
    while :; do
        "$@" && return 0
        if [ "$E2E_WATCH_PROGRAM" = 1 ] && [ -n "$E2E_APP_PID" ] && ! AppRunning; then
            # one more look: the effect and the end may have come together
            "$@" && return 0
            Fail "the program ended (status $(AppStatus)) while waiting for $what"
        fi
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || Fail "timed out after ${E2E_TIMEOUT} s waiting for $what"
        sleep 0.1
    done
}

WaitForFile() {
    WaitFor "$1 to appear" test -f "$1"
    Log "$(basename "$1") written"
}

# ---- the X server

# StartDisplay: an Xvfb on the first free display number from 20 on, exported as DISPLAY.
StartDisplay() {
    local n
    unset DISPLAY
    for n in $(seq 20 99); do
        # a display in use has its lock file or its socket; a server of another /tmp (when this runs in
        # a chroot) shows only by its abstract socket, which clients here would reach first
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$E2E_OUT/xvfb.log" 2>&1 &
        E2E_XVFB_PID=$!
        E2E_XVFB_DISPLAY=$n
        if WaitForDisplay ":$n"; then
            export DISPLAY=":$n"
            Log "Xvfb on $DISPLAY (PID $E2E_XVFB_PID)"
            return 0
        fi
        # another server took the number first: try the next
        wait "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=""
    done
    Fail "no X server could be started (see $E2E_OUT/xvfb.log)"
}

# WaitForDisplay :N: true once the server answers, false when it ended (its number was taken).
WaitForDisplay() {
    local deadline=$((${EPOCHREALTIME/./} + 30000000))
    while ProcessRunning "$E2E_XVFB_PID"; do
        DISPLAY=$1 timeout 5 xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || Fail "Xvfb on $1 gave no answer in 30 s"
        sleep 0.1
    done
    return 1
}

StopDisplay() {
    StopProcess "$E2E_XVFB_PID"
    # a server that had to be killed leaves its lock behind
    local lock="/tmp/.X$E2E_XVFB_DISPLAY-lock"
    if [ "$(tr -d ' ' 2>/dev/null <"$lock")" = "$E2E_XVFB_PID" ]; then
        rm -f "$lock" "/tmp/.X11-unix/X$E2E_XVFB_DISPLAY"
    fi
    E2E_XVFB_PID=""
}

# ---- the program under test

# StartProgram COMMAND...: starts it in the background in $HOME (where a dialog may open first), its
# output kept in $E2E_OUT.
StartProgram() {
    (cd "$HOME" && exec "$@") >"$E2E_OUT/program.stdout" 2>"$E2E_OUT/program.stderr" &
    E2E_APP_PID=$!
    E2E_APP_STATUS=""
    Log "started $(basename "$1") ${*:2} (PID $E2E_APP_PID)"
}

AppRunning() {
    ProcessRunning "$E2E_APP_PID"
}

AppStatus() {
    if [ -z "$E2E_APP_STATUS" ] && ! AppRunning; then
        wait "$E2E_APP_PID" 2>/dev/null
        E2E_APP_STATUS=$?
    fi
    echo "${E2E_APP_STATUS:-running}"
}

WaitForProgramEnd() {
    E2E_WATCH_PROGRAM=0
    WaitFor "the program to end" ProcessEnded "$E2E_APP_PID"
    E2E_WATCH_PROGRAM=1
    Log "the program ended (status $(AppStatus))"
    # no dialog of it may stay on the screen
    local title
    for title in "$@"; do
        [ -z "$(FindWindows "$title")" ] || Fail "a window '$title' is still on the screen after the program ended"
    done
}

# ---- windows

# FindWindows TITLE: the ids of the visible windows with exactly this title.
FindWindows() {
    local pattern
    pattern=$(printf '%s' "$1" | sed 's/[][\.^$*+?(){}|]/\\&/g')
    timeout 5 xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null
}

# FindNewWindow TITLE [OLD_ID...]: sets E2E_WINDOW to a visible window with this title that is none of
# the old ones.
FindNewWindow() {
    local title=$1 id old
    shift
    for id in $(FindWindows "$title"); do
        for old in "$@"; do
            [ "$id" = "$old" ] && continue 2
        done
        E2E_WINDOW=$id
        return 0
    done
    return 1
}

# WaitForWindow TITLE [OLD_ID...]: waits for a new window with this title, checks that none of the old
# ones is still on the screen, focuses it and takes its screenshot.
WaitForWindow() {
    local title=$1 old
    shift
    WaitFor "a window '$title'" FindNewWindow "$title" "$@"
    Log "window '$title' is up ($E2E_WINDOW)"
    for old in "$@"; do
        FindWindows "$title" | grep -qx "$old" && Fail "the previous window '$title' ($old) is still on the screen"
    done
    FocusWindow "$E2E_WINDOW"
}

# No window manager: point at the window, then give it the focus. The pointer then rests in the bottom
# left corner, where no control shows a tooltip over the screenshots.
FocusWindow() {
    local HEIGHT
    timeout 10 xdotool mousemove --window "$1" 20 20 || Fail "cannot move the pointer to window $1"
    timeout 10 xdotool windowfocus --sync "$1" || Fail "cannot focus window $1"
    eval "$(timeout 10 xdotool getwindowgeometry --shell "$1" | grep -E '^HEIGHT=[0-9]+$')"
    [ -n "${HEIGHT:-}" ] && timeout 10 xdotool mousemove --window "$1" 2 $((HEIGHT - 2))
}

# Keys and text go to the focused window.
Keys() {
    timeout 10 xdotool key --delay 50 "$@" || Fail "cannot send the keys $*"
}

TypeText() {
    timeout 30 xdotool type --delay 20 -- "$1" || Fail "cannot type '$1'"
}

# Shot NAME [WINDOW]: the whole screen as NAME.png, and the window alone as NAME-window.png.
Shot() {
    # a window just mapped may not be painted yet; the picture is for people, nothing waits on it
    sleep 0.5
    timeout 10 import -window root "$E2E_OUT/$1.png" || Fail "cannot take a screenshot"
    if [ $# -ge 2 ]; then
        timeout 10 import -window "$2" "$E2E_OUT/$1-window.png" || Fail "cannot take a screenshot of window $2"
    fi
}

# ---- fixture and comparison

# MakeFixture DIR: subtitle lists in the three encodings that the samples show, in a small tree:
#   DIR/outside.txt                          beside the folder that folder mode chooses
#   DIR/show/ep3-cp1252.txt                  Windows-1252
#   DIR/show/ep4-pal.txt                     UTF-8, times with colons (PAL, 25 frames a second)
#   DIR/show/notes.md                        not a subtitle list
#   DIR/show/season1/ep1.txt                 UTF-16LE with its byte-order mark
#   DIR/show/season1/ep2.txt                 UTF-8
#   DIR/show/season1/extras/Trailer.TXT      Windows-1252, extension in capitals
#   DIR/show/season2/                        empty
MakeFixture() {
    local dir=$1 examples
    examples="$(dirname "${BASH_SOURCE[0]}")/../../examples"
    mkdir -p "$dir/show/season1/extras" "$dir/show/season2" &&
        cp "$examples/season1/ep2.txt" "$dir/outside.txt" &&
        cp "$examples/ep3-cp1252.txt" "$dir/show/ep3-cp1252.txt" &&
        cp "$examples/ep4-pal.txt" "$dir/show/ep4-pal.txt" &&
        printf 'Notes on the show, not a subtitle list.\n00;00;01;00 00;00;02;00 not a cue\n' >"$dir/show/notes.md" &&
        cp "$examples/season1/ep1.txt" "$examples/season1/ep2.txt" "$dir/show/season1/" &&
        cp "$examples/ep3-cp1252.txt" "$dir/show/season1/extras/Trailer.TXT" ||
        Fail "cannot make the fixture in $dir"
}

# Expect CONVERT EXPECTED_DIR [PATH...]: a copy of the fixture is already in EXPECTED_DIR; converts the
# PATHs in it (relative to it) with quorvale-convert. No PATH: nothing is converted.
Expect() {
    local convert=$1 dir=$2
    shift 2
    [ $# -eq 0 ] && return 0
    (cd "$dir" && "$convert" "$@") >"$E2E_OUT/convert.log" 2>&1 ||
        Fail "quorvale-convert failed on the expected copy: $(cat "$E2E_OUT/convert.log")"
}

# SameTree ACTUAL EXPECTED: the same entries, and every file byte for byte the same; a hex diff of the
# first difference otherwise.
SameTree() {
    local actual=$1 expected=$2 listing file
    listing=$(diff <(cd "$expected" && find . -mindepth 1 | sort) <(cd "$actual" && find . -mindepth 1 | sort))
    [ -z "$listing" ] || Fail "the files differ from what quorvale-convert gives ('<' only expected, '>' only written):
$listing"
    while IFS= read -r file; do
        if ! cmp -s "$expected/$file" "$actual/$file"; then
            echo "--- expected $file" >&2
            echo "+++ written" >&2
            diff <(xxd "$expected/$file") <(xxd "$actual/$file") | head -n 20 >&2
            Fail "$file differs from what quorvale-convert writes"
        fi
    done < <(cd "$expected" && find . -type f | sort)
    Log "$(cd "$actual" && find . -name '*.vtt' | wc -l) .vtt files, the same as quorvale-convert's"
}
