#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package.sh, installed with apt-get, used from
# where it was installed (never the build tree), then removed, leaving nothing of it behind.
#
#   install_test.sh [PACKAGE.deb]     without one, `scripts/package.sh deb` builds dist/quorvale_*.deb
#
# What is used once installed: quorvale-convert (--version, the examples converted), the menu entry
# (validated, its icon and command found, both its actions started under Xvfb: the folder browser and
# the open-file dialog seen, then cancelled), the AppStream metadata, both man pages (found by man and
# rendered without a warning), the bash completion (loaded on demand by bash-completion).
#
# Needs root or sudo for apt-get. Refuses to run where quorvale is installed already, since it removes the
# package at the end; a run that fails half-way removes what it installed. Screenshots and the program's
# output go to build-deb/install-test/. Exit status 0 passed, 1 failed.

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
# shellcheck source=e2e/harness.sh
. "$HERE/e2e/harness.sh"
LoadBackend gtk

APP_ID=org.quorvale.Quorvale
DESKTOP=/usr/share/applications/$APP_ID.desktop
BROWSER_TITLE="Browse to the starting folder:"
OPEN_TITLE="Open"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# Another apt-get on the machine (a set-up script) holds the lock for a while: wait for it.
APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)

Installed() {
    dpkg-query -W -f='${Status}' quorvale 2>/dev/null | grep -q "install ok installed"
}

if Installed; then
    echo "quorvale is installed on this machine: this test would remove it. Remove it first (apt-get remove quorvale)." >&2
    exit 1
fi

DEB=${1:-}
if [ -z "$DEB" ]; then
    (cd "$ROOT" && scripts/package.sh deb) || { echo "FAILED: scripts/package.sh deb" >&2; exit 1; }
    DEB=$(ls "$ROOT"/dist/quorvale_*.deb)
fi
DEB=$(cd "$(dirname "$DEB")" && pwd)/$(basename "$DEB")
"$ROOT/scripts/install-deps.sh" deb-tests gui-tests || exit 1
RequireTools Xvfb xdotool import identify desktop-file-validate appstreamcli mandoc man groff

E2eInit "$ROOT/build-deb/install-test"
Log "package: $DEB"
VERSION=$(dpkg-deb -f "$DEB" Version)

# ---- installed

# Also what a failed removal leaves (configuration files).
RemoveIfLeft() {
    local state
    state=$(dpkg-query -W -f='${db:Status-Status}' quorvale 2>/dev/null)
    if [ -n "$state" ] && [ "$state" != not-installed ]; then
        echo "purging the package this run installed" >&2
        "${APT[@]}" purge quorvale >/dev/null 2>&1
    fi
}
E2eAtExit RemoveIfLeft
"${APT[@]}" install --no-install-recommends "$DEB" >"$E2E_OUT/apt-install.log" 2>&1 ||
    Fail "apt-get install failed: $(tail -n 5 "$E2E_OUT/apt-install.log")"
Installed || Fail "apt-get install did not install quorvale"
dpkg -L quorvale >"$E2E_WORK/files" || Fail "dpkg -L quorvale"
Log "installed $VERSION: $(grep -c . "$E2E_WORK/files") paths"

if grep -q '^/usr/local' "$E2E_WORK/files"; then
    Fail "the package puts files under /usr/local: $(grep '^/usr/local' "$E2E_WORK/files" | head -n 3)"
fi

# A minimal image may keep dpkg from unpacking man pages (a path-exclude in /etc/dpkg/dpkg.cfg.d): then they
# are checked as the package holds them.
MAN_DIR=/usr/share/man/man1
if grep -qsh '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    Log "dpkg on this machine leaves man pages out: checking them inside the package"
    dpkg-deb -x "$DEB" "$E2E_WORK/unpacked" || Fail "dpkg-deb -x $DEB"
    MAN_DIR=$E2E_WORK/unpacked/usr/share/man/man1
fi

for file in /usr/bin/quorvale /usr/bin/quorvale-convert "$DESKTOP" "/usr/share/metainfo/$APP_ID.metainfo.xml" \
    /usr/share/bash-completion/completions/quorvale-convert "/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"; do
    [ -f "$file" ] || Fail "$file is not installed"
