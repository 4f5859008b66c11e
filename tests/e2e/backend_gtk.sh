# The Linux program's GTK 3 dialogs (sourced by dialogs_test.sh).

# shellcheck disable=SC2034 # read by dialogs_test.sh
BACKEND_TOOLS=()

# An environment in which GTK warns of nothing and keeps nothing between runs: no accessibility bus, no
# session bus, settings in memory, local files only, and the user's folders (the Recent list) in the
# run's temporary folder.
BackendSetUp() {
    export HOME="$E2E_WORK/home"
    export XDG_CONFIG_HOME="$E2E_WORK/xdg/config" XDG_DATA_HOME="$E2E_WORK/xdg/data"
    export XDG_CACHE_HOME="$E2E_WORK/xdg/cache" XDG_STATE_HOME="$E2E_WORK/xdg/state"
    export XDG_RUNTIME_DIR="$E2E_WORK/xdg/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
        "$XDG_RUNTIME_DIR" || Fail "cannot create the GTK folders"
    chmod 700 "$XDG_RUNTIME_DIR"
    export NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory GIO_USE_VFS=local
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
    # on the private X server, even from a Wayland session
    export GDK_BACKEND=x11
    unset WAYLAND_DISPLAY SESSION_MANAGER GTK_MODULES
}

BackendStart() {
    StartProgram "$PROGRAM" "$@"
}

# BackendEnterFile PATH, BackendEnterFolder PATH: the choice made in the focused dialog, up to the
# Return that confirms it (the caller's).

# The open dialog: the location entry (ctrl+l) takes a whole path. A Return sent at once after the
# typing is swallowed.
BackendEnterFile() {
    Keys ctrl+l
    TypeText "$1"
    sleep 0.3
}

# The folder dialog: typing a path opens the location entry, which completes inline; a Return could
# choose the completion instead (and GTK might create that folder), so Delete drops it first.
BackendEnterFolder() {
    TypeText "$1"
    sleep 0.3
    Keys Delete
}
