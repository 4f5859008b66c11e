#!/bin/sh
# Runs a Windows program under Wine and exits with its exit status (the low 8 bits, as Wine gives it).
#
#   cmake/wine-run.sh PROGRAM.exe [ARG...]
#   cmake/wine-run.sh --server start|stop BUILD-DIR
#
# The program runs in a private 32-bit Wine prefix, made once and then reused: by default in "wine/"
# of the CMake build folder that holds the program (the nearest folder above it with a CMakeCache.txt),
# or in $QUORVALE_WINE_DIR when that is set. Runs may start in parallel (ctest -j): the first one makes
# the prefix under a lock while the others wait for it. No X display is needed for console programs;
# an existing $DISPLAY is passed on for programs that open windows.
#
# Exit status 125 means the runner itself failed (no Wine, no prefix), not the program.
#
# Wine's server for a prefix ends a few seconds after its last program; a program that starts just
# then fails with "a wine server seems to be running, but I cannot connect to it". "--server start"
# keeps one server running until "--server stop", so that programs started in parallel (ctest -j)
# always find it up.
set -u

Fail() {
    echo "wine-run: $*" >&2
    exit 125
}

server=""
if [ "${1:-}" = "--server" ]; then
    [ $# -eq 3 ] && { [ "$2" = start ] || [ "$2" = stop ]; } ||
        Fail "usage: wine-run.sh --server start|stop BUILD-DIR"
    server=$2
    [ -f "$3/CMakeCache.txt" ] || Fail "not a CMake build folder: $3"
    set -- "$3/CMakeCache.txt"
fi
[ $# -ge 1 ] || Fail "usage: wine-run.sh PROGRAM.exe [ARG...]"
[ -f "$1" ] || Fail "no such program: $1"
command -v wine >/dev/null 2>&1 || Fail "wine is not installed"
command -v flock >/dev/null 2>&1 || Fail "flock (util-linux) is not installed"

FindStateDir() {
    if [ -n "${QUORVALE_WINE_DIR:-}" ]; then
        echo "$QUORVALE_WINE_DIR"
        return
    fi
    dir=$(cd "$(dirname "$1")" && pwd -P) || return 1
    while [ "$dir" != "/" ]; do
        if [ -f "$dir/CMakeCache.txt" ]; then
            echo "$dir/wine"
            return
        fi
        dir=$(dirname "$dir")
    done
    echo "${TMPDIR:-/tmp}/quorvale-wine-$(id -u)"
}

state=$(FindStateDir "$1") || Fail "cannot locate the folder of $1"
mkdir -p "$state" || Fail "cannot create $state"
state=$(cd "$state" && pwd -P) || Fail "cannot enter $state"

export WINEPREFIX="$state/prefix"
export WINEARCH=win32
export WINEDEBUG="${QUORVALE_WINEDEBUG:--all}"
# No Mono or Gecko install prompts, no menu entries or file associations on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the prefix's Desktop and Documents to $HOME: keep that inside the state folder too.
export HOME="$state/home"

# Makes the prefix. Called with the lock held. Wine and its server must not inherit the lock's
# descriptor (9), or they would hold the lock for as long as they run.
MakePrefix() {
    rm -rf "$WINEPREFIX" "$HOME" "$state/ready"
    mkdir -p "$HOME" || return 1
    log="$state/wineboot.log"
    wineboot -i >"$log" 2>&1 9>&- || return 1
    # Without a window manager every window that closes costs Wine 2 s unless it manages them itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$log" 2>&1 9>&- || return 1
    # Stops the prefix's server now, which also writes the registry out to the prefix.
    wineserver -k >>"$log" 2>&1 9>&-
    [ -f "$WINEPREFIX/system.reg" ] || return 1
    touch "$state/ready"
}

if [ ! -f "$state/ready" ]; then
    (
        flock 9 || exit 1
        # Another run may have made it while this one waited for the lock.
        [ -f "$state/ready" ] && exit 0
        started=$(date +%s)
        MakePrefix || {
            cat "$state/wineboot.log" >&2
            exit 1
        }
        echo "wine-run: prepared $WINEPREFIX in $(($(date +%s) - started)) s" >&2
    ) 9>"$state/lock" || Fail "cannot prepare the Wine prefix in $WINEPREFIX"
fi

case "$server" in
    start)
        wineserver -p </dev/null >/dev/null 2>&1 9>&- || Fail "cannot start the Wine server"
        # The first program also starts the prefix's own services, which then live as long as the
        # server: start them here, so that they hold no test's output open.
        exec wine cmd.exe /c exit </dev/null >/dev/null 2>&1
        ;;
    stop) exec wineserver -k </dev/null >/dev/null 2>&1 ;;
esac
exec wine "$@"