done
for size in 16 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png
    [ -f "$icon" ] || Fail "$icon is not installed"
    actual=$(identify -format '%wx%h %m' "$icon" 2>&1)
    [ "$actual" = "${size}x$size PNG" ] || Fail "$icon is $actual, not a ${size}x$size PNG"
done
Log "programs, menu entry, metadata, completion and icons in place"

# ---- quorvale-convert

hash -r
[ "$(command -v quorvale-convert)" = /usr/bin/quorvale-convert ] ||
    Fail "quorvale-convert on PATH is $(command -v quorvale-convert), not the installed one"
actual=$(quorvale-convert --version 2>&1)
[ "$(head -n 1 <<<"$actual")" = "quorvale-convert $VERSION" ] && [[ "$(tail -n 1 <<<"$actual")" == "License MIT"* ]] ||
    Fail "quorvale-convert --version says '$actual'"
# The licence as Debian wants it: the machine-readable copyright file, Expat (MIT) for every file.
copyright=/usr/share/doc/quorvale/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
    grep -qx 'License: Expat' "$copyright" || Fail "$copyright does not give the MIT (Expat) licence"
# Its upstream contact is the home page the build was given (QUORVALE_HOMEPAGE_URL, as here), or there is
# none: never an address that nobody reads.
contact=$(sed -n 's/^Upstream-Contact: *//p' "$copyright")
[ "$contact" = "${QUORVALE_HOMEPAGE_URL:-}" ] ||
    Fail "$copyright gives the upstream contact '$contact', expected '${QUORVALE_HOMEPAGE_URL:-}'"

cp -r "$ROOT/examples" "$E2E_WORK/examples" || Fail "cannot copy the examples"
actual=$(quorvale-convert "$E2E_WORK/examples" 2>&1) || Fail "quorvale-convert on the examples failed: $actual"
[ "$actual" = "4 files converted, 16 cues written, 1 line passed over, 0 failures" ] ||
    Fail "quorvale-convert on the examples says '$actual'"
for vtt in ep3-cp1252.vtt ep4-pal.vtt season1/ep1.vtt season1/ep2.vtt; do
    [ "$(head -c 11 "$E2E_WORK/examples/$vtt" | od -An -tx1 | tr -d " \n")" = efbbbf5745425654540d0a ] ||
        Fail "$vtt does not begin with the byte-order mark and WEBVTT"
done
Log "quorvale-convert $VERSION converted the examples"

