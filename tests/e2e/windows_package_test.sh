#!/usr/bin/env bash
# The Windows release as a user meets it, under Wine, in a fresh prefix: the zip's contents and the
# programs' resources; an older version installed silently and this one installed over it; the files,
# the Start-menu shortcuts and the Apps & features entry; the examples converted by the installed
# quorvale-convert.exe, byte for byte as the native converter converts them; the installed Quorvale.exe
# started as each shortcut starts it, showing its dialog; a silent uninstall that leaves nothing of
# ours and keeps what the user made.
#
#   windows_package_test.sh DIST_DIR QUORVALE_CONVERT OUTDIR
#
# DIST_DIR holds Quorvale-<version>-setup.exe and Quorvale-<version>-win32.zip (scripts/package.sh
# windows); QUORVALE_CONVERT is a quorvale-convert built for this machine. OUTDIR receives screenshots
# and logs. Exit status 0 passed, 1 failed, 77 skipped (a tool is missing).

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
SETUP=$(ls "$DIST"/Quorvale-*-setup.exe 2>/dev/null | head -n 1)
[ -f "$SETUP" ] || Fail "no installer in $DIST (scripts/package.sh windows)"
VERSION=$(basename "$SETUP")
VERSION=${VERSION#Quorvale-}
VERSION=${VERSION%-setup.exe}
ZIP="$DIST/Quorvale-$VERSION-win32.zip"
[ -f "$ZIP" ] || Fail "no $ZIP beside the installer"

E2eInit "$3"
Log "installer $SETUP, version $VERSION"

# ---- the zip

UNZIPPED="$E2E_WORK/zip"
python3 - "$ZIP" "$UNZIPPED" "Quorvale-$VERSION-win32" <<'PY' || Fail "the zip's contents are not as shipped"
import sys, zipfile
path, dest, folder = sys.argv[1:]
with zipfile.ZipFile(path) as z:
    names = sorted(z.namelist())
    expected = sorted([folder + "/"] + [f"{folder}/{n}" for n in ("Quorvale.exe", "README.txt", "quorvale-convert.exe")])
    if names != expected:
        sys.exit(f"zip holds {names}, expected {expected}")
    if z.testzip() is not None:
        sys.exit("a member of the zip is damaged")
    readme = z.read(f"{folder}/README.txt")
    if b"\r\n" not in readme or b"\n" in readme.replace(b"\r\n", b"") or sys.argv[3].split("-")[1].encode() not in readme:
        sys.exit("README.txt must have CR LF line ends and name the version")
    z.extractall(dest)
PY
BIN="$UNZIPPED/Quorvale-$VERSION-win32"
Log "zip: the folder Quorvale-$VERSION-win32 with the two programs and README.txt"

# ---- what the shipped programs declare

bash "$HERE/../exe_checks.sh" "$BIN/Quorvale.exe" >"$E2E_OUT/exe_checks.log" 2>&1 ||
    Fail "the shipped Quorvale.exe fails exe_checks.sh: $(grep FAIL "$E2E_OUT/exe_checks.log")"
bash "$HERE/../exe_checks.sh" --console "$BIN/quorvale-convert.exe" >"$E2E_OUT/exe_checks-convert.log" 2>&1 ||
    Fail "the shipped quorvale-convert.exe fails exe_checks.sh --console: $(grep FAIL "$E2E_OUT/exe_checks-convert.log")"
for exe in Quorvale.exe quorvale-convert.exe; do
    # stripped: no debug sections, no symbol table
    if objdump -h "$BIN/$exe" | grep -q '\.debug_'; then
        Fail "$exe carries debug information"
    fi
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
for text in "$VERSION" quorvale-convert.exe "Quorvale subtitle converter"; do
    grep -qxF "$text" "$E2E_WORK/convert.version" || Fail "quorvale-convert.exe's version resource lacks '$text'"
done
Log "shipped programs: stripped, pass exe_checks.sh; quorvale-convert.exe has its manifest, version and icon"

# ---- installed over an older version

StartDisplay
BackendSetUp
OLD_VERSION=0.9.0.0
OLD_SETUP="$E2E_WORK/Quorvale-$OLD_VERSION-setup.exe"
makensis -WX -V1 -DVERSION=$OLD_VERSION -DBINDIR="$BIN" -DOUTFILE="$OLD_SETUP" "$HERE/../../res/windows/quorvale.nsi" ||
    Fail "cannot build the older installer"

UNINST_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvale'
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

# RegValue NAME: the value of the uninstall entry, empty when there is none.
RegValue() {
    wine reg query "$UNINST_KEY" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

RunSilently "installed $OLD_VERSION silently" "$OLD_SETUP" /S
[ "$(RegValue DisplayVersion)" = "$OLD_VERSION" ] || Fail "the older version is not registered"
RunSilently "installed $VERSION over it silently" "$SETUP" /S

listing=$(cd "$INSTDIR" 2>/dev/null && ls -A | sort | tr '\n' ' ')
[ "$listing" = "Quorvale.exe quorvale-convert.exe uninstall.exe " ] || Fail "installed files: '$listing'"
for exe in Quorvale.exe quorvale-convert.exe; do
    cmp -s "$BIN/$exe" "$INSTDIR/$exe" || Fail "the installed $exe is not the one shipped in the zip"
done

entries=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' | grep -c 'DisplayName.*REG_SZ.*Quorvale$')
[ "$entries" = 1 ] || Fail "$entries uninstall entries named Quorvale, expected one"
declare -A EXPECTED_VALUES=(
    [DisplayName]="Quorvale"
    [DisplayVersion]="$VERSION"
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
wine reg query "$UNINST_KEY" /v Publisher >/dev/null 2>&1 || Fail "the uninstall entry has no (empty) Publisher"
size=$(RegValue EstimatedSize)
[ $((size)) -gt 0 ] || Fail "uninstall entry EstimatedSize is '$size'"
Log "installed: the programs, one uninstall entry for $VERSION (size $((size)) KB)"

# ---- the shortcuts: their target and arguments, as the Start menu runs them

declare -A SHORTCUT_ARGS=([Convert a folder of subtitles]="" [Convert subtitle files]="/file")
listing=$(cd "$SHORTCUTS" 2>/dev/null && ls -A | sort | tr '\n' '|')
[ "$listing" = "Convert a folder of subtitles.lnk|Convert subtitle files.lnk|" ] || Fail "Start-menu entries: '$listing'"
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

for name in "Convert subtitle files" "Convert a folder of subtitles"; do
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

# ---- uninstalled silently

mkdir -p "$HOME/made" && printf 'WEBVTT\r\n\r\n' >"$HOME/made/mine.vtt"
cp "$HOME/made/mine.vtt" "$INSTDIR/notes.vtt"
RunSilently "uninstalled silently" "$INSTDIR/uninstall.exe" /S
listing=$(cd "$INSTDIR" 2>/dev/null && ls -A | tr '\n' ' ')
[ "$listing" = "notes.vtt " ] || Fail "left in the install folder: '$listing' (expected the user's notes.vtt alone)"
[ ! -e "$SHORTCUTS" ] || Fail "the Start-menu folder is still there: $(ls -A "$SHORTCUTS")"
wine reg query "$UNINST_KEY" >/dev/null 2>&1 && Fail "the uninstall entry is still there"
cmp -s "$HOME/made/mine.vtt" "$INSTDIR/notes.vtt" || Fail "the user's .vtt changed"
[ -f "$HOME/made/mine.vtt" ] && [ -f "$SUBS/show/season1/ep1.vtt" ] || Fail "the user's files are gone"
Log "PASSED: Windows installer and zip"
