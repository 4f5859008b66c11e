#!/usr/bin/env bash
# Checks what the built Quorvale.exe declares at the process boundary: a 32-bit GUI program for Windows
# Vista and later that needs no DLL beyond what Windows ships, with exactly one manifest, one version
# resource and one icon group, each holding what res/ puts there.
#
# Usage: exe_checks.sh path/to/Quorvale.exe VERSION
#        exe_checks.sh --console path/to/quorvale-convert.exe   headers and imports of the console program
# VERSION is the CMake project's (a.b.c.d), which the version resource must carry.
# Needs objdump (binutils, or the mingw one), wrestool and icotool (icoutils) and python3.
# Prints one line per check and exits with 1 if any failed, 2 if it could not run.

set -u

CONSOLE=
if [ "${1:-}" = --console ]; then
    CONSOLE=yes
    shift
fi
if { [ -n "$CONSOLE" ] && [ $# -ne 1 ]; } || { [ -z "$CONSOLE" ] && [ $# -ne 2 ]; }; then
    echo "usage: $0 path/to/Quorvale.exe VERSION | --console path/to/quorvale-convert.exe" >&2
    exit 2
fi
EXE=$1
VERSION=${2:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ ! -f "$EXE" ]; then
    echo "cannot open $EXE: no such file" >&2
    exit 2
fi

# The host objdump reads PE files when binutils was built with that target (Debian's is); otherwise use
# the cross one.
OBJDUMP=${OBJDUMP:-}
if [ -z "$OBJDUMP" ]; then
    for candidate in objdump i686-w64-mingw32-objdump; do
        if command -v "$candidate" >/dev/null && "$candidate" --help 2>/dev/null | grep -q 'pei-i386'; then
            OBJDUMP=$candidate
            break
        fi
    done
fi
for tool in "$OBJDUMP" wrestool icotool python3; do
    if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
        echo "cannot run the checks: ${tool:-an objdump that reads pei-i386} not found" >&2
        exit 2
    fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

FAILURES=0

Pass() {
    echo "ok - $1"
}

Fail() {
    echo "FAIL - $1${2:+: $2}"
    FAILURES=$((FAILURES + 1))
}

# Runs one part of exe_checks.py, which prints its own ok/FAIL lines, and counts its failures.
PyCheck() {
    local output status
    output=$(python3 "$HERE/exe_checks.py" "$@" 2>&1)
    status=$?
    echo "$output"
    local failed
    failed=$(grep -c '^FAIL' <<<"$output")
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        Fail "exe_checks.py $1 ran to its end" "exit status $status"
    fi
    FAILURES=$((FAILURES + failed))
}

# Check WHAT ACTUAL EXPECTED
Check() {
    if [ "$2" = "$3" ]; then
        Pass "$1"
    else
        Fail "$1" "got '$2', expected '$3'"
    fi
}

# ---------------------------------------------------------------- headers and imports

echo "# $EXE: headers and imports"
if ! "$OBJDUMP" -p "$EXE" >"$WORK/headers" 2>"$WORK/objdump.err"; then
    Fail "objdump reads the file" "$(head -n 3 "$WORK/objdump.err")"
fi

# "Field<tabs>Value ..." -> Value
Header() {
    awk -v key="$1" '$1 == key { print $2; exit }' "$WORK/headers"
}

Check "file format pei-i386" "$(grep -o 'file format [^ ]*' "$WORK/headers" | head -n 1)" "file format pei-i386"
Check "PE32 (optional header magic 010b)" "$(Header Magic)" "010b"
if [ -n "$CONSOLE" ]; then
    Check "subsystem Windows console (3)" "$(Header Subsystem)" "00000003"
else
    Check "subsystem Windows GUI (2)" "$(Header Subsystem)" "00000002"
fi
Check "MajorSubsystemVersion 6" "$(Header MajorSubsystemVersion)" "6"
Check "MinorSubsystemVersion 0" "$(Header MinorSubsystemVersion)" "0"
Check "MajorOSystemVersion 6" "$(Header MajorOSystemVersion)" "6"
Check "MinorOSystemVersion 0" "$(Header MinorOSystemVersion)" "0"
# ASLR (IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0x40) and DEP (NX_COMPAT, 0x100).
DLL_CHARACTERISTICS=$((16#$(Header DllCharacteristics)))
Check "ASLR and DEP (DllCharacteristics has 0x140)" "$(printf '0x%x' $((DLL_CHARACTERISTICS & 0x140)))" "0x140"

# DLLs that every Windows from Vista on has in its system folder. The C runtime is msvcrt.dll, which
# Windows ships; the compiler's own runtimes (libstdc++, libgcc, winpthread) must be linked in statically.
SYSTEM_DLLS=(advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll
    oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll)
IMPORTS=$(awk '/DLL Name:/ { print $3 }' "$WORK/headers" | sort -u)
if [ -z "$IMPORTS" ]; then
    Fail "imports DLLs" "objdump lists none"
fi
for dll in $IMPORTS; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    shipped=
    for system_dll in "${SYSTEM_DLLS[@]}"; do
        [ "$lower" = "$system_dll" ] && shipped=yes
    done
    if [ -n "$shipped" ]; then
        Pass "imports $dll, which Windows ships"
    else
        Fail "imports $dll" "not a DLL that Windows ships (link the compiler's runtime with -static)"
    fi
done

# Functions that Windows Vista lacks, which a newer toolchain or runtime might start to import: the program
# would then not start there at all.
NEWER_THAN_VISTA='^(GetSystemTimePreciseAsFileTime|TryAcquireSRWLock(Exclusive|Shared)|SetThreadDescription|GetThreadDescription|CreateFile2|WaitOnAddress|WakeByAddress(All|Single)|GetCurrentProcessorNumberEx|GetLogicalProcessorInformationEx|AddDllDirectory|SetDefaultDllDirectories|RemoveDllDirectory|GetTickCount64Ex|PathCch\w*|GetFileInformationByHandleEx2|GetOverlappedResultEx|CreateRemoteThreadEx|InitializeProcThreadAttributeList2)$'
NEWER=$(awk '/DLL Name:/ { next } /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print $3 }' "$WORK/headers" | grep -E "$NEWER_THAN_VISTA" | tr '\n' ' ')
Check "imports no function that Windows Vista lacks" "$NEWER" ""

if [ -n "$CONSOLE" ]; then
    echo
    [ "$FAILURES" -eq 0 ] || { echo "$EXE: $FAILURES check(s) failed"; exit 1; }
    echo "$EXE: all checks passed"
    exit 0
fi

# ---------------------------------------------------------------- resource directory

echo "# resources"
if ! wrestool -l "$EXE" >"$WORK/resources" 2>"$WORK/wrestool.err"; then
    Fail "wrestool lists the resources" "$(head -n 3 "$WORK/wrestool.err")"
fi

# Lines of one resource type, as "--name=N --language=L".
Resources() {
    grep -E -- "^--type=$1 " "$WORK/resources" | grep -oE -- '--name=[^ ]+ --language=[0-9]+'
}

Check "one manifest (type 24), id 1, language 1033" "$(Resources 24)" "--name=1 --language=1033"
Check "one version resource (type 16), id 1, language 1033" "$(Resources 16)" "--name=1 --language=1033"
Check "one icon group (type 14), id 128, language 1033" "$(Resources 14)" "--name=128 --language=1033"
Check "13 icon images (type 3), all language 1033" \
    "$(Resources 3 | grep -c -- '--language=1033$') of $(Resources 3 | wc -l)" "13 of 13"
OTHER=$(grep -vE -- '^--type=(3|14|16|24) ' "$WORK/resources" | cut -d' ' -f1-3 | tr '\n' ' ')
Check "no other resources" "$OTHER" ""

# ---------------------------------------------------------------- manifest

echo "# manifest"
if wrestool -x -R --type=24 --name=1 --language=1033 "$EXE" >"$WORK/manifest" 2>/dev/null &&
    [ -s "$WORK/manifest" ]; then
    PyCheck manifest "$WORK/manifest"
else
    Fail "manifest can be extracted"
fi

# ---------------------------------------------------------------- version resource

echo "# version resource"
if wrestool -x -R --type=16 --name=1 --language=1033 "$EXE" >"$WORK/version" 2>/dev/null &&
    [ -s "$WORK/version" ]; then
    PyCheck version "$WORK/version" "$VERSION"
else
    Fail "version resource can be extracted"
fi

# ---------------------------------------------------------------- icon

echo "# icon"
# wrestool rebuilds the group and the images it names into an .ico file.
if wrestool -x --type=14 --name=128 --language=1033 "$EXE" >"$WORK/icon.ico" 2>/dev/null &&
    [ -s "$WORK/icon.ico" ]; then
    EXPECTED_LIST=""
    index=1
    for entry in 48:4:16 32:4:16 24:4:16 16:4:16 48:8:256 32:8:256 24:8:256 16:8:256 256:32:0 \
        48:32:0 32:32:0 24:32:0 16:32:0; do
        IFS=: read -r side bpp colours <<<"$entry"
        EXPECTED_LIST+="--icon --index=$index --width=$side --height=$side --bit-depth=$bpp --palette-size=$colours"$'\n'
        index=$((index + 1))
    done
    ACTUAL_LIST=$(icotool -l "$WORK/icon.ico" 2>&1)
    if [ "$ACTUAL_LIST"$'\n' = "$EXPECTED_LIST" ]; then
        Pass "icotool lists 48/32/24/16 at 4 bpp, the same at 8 bpp, 256 and 48/32/24/16 at 32 bpp"
    else
        Fail "icotool lists the 13 images in order" "got:"$'\n'"$ACTUAL_LIST"
    fi
    # icotool reads the directory; the images' own headers must agree (real palette bitmaps, one PNG).
    PyCheck icon "$WORK/icon.ico"
else
    Fail "icon group can be extracted"
fi

echo
if [ "$FAILURES" -ne 0 ]; then
    echo "$EXE: $FAILURES check(s) failed"
    exit 1
fi
echo "$EXE: all checks passed"
exit 0