# Completion as a user's shell gets it: bash-completion loads the file by the command's name on first use.
actual=$(bash -c '
    . /usr/share/bash-completion/bash_completion
    __load_completion quorvale-convert || exit 1
    COMP_WORDS=(quorvale-convert --ver) COMP_CWORD=1 COMP_LINE="quorvale-convert --ver" COMP_POINT=22
    "$(complete -p quorvale-convert | sed "s/.*-F \([^ ]*\) .*/\1/")" quorvale-convert --ver quorvale-convert
    echo "${COMPREPLY[*]}"' 2>&1)
[ "$actual" = "--verbose --version" ] || Fail "completing 'quorvale-convert --ver' gives '$actual'"
actual=$(bash -c '
    . /usr/share/bash-completion/bash_completion
    __load_completion quorvale-convert || exit 1
    COMP_WORDS=(quorvale-convert --encoding cp9) COMP_CWORD=2 COMP_LINE="quorvale-convert --encoding cp9"
    COMP_POINT=31
    "$(complete -p quorvale-convert | sed "s/.*-F \([^ ]*\) .*/\1/")" quorvale-convert cp9 --encoding
    echo "${COMPREPLY[*]}"' 2>&1)
[ "$actual" = "cp949 cp932 cp936 cp950" ] || Fail "completing 'quorvale-convert --encoding cp9' gives '$actual'"
Log "bash completes quorvale-convert's options"

# ---- menu entry and metadata

actual=$(desktop-file-validate "$DESKTOP" 2>&1) && [ -z "$actual" ] || Fail "desktop-file-validate: $actual"
actual=$(appstreamcli validate --no-net "/usr/share/metainfo/$APP_ID.metainfo.xml" 2>&1) ||
    Fail "appstreamcli validate: $actual"

# DesktopKey GROUP KEY: the key's value in the installed desktop file.
DesktopKey() {
    awk -v group="[$1]" -v key="$2" '
        /^\[/ { in_group = ($0 == group); next }
        in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$DESKTOP"
}
icon=$(DesktopKey "Desktop Entry" Icon)
[ -f "/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || Fail "the menu entry's icon '$icon' is not installed"
[ "$(DesktopKey "Desktop Entry" Terminal)" = false ] || Fail "the menu entry runs in a terminal"
[ "$(DesktopKey "Desktop Entry" Actions)" = "convert-files;" ] || Fail "the menu entry has no action convert-files"
MAIN_EXEC=$(DesktopKey "Desktop Entry" Exec)
ACTION_EXEC=$(DesktopKey "Desktop Action convert-files" Exec)
Log "menu entry valid: Exec=$MAIN_EXEC, action Exec=$ACTION_EXEC"

# ---- man pages

for page in quorvale quorvale-convert; do
    source=$MAN_DIR/$page.1.gz
    [ -f "$source" ] || Fail "$source is not installed"
    if [ "$MAN_DIR" = /usr/share/man/man1 ]; then
        [ "$(man -w "$page" 2>&1)" = "$source" ] || Fail "man -w $page finds '$(man -w "$page" 2>&1)'"
    fi
    # what man shows, with every groff warning on, then the page on its own through both formatters
    MANWIDTH=80 man --warnings=w -l "$source" >"$E2E_OUT/$page.txt" 2>"$E2E_WORK/man.err" ||
        Fail "man $page failed: $(cat "$E2E_WORK/man.err")"
    [ -s "$E2E_WORK/man.err" ] && Fail "man $page warns: $(cat "$E2E_WORK/man.err")"
    grep -q '^EXIT STATUS' "$E2E_OUT/$page.txt" || Fail "man $page shows no EXIT STATUS section"
    actual=$(zcat "$source" | groff -mandoc -ww -z 2>&1) && [ -z "$actual" ] || Fail "groff warns on $page: $actual"
    actual=$(zcat "$source" | mandoc -T lint -W warning 2>&1) || Fail "mandoc -T lint on $page: $actual"
done
Log "both man pages render without a warning (text in $E2E_OUT)"

# ---- the desktop program, started as the menu starts it

StartDisplay
BackendSetUp
[ "$(command -v quorvale)" = /usr/bin/quorvale ] || Fail "quorvale on PATH is $(command -v quorvale), not the installed one"

# RunFromMenu EXEC TITLE SHOT: starts the command line of the menu entry, sees its dialog, cancels it.
RunFromMenu() {
    local words
    read -ra words <<<"$1"
    [[ "$1" != *%* ]] || Fail "the Exec line '$1' has field codes, which this test does not expand"
    StartProgram "${words[@]}"
    WaitForWindow "$2"
    Shot "$3" "$E2E_WINDOW"
    Keys Escape
    WaitForProgramEnd "$2"
    # in this shell, not in $(...): only the shell that started the program can wait for its status
    AppStatus >/dev/null
    [ "$E2E_APP_STATUS" = 0 ] || Fail "'$1' ended with status $E2E_APP_STATUS after a cancel"
}
RunFromMenu "$MAIN_EXEC" "$BROWSER_TITLE" menu-folder-browser
RunFromMenu "$ACTION_EXEC" "$OPEN_TITLE" menu-open-file

# ---- removed

"${APT[@]}" remove quorvale >"$E2E_OUT/apt-remove.log" 2>&1 ||
    Fail "apt-get remove failed: $(tail -n 5 "$E2E_OUT/apt-remove.log")"
Installed && Fail "quorvale is still installed after apt-get remove"
hash -r
command -v quorvale quorvale-convert >/dev/null && Fail "a program is still on PATH: $(command -v quorvale quorvale-convert)"
# Files and links go with the package; a folder may stay only while another package owns it or something
# else put files in it.
left=()
while IFS= read -r path; do
    if [ -L "$path" ] || [ -f "$path" ]; then
        left+=("$path")
    elif [ -d "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
        left+=("$path/")
    fi
done <"$E2E_WORK/files"
[ ${#left[@]} -eq 0 ] || Fail "left behind after apt-get remove: ${left[*]}"
Log "apt-get remove took all $(grep -c . "$E2E_WORK/files") paths away"
Log "PASSED: install test"
