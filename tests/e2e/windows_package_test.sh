#!/usr/bin/env bash
# The Windows release as a user meets it, under Wine, in a fresh prefix: the zip's contents (the
# licence, a README that lists every option and the JSON report's fields) and the programs' resources,
# their version the build's, uninstall.exe described as the uninstaller;
# an older version installed silently; with its Quorvale.exe running, a silent upgrade and a silent
# uninstall refused with nothing changed, then the upgrade done interactively (every page seen, the
# request to close the program answered); an older installer refused over the newer version; the
# files, the Start-menu shortcuts, the Apps & features entry and the PATH option; the examples converted
# by the installed quorvale-convert.exe, byte for byte as the native converter converts them; the
# installed Quorvale.exe started as each shortcut starts it, showing its dialog; a silent uninstall that
# leaves nothing of ours (nor on the PATH) and keeps what the user made; a machine PATH too long for
# the installer to read left as it is by an install with /AddToPath and by the uninstaller.
#
#   windows_package_test.sh DIST_DIR QUORVALE_CONVERT OUTDIR
#
# DIST_DIR holds Quorvale-<version>-setup.exe and Quorvale-<version>-win32.zip (scripts/package.sh
# windows); QUORVALE_CONVERT is a quorvale-convert built for this machine from the same sources: its
# --version gives <version>. OUTDIR receives screenshots (the installer's pages: installer-*.png) and
# logs. Exit status 0 passed, 1 failed, 77 skipped (a tool is missing).

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 DIST_DIR QUORVALE_CONVERT OUTDIR" >&2
    exit 2
fi
LoadBackend wine
RequireTools Xvfb xdotool import xxd timeout script makensis wrestool strings python3 "${BACKEND_TOOLS[@]}"

