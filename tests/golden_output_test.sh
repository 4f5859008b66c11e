#!/usr/bin/env bash
# Holds the converter's output fixed, byte for byte: converts the examples and the inputs that
# golden_output/make_inputs.py writes (the benchmark's lists, long lines, carriage returns, NULs,
# marks, invalid UTF-8, unpaired surrogates, 0x1A, lists laid out with tabs, random lines) and
# compares a SHA-256 of every .vtt, and the summary, with golden_output/expected.txt.
#
# Usage: golden_output_test.sh path/to/quorvale-convert [--update]
#   --update                     writes expected.txt from this converter's output
#   QUORVALE_REFERENCE_CONVERT   another build to compare with, file by file (a hex dump where they part)

set -u

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 path/to/quorvale-convert [--update]" >&2
    exit 2
fi
CONVERT=$1
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
EXPECTED=$HERE/golden_output/expected.txt

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$HERE/golden_output/make_inputs.py" "$WORK/in" || exit 2
cp -R "$HERE/../examples" "$WORK/in/examples" || exit 2

# Converts a copy of the inputs; writes the summary and the digests to $2.
digests() {
    local convert=$1 out=$2 tree=$WORK/tree-$(basename "$2")
    cp -R "$WORK/in" "$tree" || exit 2
    # Warnings about cue timing are part of the summary; anything else on standard error is a failure.
    "$convert" "$tree" >"$WORK/summary" 2>"$WORK/stderr"
    local rc=$?
    grep -v ': warning: ' "$WORK/stderr" >"$WORK/errors"
    if [ $rc -ne 0 ] || [ -s "$WORK/errors" ]; then
        echo "FAIL $convert did not convert every input:"
        cat "$WORK/errors"
        exit 1
    fi
    {
        tail -n 1 "$WORK/summary"
        (cd "$tree" && find . -name '*.vtt' | LC_ALL=C sort | xargs sha256sum)
    } >"$out"
}

digests "$CONVERT" "$WORK/actual"
if [ "${2:-}" = "--update" ]; then
    cp "$WORK/actual" "$EXPECTED"
    echo "wrote $EXPECTED"
    exit 0
fi

status=0
if ! diff -u "$EXPECTED" "$WORK/actual"; then
    echo "FAIL the output differs from golden_output/expected.txt (lines with - are expected)"
    status=1
fi

if [ -n "${QUORVALE_REFERENCE_CONVERT:-}" ]; then
    digests "$QUORVALE_REFERENCE_CONVERT" "$WORK/reference"
    while read -r _ name; do
        if ! cmp -s "$WORK/tree-actual/$name" "$WORK/tree-reference/$name"; then
            echo "FAIL $name differs from the reference build's; first bytes that differ:"
            cmp -l "$WORK/tree-reference/$name" "$WORK/tree-actual/$name" 2>&1 | head -n 5
            status=1
        fi
    done < <(tail -n +2 "$WORK/reference")
fi

[ $status -eq 0 ] && echo "$(($(wc -l <"$EXPECTED") - 1)) outputs as expected"
exit $status
