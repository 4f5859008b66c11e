# The Windows program under Wine (sourced by dialogs_test.sh).
#
# Each run has its own Wine prefix, copied from a template made once (wineboot takes about 10 s, a copy
# about 2 s) in $QUORVALE_E2E_WINE_TEMPLATE, and its own HOME, which Wine shows as the Desktop.

# shellcheck disable=SC2034 # read by dialogs_test.sh
BACKEND_TOOLS=(wine wineboot wineserver flock)

WINE_TEMPLATE=${QUORVALE_E2E_WINE_TEMPLATE:-${TMPDIR:-/tmp}/quorvale-e2e-wine-$(id -u)}

# No Mono or Gecko prompts, no menu entries or file associations on the host.
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Made under a lock, as tests of several builds may start together; remade when Wine changes. Wine and
# its server must not inherit the lock's descriptor (9), or they would hold the lock while they run.
PrepareTemplate() {
    local version
    version=$(wine --version 2>/dev/null)
    mkdir -p "$WINE_TEMPLATE" || Fail "cannot create $WINE_TEMPLATE"
    (
        flock 9 || exit 1
        [ "$(cat "$WINE_TEMPLATE/ready" 2>/dev/null)" = "$version" ] && exit 0
        rm -rf "${WINE_TEMPLATE:?}/prefix" "${WINE_TEMPLATE:?}/home" "${WINE_TEMPLATE:?}/ready"
        mkdir -p "$WINE_TEMPLATE/home" || exit 1
        # no window appears: made without a display
        export WINEPREFIX="$WINE_TEMPLATE/prefix" HOME="$WINE_TEMPLATE/home"
        env -u DISPLAY wineboot -i >"$WINE_TEMPLATE/wineboot.log" 2>&1 9>&- || exit 1
        # Without a window manager every window that closes costs Wine 2 s unless it manages them itself.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
            >>"$WINE_TEMPLATE/wineboot.log" 2>&1 9>&- || exit 1
        # ends the server, which writes the registry out
        wineserver -k >>"$WINE_TEMPLATE/wineboot.log" 2>&1 9>&-
        wineserver -w 9>&-
        [ -f "$WINE_TEMPLATE/prefix/system.reg" ] || exit 1
        echo "$version" >"$WINE_TEMPLATE/ready"
    ) 9>"$WINE_TEMPLATE/lock" || Fail "cannot prepare the Wine prefix in $WINE_TEMPLATE (see wineboot.log there)"
}

BackendSetUp() {
    PrepareTemplate
    export HOME="$E2E_WORK/home"
    export WINEPREFIX="$E2E_WORK/prefix"
    mkdir -p "$HOME" || Fail "cannot create $HOME"
    cp -a "$WINE_TEMPLATE/prefix" "$WINEPREFIX" || Fail "cannot copy the Wine prefix"
    # The user's Desktop, Documents, ... link to the HOME the prefix was made with: this run's instead.
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ] && [ "$(readlink "$link")" = "$WINE_TEMPLATE/home" ]; then
            ln -sfn "$HOME" "$link" || Fail "cannot relink $link"
        fi
    done
    E2eAtExit EndWine
    Log "Wine prefix ready"
}

# Ends whatever still runs in this run's prefix: its server, and the explorer and services it started.
EndWine() {
    timeout 20 wineserver -k 2>/dev/null
    timeout 20 wineserver -w 2>/dev/null
}

BackendStart() {
    StartProgram wine "$PROGRAM" "$@"
}

# BackendEnterFile PATH, BackendEnterFolder PATH: the choice made in the focused dialog, up to the
# Return that confirms it (the caller's).

# The open dialog takes the whole path of a file as Wine sees it: Z: is the Unix root.
BackendEnterFile() {
    TypeText "Z:${1//\//\\}"
}

# The folder browser, from the keyboard: Tab Tab reaches the tree, whose top is the Desktop (this run's
# HOME); then for each level the folder's name selects it and Right expands it. The tree's type-ahead
# forgets what was typed after about 0.5 s: a pause between levels keeps the names apart. Return then
# chooses the selected folder.
#
# The path starts at the Desktop, not at "/" (Z:): should a keystroke be lost, the selection stays on a
# folder above the target, and Return then converts that folder's whole tree. From the Desktop that is
# this run's own HOME; from "/" it would be every .txt file on the machine.
BackendEnterFolder() {
    local relative=${1#"$HOME"/} name names
    [ "$relative" != "$1" ] || Fail "the folder to choose must be under $HOME"
    IFS=/ read -r -a names <<<"$relative"
    Keys Tab Tab
    for name in "${names[@]}"; do
        TypeText "$name"
        Keys Right
        sleep 0.6
    done
}