DIST=$(cd "$1" && pwd) || Fail "no folder $1"
CONVERT=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -x "$CONVERT" ] || Skip "no native quorvale-convert at $2"
# The version of this build, as the programs say it.
VERSION=$("$CONVERT" --version | head -n 1)
VERSION=${VERSION#quorvale-convert }
SETUP="$DIST/Quorvale-$VERSION-setup.exe"
[ -f "$SETUP" ] || Fail "no $SETUP (scripts/package.sh windows)"
ZIP="$DIST/Quorvale-$VERSION-win32.zip"
[ -f "$ZIP" ] || Fail "no $ZIP beside the installer"

E2eInit "$3"
Log "installer $SETUP, version $VERSION"

# ---- the zip

UNZIPPED="$E2E_WORK/zip"
"$CONVERT" --help >"$E2E_WORK/help.txt" || Fail "$CONVERT --help failed"
python3 - "$ZIP" "$UNZIPPED" "Quorvale-$VERSION-win32" "$VERSION" "$E2E_WORK/help.txt" "$HERE/../../LICENSE" <<'PY' || Fail "the zip's contents are not as shipped"
import re, sys, zipfile
path, dest, folder, version, help_path, licence_path = sys.argv[1:]
with zipfile.ZipFile(path) as z:
    names = [i.filename for i in z.infolist()]
    expected = sorted([folder + "/"] + [f"{folder}/{n}" for n in ("LICENSE.txt", "Quorvale.exe", "README.txt", "quorvale-convert.exe")])
    if names != expected:
        sys.exit(f"zip holds {names}, expected {expected} in this order")
    if z.testzip() is not None:
        sys.exit("a member of the zip is damaged")
    texts = {}
    for name in ("README.txt", "LICENSE.txt"):
        text = z.read(f"{folder}/{name}")
        if b"\r\n" not in text or b"\n" in text.replace(b"\r\n", b""):
            sys.exit(f"{name} must have CR LF line ends")
        texts[name] = text.decode("utf-8").replace("\r\n", "\n")
    if texts["LICENSE.txt"] != open(licence_path, encoding="utf-8").read():
        sys.exit("LICENSE.txt is not the licence")
    readme = texts["README.txt"]
    if version not in readme or "MIT" not in readme:
        sys.exit("README.txt must name the version and the licence")
    # every option of the help, and the Windows wording
    options = sorted(set(re.findall(r"(?<![\w-])--?[A-Za-z][\w-]*", open(help_path).read())))
    missing = [o for o in options if o not in readme]
    if missing or "as an Administrator" not in readme or " root" in readme:
        sys.exit(f"README.txt lacks the options {missing} or speaks of root")
    # The help there points to README.txt for the JSON report's fields, not to a man page Windows has not.
    if "(the fields are in README.txt)" not in readme or "man page" in readme or '{"type":"summary"' not in readme:
        sys.exit("README.txt lacks the JSON report's fields, or points to a man page")
    z.extractall(dest)
PY
BIN="$UNZIPPED/Quorvale-$VERSION-win32"
Log "zip: the folder Quorvale-$VERSION-win32 with the two programs, README.txt (every option) and LICENSE.txt"

# ---- what the shipped programs declare

bash "$HERE/../exe_checks.sh" "$BIN/Quorvale.exe" "$VERSION" >"$E2E_OUT/exe_checks.log" 2>&1 ||
    Fail "the shipped Quorvale.exe fails exe_checks.sh: $(grep FAIL "$E2E_OUT/exe_checks.log")"
bash "$HERE/../exe_checks.sh" --console "$BIN/quorvale-convert.exe" >"$E2E_OUT/exe_checks-convert.log" 2>&1 ||
    Fail "the shipped quorvale-convert.exe fails exe_checks.sh --console: $(grep FAIL "$E2E_OUT/exe_checks-convert.log")"
for exe in Quorvale.exe quorvale-convert.exe; do
    # stripped: no debug sections, no symbol table
    if objdump -h "$BIN/$exe" | grep -q '\.debug_'; then
        Fail "$exe carries debug information"
    fi
done
# The release build has no threading runtime, whose clock and thread emulation would bring calls that
# set the clock or reach into other threads: scanners flag them, and the programs make none.
for exe in Quorvale.exe quorvale-convert.exe; do
    flagged=$(objdump -p "$BIN/$exe" | awk '/DLL Name:/ { next } /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print $3 }' |
        grep -E '^(SetSystemTime|SetLocalTime|GetThreadContext|SetThreadContext|SuspendThread)$' | tr '\n' ' ')
    [ -z "$flagged" ] || Fail "$exe imports $flagged"
done
CONVERT_EXE="$BIN/quorvale-convert.exe"
wrestool -l "$CONVERT_EXE" >"$E2E_OUT/convert-resources.txt" || Fail "wrestool cannot read quorvale-convert.exe"
for kind in "24 --name=1" "16 --name=1" "14 --name=128"; do
    grep -q -- "^--type=${kind% *} ${kind#* } --language=1033 " "$E2E_OUT/convert-resources.txt" ||
        Fail "quorvale-convert.exe has no resource of type $kind"
done
wrestool -x -R --type=24 --name=1 "$CONVERT_EXE" >"$E2E_WORK/convert.manifest"
python3 - "$E2E_WORK/convert.manifest" <<'PY' || Fail "quorvale-convert.exe's manifest"
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], "rb").read()
root = ET.fromstring(data[3:] if data.startswith(b"\xef\xbb\xbf") else data)
level = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
longpath = [e.text for e in root.iter() if e.tag.endswith("}longPathAware")]
if level != ["asInvoker"] or longpath != ["true"]:
    sys.exit(f"execution level {level}, longPathAware {longpath}")
PY
wrestool -x -R --type=16 --name=1 "$CONVERT_EXE" | strings -el >"$E2E_WORK/convert.version"
for text in "$VERSION" quorvale-convert.exe "Quorvale subtitle converter" Quorvale "The Quorvale developers"; do
    grep -qxF "$text" "$E2E_WORK/convert.version" || Fail "quorvale-convert.exe's version resource lacks '$text'"
done
grep -qx 'Copyright (C) [0-9-]* The Quorvale developers' "$E2E_WORK/convert.version" ||
    Fail "quorvale-convert.exe's version resource has no copyright notice"
# The installer's own version resource
wrestool -x -R --type=16 "$SETUP" | strings -el >"$E2E_WORK/setup.version"
for text in "$VERSION" Quorvale "The Quorvale developers" "Quorvale $VERSION Setup"; do
    grep -qxF "$text" "$E2E_WORK/setup.version" || Fail "the installer's version resource lacks '$text'"
done
Log "shipped programs: stripped, pass exe_checks.sh; all three carry version $VERSION and the publisher"

# ---- installed over an older version

StartDisplay
BackendSetUp
# The older version: the same programs, a README that tells the two apart.
OLD_VERSION=0.9.0.0
OLD_FILES="$E2E_WORK/old/files"
OLD_SETUP="$E2E_WORK/old/Quorvale-$OLD_VERSION-setup.exe"
mkdir -p "$OLD_FILES" && cp "$BIN"/* "$OLD_FILES/" && echo "Quorvale $OLD_VERSION" >"$OLD_FILES/README.txt" ||
    Fail "cannot stage the older version"
# What the build writes into installer.nsh, for another version
printf '!define %s "%s"\n' VERSION "$OLD_VERSION" PUBLISHER "The Quorvale developers" \
    COPYRIGHT "Copyright (C) 2026 The Quorvale developers" HOMEPAGE "https://quorvale.example/" \
    >"$E2E_WORK/old/installer.nsh"
makensis -WX -V1 -DSETTINGS="$E2E_WORK/old/installer.nsh" -DFILES="$OLD_FILES" -DOUTFILE="$OLD_SETUP" \
    "$HERE/../../res/windows/quorvale.nsi" || Fail "cannot build the older installer"

UNINST_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvale'
ENVIRONMENT_KEY='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
WINSTDIR='C:\Program Files\Quorvale'
INSTDIR="$WINEPREFIX/drive_c/Program Files/Quorvale"
SHORTCUTS="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvale"

# RunSilently WHAT COMMAND...: runs it in this prefix and waits for everything it started (an NSIS
# uninstaller starts a copy of itself and ends at once).
RunSilently() {
    local what=$1
    shift
    timeout 120 wine "$@" >>"$E2E_OUT/wine.log" 2>&1 || Fail "$what ended with status $?"
    timeout 120 wineserver -w || Fail "$what did not end within 120 s"
    Log "$what"
}

# Refused WHAT STATUS COMMAND...: runs it and expects it to end with STATUS.
Refused() {
    local what=$1 expected=$2 status
    shift 2
    timeout 120 wine "$@" >>"$E2E_OUT/wine.log" 2>&1
    status=$?
    [ "$status" = "$expected" ] || Fail "$what ended with status $status, expected $expected"
    Log "$what: refused with status $status"
}

# RegValue NAME [KEY]: the value in the uninstall entry (or KEY), empty when there is none.
RegValue() {
    wine reg query "${2:-$UNINST_KEY}" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v name="$1" 'tolower($1) == tolower(name) { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

# Snapshot: the installed files, their contents, and the uninstall entry.
Snapshot() {
    (cd "$INSTDIR" 2>/dev/null && ls -A | sort && md5sum ./*) 2>&1
    wine reg query "$UNINST_KEY" 2>&1 | tr -d '\r' | sort
}

RunSilently "installed $OLD_VERSION silently" "$OLD_SETUP" /S
[ "$(RegValue DisplayVersion)" = "$OLD_VERSION" ] || Fail "the older version is not registered"
[ "$(RegValue URLInfoAbout)" = "https://quorvale.example/" ] || Fail "a home page gives no URLInfoAbout"
[ "$(RegValue HelpLink)" = "https://quorvale.example/" ] || Fail "a home page gives no HelpLink"

# Its Quorvale.exe is running (folder mode: its folder browser waits).
StartProgram wine "$WINSTDIR\\Quorvale.exe"
RUNNING_PID=$E2E_APP_PID
WaitForWindow "Browse to the starting folder:"
E2E_APP_PID=""
OLD_STATE=$(Snapshot)
Refused "a silent install of $VERSION while Quorvale.exe runs" 2 "$SETUP" /S
[ "$(Snapshot)" = "$OLD_STATE" ] || Fail "the refused install changed something: $(diff <(echo "$OLD_STATE") <(Snapshot))"
# Run in its own folder (_?=, which must not be quoted) the uninstaller reports its status.
printf '"%s\\uninstall.exe" /S _?=%s\r\nexit %%ERRORLEVEL%%\r\n' "$WINSTDIR" "$WINSTDIR" \
    >"$WINEPREFIX/drive_c/uninstall-here.bat"
Refused "a silent uninstall while Quorvale.exe runs" 2 cmd /c 'C:\uninstall-here.bat'
# As users start it, it hands over to a copy of itself in the temporary folder and ends at once.
timeout 60 wine "$INSTDIR/uninstall.exe" /S >>"$E2E_OUT/wine.log" 2>&1 || Fail "the uninstaller did not hand over"
# The copy runs as %TEMP%\~nsuN.tmp\Un.exe.
NoUninstallerCopy() { ! pgrep -f -i '\\~nsu[^\\]*\.tmp\\' >/dev/null; }
sleep 1
E2E_WATCH_PROGRAM=0
WaitFor "the uninstaller's copy to end" NoUninstallerCopy
E2E_WATCH_PROGRAM=1
Log "a silent uninstall as Apps & features starts it: ended"
[ "$(Snapshot)" = "$OLD_STATE" ] || Fail "the refused uninstall changed something: $(diff <(echo "$OLD_STATE") <(Snapshot))"

# Interactively: every page, then the request to close the program, answered once it is closed.
# NSIS's buttons answer to their access keys (Alt+N Next, Alt+I Install, Alt+R Retry, Alt+F Finish).
SETUP_TITLE="Quorvale $VERSION Setup"
StartProgram wine "$SETUP"
WaitForWindow "$SETUP_TITLE"
SETUP_WINDOW=$E2E_WINDOW
# A window just mapped may not take keys yet: each page gets a moment and the focus again.
sleep 1
Shot installer-1-welcome "$SETUP_WINDOW"
for page in 2-licence 3-components 4-folder; do
    FocusWindow "$SETUP_WINDOW"
    Keys alt+n
    sleep 1
    Shot "installer-$page" "$SETUP_WINDOW"
done
FocusWindow "$SETUP_WINDOW"
Keys alt+i
WaitForWindow "$SETUP_TITLE" "$SETUP_WINDOW"
PROMPT_WINDOW=$E2E_WINDOW
Shot installer-5-program-running "$PROMPT_WINDOW"
[ "$(RegValue DisplayVersion)" = "$OLD_VERSION" ] || Fail "the installer went on while Quorvale.exe runs"
# The program ends (the installer's window covers its browser, so it is ended by its PID), then Retry.
StopProcess "$RUNNING_PID"
WaitFor "the installed Quorvale.exe to end" ProcessEnded "$RUNNING_PID"
FocusWindow "$PROMPT_WINDOW"
Keys alt+r
RegVersionIs() { [ "$(RegValue DisplayVersion)" = "$1" ]; }
WaitFor "the interactive upgrade to register $VERSION" RegVersionIs "$VERSION"
sleep 2
FocusWindow "$SETUP_WINDOW"
Shot installer-6-finish "$SETUP_WINDOW"
Keys alt+f
WaitForProgramEnd
AppStatus >/dev/null
[ "$E2E_APP_STATUS" = 0 ] || Fail "the interactive upgrade ended with status $E2E_APP_STATUS"
Log "upgraded interactively after the request to close Quorvale.exe (pages in $E2E_OUT/installer-*.png)"

# An older installer over this version asks first: silently it refuses and changes nothing.
NEW_STATE=$(Snapshot)
Refused "a silent install of $OLD_VERSION over $VERSION" 3 "$OLD_SETUP" /S
[ "$(Snapshot)" = "$NEW_STATE" ] || Fail "the refused downgrade changed something"

listing=$(cd "$INSTDIR" 2>/dev/null && ls -A | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt Quorvale.exe README.txt quorvale-convert.exe uninstall.exe " ] || Fail "installed files: '$listing'"
for file in Quorvale.exe quorvale-convert.exe README.txt LICENSE.txt; do
    cmp -s "$BIN/$file" "$INSTDIR/$file" || Fail "the installed $file is not the one shipped in the zip"
done
# The uninstaller describes itself as such (where Windows names it: Task Manager, the elevation prompt).
wrestool -x -R --type=16 "$INSTDIR/uninstall.exe" | strings -el >"$E2E_WORK/uninstall.version"
grep -qxF "Quorvale $VERSION Uninstall" "$E2E_WORK/uninstall.version" && ! grep -q Setup "$E2E_WORK/uninstall.version" ||
    Fail "uninstall.exe describes itself as: $(grep -A1 FileDescription "$E2E_WORK/uninstall.version" | tail -1)"

entries=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' | grep -c 'DisplayName.*REG_SZ.*Quorvale$')
[ "$entries" = 1 ] || Fail "$entries uninstall entries named Quorvale, expected one"
declare -A EXPECTED_VALUES=(
    [DisplayName]="Quorvale"
    [DisplayVersion]="$VERSION"
    [Publisher]="The Quorvale developers"
    [DisplayIcon]='C:\Program Files\Quorvale\Quorvale.exe,0'
    [InstallLocation]='C:\Program Files\Quorvale'
    [UninstallString]='"C:\Program Files\Quorvale\uninstall.exe"'
    [QuietUninstallString]='"C:\Program Files\Quorvale\uninstall.exe" /S'
    [NoModify]=0x1
    [NoRepair]=0x1
)
for name in "${!EXPECTED_VALUES[@]}"; do
    value=$(RegValue "$name")
    [ "$value" = "${EXPECTED_VALUES[$name]}" ] || Fail "uninstall entry $name is '$value', expected '${EXPECTED_VALUES[$name]}'"
done
# This build names no home page: the older version's address is gone.
for name in URLInfoAbout HelpLink; do
    wine reg query "$UNINST_KEY" /v "$name" >/dev/null 2>&1 && Fail "the uninstall entry has $name without a home page"
done
size=$(RegValue EstimatedSize)
bytes=$(cat "$INSTDIR"/* | wc -c)
[ $((size)) -eq $(((bytes + 1023) / 1024)) ] || Fail "uninstall entry EstimatedSize is $((size)) KB, the files take $bytes bytes"
Log "installed: the programs, README and licence, one uninstall entry for $VERSION (size $((size)) KB)"

# ---- the PATH option: off unless asked for, on with /AddToPath, kept by an upgrade

InPath() { RegValue Path "$ENVIRONMENT_KEY" | tr ';' '\n' | grep -qixF "$WINSTDIR"; }
PATH_BEFORE=$(RegValue Path "$ENVIRONMENT_KEY")
InPath && Fail "the PATH names the install folder without being asked to"
RunSilently "installed $VERSION again with /AddToPath" "$SETUP" /S /AddToPath
[ "$(RegValue Path "$ENVIRONMENT_KEY")" = "$PATH_BEFORE;$WINSTDIR" ] ||
    Fail "with /AddToPath the PATH became '$(RegValue Path "$ENVIRONMENT_KEY")'"
RunSilently "installed $VERSION again without it" "$SETUP" /S
InPath || Fail "an upgrade took quorvale-convert off the PATH"
Log "PATH: $WINSTDIR added with /AddToPath, kept by an upgrade"

# ---- the shortcuts: their target and arguments, as the Start menu runs them

declare -A SHORTCUT_ARGS=([Quorvale - convert a folder]="" [Quorvale - convert files]="/file")
listing=$(cd "$SHORTCUTS" 2>/dev/null && ls -A | sort | tr '\n' '|')
[ "$listing" = "Quorvale - convert a folder.lnk|Quorvale - convert files.lnk|" ] || Fail "Start-menu entries: '$listing'"
declare -A SHORTCUT_TARGET
for name in "${!SHORTCUT_ARGS[@]}"; do
    lnk="$SHORTCUTS/$name.lnk"
    # The target's path as the link stores it (8-bit, in its link information); the arguments in UTF-16.
    target=$(strings -a "$lnk" | grep -m 1 -i '^C:\\.*\.exe$')
    [ "$target" = 'C:\Program Files\Quorvale\Quorvale.exe' ] || Fail "$name.lnk points at '$target'"
    if [ -n "${SHORTCUT_ARGS[$name]}" ]; then
        strings -el "$lnk" | grep -qxF -- "${SHORTCUT_ARGS[$name]}" || Fail "$name.lnk lacks the argument ${SHORTCUT_ARGS[$name]}"
    else
        strings -el "$lnk" | grep -qx -- '/.*' && Fail "$name.lnk has an argument"
    fi
    SHORTCUT_TARGET[$name]=$target
done
Log "shortcuts: both run Quorvale.exe, the files one with /file"

for name in "Quorvale - convert files" "Quorvale - convert a folder"; do
    title="Browse to the starting folder:"
    [ -n "${SHORTCUT_ARGS[$name]}" ] && title="Open"
    # shellcheck disable=SC2086 # the arguments, none or one word
    StartProgram wine "${SHORTCUT_TARGET[$name]}" ${SHORTCUT_ARGS[$name]}
    WaitForWindow "$title"
    Shot "shortcut-${name// /-}" "$E2E_WINDOW"
    Keys Escape
    WaitForProgramEnd "$title"
done

# ---- the installed converter against the native one

SUBS="$HOME/subtitles"
EXPECTED="$E2E_WORK/expected"
MakeFixture "$SUBS"
# The bundled examples as they are, and a name that is not ASCII: the report, redirected to a file,
# names it in UTF-8.
cp -r "$HERE/../../examples" "$SUBS/examples" &&
    cp "$SUBS/show/season1/ep2.txt" "$SUBS/show/Épisode Жук.txt" || Fail "cannot add to the fixture"
cp -a "$SUBS" "$EXPECTED" || Fail "cannot copy the fixture"
Expect "$CONVERT" "$EXPECTED" show outside.txt examples
WSUBS="Z:${SUBS//\//\\}"
(cd "$HOME" && timeout 60 wine 'C:\Program Files\Quorvale\quorvale-convert.exe' -v "$WSUBS\\show" "$WSUBS\\outside.txt" \
    "$WSUBS\\examples") >"$E2E_OUT/installed-convert.log" 2>&1 ||
    Fail "the installed quorvale-convert.exe failed: $(cat "$E2E_OUT/installed-convert.log")"
grep -qF "converted $WSUBS\\show\\Épisode Жук.txt -> " "$E2E_OUT/installed-convert.log" ||
    Fail "the report does not name 'Épisode Жук.txt' in UTF-8: $(cat "$E2E_OUT/installed-convert.log")"
SameTree "$SUBS" "$EXPECTED"

# A console shows the name itself. Wine gives a program a console on a Unix terminal, which script(1)
# provides, and renders that console in UTF-8; UTF-8 bytes written to it as they are would show as
# "Ã‰pisode ÐÑƒ...". The name is also an argument: read in the 8-bit code page, it would not be found.
# A short path keeps the name on the first line of the console.
mkdir -p "$WINEPREFIX/drive_c/s" && cp "$SUBS/show/Épisode Жук.txt" "$WINEPREFIX/drive_c/s/" ||
    Fail "cannot copy to C:\\s"
(cd "$HOME" && LC_ALL=C.UTF-8 timeout 60 script -qec \
    "wine 'C:\\Program Files\\Quorvale\\quorvale-convert.exe' -v 'C:\\s\\Épisode Жук.txt'" /dev/null) >"$E2E_OUT/console.raw" 2>&1 ||
    Fail "the installed quorvale-convert.exe failed on a console: $(cat -v "$E2E_OUT/console.raw")"
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$E2E_OUT/console.raw" | tr -d '\r\n' >"$E2E_OUT/console.txt"
grep -qF 'converted C:\s\Épisode Жук.txt -> C:\s\Épisode Жук.vtt' "$E2E_OUT/console.txt" ||
    Fail "the console does not show 'Épisode Жук.txt': $(cat -v "$E2E_OUT/console.txt")"
Log "the console shows 'Épisode Жук.txt' as it is"

# Ctrl+C on that console while a long list is being written: the temporary file goes, the old .vtt
# stays as it was.
BIG="$WINEPREFIX/drive_c/big"
mkdir -p "$BIG" && printf 'WEBVTT\r\n\r\nold\r\n' >"$BIG/long.vtt" &&
    python3 -c 'import sys; sys.stdout.write("1 00;00;01;05 00;00;03;10 A long list, to be interrupted.\n" * 1000000)' \
        >"$BIG/long.txt" || Fail "cannot make the long list"
cp "$BIG/long.vtt" "$E2E_WORK/long.vtt.before"
mkfifo "$E2E_WORK/keys" || Fail "cannot make a FIFO"
(cd "$HOME" && LC_ALL=C.UTF-8 timeout 60 script -qec "wine 'C:\\Program Files\\Quorvale\\quorvale-convert.exe' 'C:\\big'" \
    /dev/null <"$E2E_WORK/keys" >"$E2E_OUT/interrupt.raw" 2>&1) &
interrupted=$!
exec 7>"$E2E_WORK/keys"
E2E_WATCH_PROGRAM=0
TemporaryFileThere() { compgen -G "$BIG/~qv*.tmp" >/dev/null; }
WaitFor "the temporary file of long.vtt" TemporaryFileThere
printf '\003' >&7
WaitFor "the interrupted converter to end" ProcessEnded "$interrupted"
exec 7>&-
wait "$interrupted"
E2E_WATCH_PROGRAM=1
leftover=$(cd "$BIG" && ls -A | sort | tr '\n' ' ')
[ "$leftover" = "long.txt long.vtt " ] || Fail "after Ctrl+C the folder holds: $leftover"
cmp -s "$BIG/long.vtt" "$E2E_WORK/long.vtt.before" || Fail "after Ctrl+C long.vtt is not the old one"
Log "Ctrl+C: the temporary file removed, the old .vtt as it was"

# ---- uninstalled interactively while Quorvale.exe runs: asked to close it; Cancel changes nothing

StartProgram wine "$WINSTDIR\\Quorvale.exe"
RUNNING_PID=$E2E_APP_PID
WaitForWindow "Browse to the starting folder:"
E2E_APP_PID=""
BEFORE_UNINSTALL=$(Snapshot)
# The pages add their (blank) subcaption to the window's title; message boxes have the title alone.
UNINSTALL_TITLE="Quorvale $VERSION Uninstall"
# It hands over to a copy of itself at once: the windows are that copy's.
timeout 60 wine "$INSTDIR/uninstall.exe" >>"$E2E_OUT/wine.log" 2>&1 || Fail "the uninstaller did not start"
WaitForWindow "$UNINSTALL_TITLE "
UNINSTALL_WINDOW=$E2E_WINDOW
sleep 1
Shot uninstaller-1-confirm "$UNINSTALL_WINDOW"
FocusWindow "$UNINSTALL_WINDOW"
Keys alt+u
WaitForWindow "$UNINSTALL_TITLE"
Shot uninstaller-2-program-running "$E2E_WINDOW"
Keys Escape
sleep 1
FocusWindow "$UNINSTALL_WINDOW"
Shot uninstaller-3-cancelled "$UNINSTALL_WINDOW"
# Aborted: Cancel (Escape) closes it.
Keys Escape
NoUninstallWindow() { [ -z "$(FindWindows "$UNINSTALL_TITLE")$(FindWindows "$UNINSTALL_TITLE ")" ]; }
WaitFor "the uninstaller to close" NoUninstallWindow
[ "$(Snapshot)" = "$BEFORE_UNINSTALL" ] || Fail "the cancelled uninstall changed something: $(diff <(echo "$BEFORE_UNINSTALL") <(Snapshot))"
StopProcess "$RUNNING_PID"
Log "uninstalling while Quorvale.exe runs: asked to close it, Cancel left everything as it was"

# ---- uninstalled silently

mkdir -p "$HOME/made" && printf 'WEBVTT\r\n\r\n' >"$HOME/made/mine.vtt"
cp "$HOME/made/mine.vtt" "$INSTDIR/notes.vtt"
RunSilently "uninstalled silently" "$INSTDIR/uninstall.exe" /S
listing=$(cd "$INSTDIR" 2>/dev/null && ls -A | tr '\n' ' ')
[ "$listing" = "notes.vtt " ] || Fail "left in the install folder: '$listing' (expected the user's notes.vtt alone)"
[ "$(RegValue Path "$ENVIRONMENT_KEY")" = "$PATH_BEFORE" ] ||
    Fail "the PATH is '$(RegValue Path "$ENVIRONMENT_KEY")' after uninstalling, was '$PATH_BEFORE'"
[ ! -e "$SHORTCUTS" ] || Fail "the Start-menu folder is still there: $(ls -A "$SHORTCUTS")"
wine reg query "$UNINST_KEY" >/dev/null 2>&1 && Fail "the uninstall entry is still there"
cmp -s "$HOME/made/mine.vtt" "$INSTDIR/notes.vtt" || Fail "the user's .vtt changed"
[ -f "$HOME/made/mine.vtt" ] && [ -f "$SUBS/show/season1/ep1.vtt" ] || Fail "the user's files are gone"
# ---- a machine PATH longer than the installer's strings (1024 characters) is never rewritten

# Read, it comes back empty: written back, only the install folder would be left on it.
LONG_PATH="$PATH_BEFORE"
while [ ${#LONG_PATH} -lt 2000 ]; do
    LONG_PATH+=";C:\\Tools\\folder-${#LONG_PATH}\\bin"
done
wine reg add "$ENVIRONMENT_KEY" /v Path /t REG_EXPAND_SZ /d "$LONG_PATH" /f >>"$E2E_OUT/wine.log" 2>&1 ||
    Fail "cannot set a long PATH"
[ "$(RegValue Path "$ENVIRONMENT_KEY")" = "$LONG_PATH" ] || Fail "the long PATH did not read back as set"
RunSilently "installed $VERSION with /AddToPath over a PATH of ${#LONG_PATH} characters" "$SETUP" /S /AddToPath
[ "$(RegValue Path "$ENVIRONMENT_KEY")" = "$LONG_PATH" ] ||
    Fail "a PATH of ${#LONG_PATH} characters became '$(RegValue Path "$ENVIRONMENT_KEY")' on installing"
RunSilently "uninstalled silently with that PATH" "$INSTDIR/uninstall.exe" /S
[ "$(RegValue Path "$ENVIRONMENT_KEY")" = "$LONG_PATH" ] ||
    Fail "a PATH of ${#LONG_PATH} characters became '$(RegValue Path "$ENVIRONMENT_KEY")' on uninstalling"
Log "a PATH of ${#LONG_PATH} characters: left as it was by /AddToPath and by the uninstaller"

Log "PASSED: Windows installer and zip"
