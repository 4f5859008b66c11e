#!/usr/bin/env bash
# quorvale-convert in pipelines, through real pipes and redirections:
#   - "-" converts standard input to standard output: from a pipe and from a file, in every encoding,
#     long lines too, the same bytes as converting the file itself; the report on standard error;
#   - a standard output that fails (a closed pipe, a full disk, a closed descriptor) is exit status 1
#     with a message, never a signal;
#   - -o into a deep folder (paths past 260 characters on Windows) gives the bytes a conversion in place
#     gives;
#   - --json read back by Python's json and by jq, every event type, names with quotes, controls and
#     bytes that are not UTF-8, whose bytes come back exactly (not under Wine);
#   - the README's pipeline examples, run as written (not under Wine).
#
# Usage: cli_pipeline_test.sh path/to/quorvale-convert
#        cli_pipeline_test.sh --wine path/to/quorvale-convert.exe   (through cmake/wine-run.sh)

set -u

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WINE=0
if [ "${1:-}" = "--wine" ]; then
    WINE=1
    shift
fi
if [ $# -ne 1 ]; then
    echo "usage: $0 [--wine] path/to/quorvale-convert" >&2
    exit 2
fi
CONVERT=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
convert() {
    if [ $WINE = 1 ]; then
        sh "$HERE/../cmake/wine-run.sh" "$CONVERT" "$@"
    else
        "$CONVERT" "$@"
    fi
}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Relative paths throughout: Wine takes them as they are.
cd "$WORK" || exit 2

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# ---- The inputs: every encoding the probe tells apart, line ends, a 0x1A, long lines.
mkdir lists
python3 - lists <<'EOF' || exit 2
import sys, os
d = sys.argv[1]
def put(name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
text = "1 00;00;01;05 00;00;03;10 Caf\u00e9 <i>\u201cquoted\u201d</i>\r\n2 00;00;03;20 00;00;06;00 two\r\nmore text\r\n"
put("utf8.txt", text.encode("utf-8"))
put("utf8-bom.txt", b"\xef\xbb\xbf" + text.encode("utf-8"))
put("utf16le.txt", b"\xff\xfe" + text.encode("utf-16-le"))
put("utf16be.txt", b"\xfe\xff" + text.encode("utf-16-be"))
put("utf16le-spaces.txt", " ".encode("utf-16-le") * 3 + b"\xff\xfe" + text.encode("utf-16-le") + b"\x00")
put("cp1252.txt", text.encode("cp1252") + b"3 00;00;07;00 00;00;08;00 \x80\x93\x1a after the end\n")
put("warnings.txt", b"title\n1 1;2;3;4 1;2;5;6 bad\n")
put("empty.txt", b"")
# Lines longer than the reader's part (128 KiB): the probe and the readings do not hold them whole.
long_utf8 = ("\u00e9" * 200000).encode("utf-8")
put("long-utf8.txt", b"1 00;00;01;00 00;00;02;00 " + long_utf8 + b"\n" + b"2 00;00;03;00 00;00;04;00 x" * 30000)
put("long-cp1252.txt", b"1 00;00;01;00 00;00;02;00 \xe9" + b"a" * 400000 + b"\r\nnext\r\n")
put("long-spaces.txt", b" " * 300000 + b"\n1 00;00;01;00 00;00;02;00 after\n")
EOF

for list in lists/*.txt; do
    name=$(basename "$list" .txt)
    cp "$list" "in-place-$name.txt"
    convert "in-place-$name.txt" >/dev/null 2>&1 || { fail "$name: the file itself did not convert"; continue; }
    cat "$list" | convert - >"$name.pipe.vtt" 2>"$name.pipe.err"
    rc=$?
    [ $rc = 0 ] || fail "$name: from a pipe, exit status $rc: $(cat "$name.pipe.err")"
    convert - <"$list" >"$name.redirect.vtt" 2>"$name.redirect.err"
    rc=$?
    [ $rc = 0 ] || fail "$name: from a file, exit status $rc: $(cat "$name.redirect.err")"
    for how in pipe redirect; do
        cmp -s "in-place-$name.vtt" "$name.$how.vtt" ||
            fail "$name: standard output from a $how differs from the file's .vtt: $(cmp "in-place-$name.vtt" "$name.$how.vtt" 2>&1)"
    done
    # Standard output holds the WebVTT and nothing else; the summary went to standard error.
    grep -q "^1 file converted, " "$name.pipe.err" || fail "$name: no summary on standard error: $(cat "$name.pipe.err")"
done
grep -q '^<stdin>:2: warning: the start time 1:2:3.132 is not a WebVTT time' warnings.pipe.err ||
    fail "warnings name <stdin>: $(cat warnings.pipe.err)"
# (Under Wine standard error is text, its lines end in CR LF.)
tr -d '\r' <warnings.pipe.err | grep -q '^1 file converted, 1 cue written, 1 line passed over, 0 failures, 2 warnings$' ||
    fail "the summary of standard input: $(cat warnings.pipe.err)"

# A code page on standard input: the same as for the file, long lines too.
python3 - <<'EOF' || exit 2
text = "1 00;00;01;00 00;00;02;00 \uc548\ub155\ud558\uc138\uc694\n2 00;00;03;00 00;00;04;00 " + "\ud55c" * 100000 + "\n"
open("korean.txt", "wb").write(text.encode("cp949"))
EOF
cp korean.txt in-place-korean.txt
convert --encoding cp949 in-place-korean.txt >/dev/null 2>&1 || fail "cp949: the file itself did not convert"
cat korean.txt | convert --encoding cp949 - >korean.pipe.vtt 2>korean.err || fail "cp949 from a pipe: $(cat korean.err)"
cmp -s in-place-korean.vtt korean.pipe.vtt || fail "cp949: standard output differs from the file's .vtt"
grep -q $'\xec\x95\x88\xeb\x85\x95' korean.pipe.vtt || fail "cp949: not decoded"

# Standard input that is a file read part-way already: what is left is the list (a long line is read
# twice from where it starts, not from the file's start).
if [ $WINE = 0 ]; then
    { echo "1 00;00;09;00 00;00;10;00 read by the shell first"; cat lists/long-cp1252.txt; } >after-a-line.txt
    { read -r _; convert - >after-a-line.vtt 2>/dev/null; } <after-a-line.txt || fail "standard input part-way"
    cmp -s after-a-line.vtt in-place-long-cp1252.vtt || fail "standard input part-way: not the rest of the file"
fi

# "-" among other PATHs: those are converted beside their lists, standard output still holds one WebVTT.
mkdir both
cp lists/utf8.txt both/a.txt
convert -v - both <lists/utf16le.txt >both.vtt 2>both.err || fail "- with a folder: $(cat both.err)"
cmp -s both.vtt in-place-utf16le.vtt || fail "- with a folder: standard output is not the WebVTT alone"
[ -f both/a.vtt ] || fail "- with a folder: the folder's list was not converted"
grep -q "^converted <stdin> -> <stdout> (2 cues)" both.err || fail "- with -v: $(cat both.err)"

# A dry run reads standard input and writes nothing to standard output.
convert -n - <lists/utf8.txt >dry.out 2>dry.err || fail "dry run of -: $(cat dry.err)"
[ -s dry.out ] && fail "a dry run of - wrote to standard output"
grep -q "^would convert <stdin> -> <stdout> (2 cues)" dry.err || fail "dry run of -: $(cat dry.err)"

# ---- A standard output that fails: exit status 1 and a message, never a signal (141 = SIGPIPE).
python3 -c 'import sys; sys.stdout.write("1 00;00;01;00 00;00;02;00 %s\n" % ("x" * 60) * 200000)' >big.txt
convert - <big.txt 2>closed.err | head -c 100 >/dev/null
rc=${PIPESTATUS[0]}
[ "$rc" = 1 ] || fail "a closed pipe: exit status $rc, not 1"
grep -q '^cannot write <stdout>: ' closed.err || fail "a closed pipe: $(cat closed.err)"
if [ $WINE = 0 ]; then
    convert - <big.txt >/dev/full 2>full.err
    rc=$?
    [ "$rc" = 1 ] || fail "a full disk: exit status $rc, not 1"
    grep -q '^cannot write <stdout>: No space left on device$' full.err || fail "a full disk: $(cat full.err)"
    convert - <lists/utf8.txt >&- 2>shut.err
    rc=$?
    [ "$rc" = 1 ] || fail "a closed standard output: exit status $rc, not 1"
    grep -q '^cannot write <stdout>: ' shut.err || fail "a closed standard output: $(cat shut.err)"
fi
# A closed pipe for the report is a failure too: a pipe whose reader is gone before anything is written.
closed_pipe() {
    python3 - "$@" <<'EOF'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
# The child gets SIGPIPE's default action back, as from a shell.
sys.exit(subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.DEVNULL).returncode % 256)
EOF
}
if [ $WINE = 1 ]; then
    closed_pipe sh "$HERE/../cmake/wine-run.sh" "$CONVERT" -v lists/utf8.txt
else
    closed_pipe "$CONVERT" -v lists/utf8.txt
fi
rc=$?
[ "$rc" = 1 ] || fail "a closed pipe for the report: exit status $rc, not 1"

# ---- -o into a deep folder: the same bytes as a conversion in place.
mkdir -p tree/season1 tree/season2
cp lists/utf16le.txt tree/season1/ep1.txt
cp lists/cp1252.txt tree/season2/ep2.txt
cp -R tree tree-in-place
convert tree-in-place >/dev/null 2>&1 || fail "the tree in place"
deep=out
for i in 1 2 3 4 5 6; do deep=$deep/a-folder-name-of-fifty-characters-to-make-it-deep-$i; done
convert -o "$deep" tree >deep.out 2>deep.err || fail "-o into a deep folder: $(cat deep.err)"
for f in season1/ep1.vtt season2/ep2.vtt; do
    cmp -s "tree-in-place/$f" "$deep/$f" || fail "-o: $deep/$f differs from the one converted in place"
done
[ -e tree/season1/ep1.vtt ] && fail "-o wrote into the tree it read"

# ---- --json, read back by real JSON parsers. Names: quotes, backslashes, controls, bytes that are not
# UTF-8 (Linux only: Windows names are UTF-16).
if [ $WINE = 0 ]; then
    mkdir -p json/sub
    cp lists/warnings.txt json/warned.txt
    cp lists/utf8.txt 'json/say "hi" \ there.txt'
    cp lists/utf8.txt $'json/line\nfeed\ttab\033.txt'
    cp lists/utf8.txt "json/caf$(printf '\351').txt"
    cp lists/utf8.txt json/x.txt
    cp lists/utf8.txt json/x.TXT
    ln -s .. json/sub/up
    touch json/video.mp4 "json/gone$(printf '\377').mp4"
    convert --json json json/video.mp4 "json/gone$(printf '\377').mp4" >report.jsonl 2>json.err
    rc=$?
    [ $rc = 1 ] || fail "--json: exit status $rc, not 1 (two failures)"
    [ -s json.err ] && fail "--json wrote to standard error: $(cat json.err)"
    python3 - report.jsonl json <<'EOF' || fail "--json: Python's json"
import json, os, sys
report, root = sys.argv[1], sys.argv[2].encode()
events = []
with open(report, "rb") as f:
    for raw in f:
        raw.decode("utf-8")  # every line is UTF-8
        events.append(json.loads(raw))
types = [e["type"] for e in events]
assert set(types) == {"file", "failure", "passed_over", "skipped", "summary"}, types
assert types[-1] == "summary" and types.count("summary") == 1, types

def path_of(event, key):
    # The exact bytes: "<key>_bytes" where the name is not UTF-8, else the string itself.
    if key + "_bytes" in event:
        return bytes.fromhex(event[key + "_bytes"])
    return event[key].encode("utf-8")

inputs = {path_of(e, "input") for e in events if e["type"] == "file"}
lists = {os.path.join(root, n) for n in os.listdir(root) if n.endswith(b".txt")}
assert {os.path.relpath(p, root) for p in inputs} == {os.path.relpath(p, root) for p in lists}, (inputs, lists)
for e in events:
    if e["type"] == "file":
        assert os.path.isfile(path_of(e, "output")), e
        assert e["cues"] >= 1 and e["passed_over"] >= 0 and e["more_warnings"] == 0, e
for e in events:
    if e["type"] == "file" and path_of(e, "input").endswith(b"warned.txt"):
        assert e["passed_over"] == 1 and [w["line"] for w in e["warnings"]] == [2, 2], e
failed = sorted(os.path.basename(path_of(e, "path")) for e in events if e["type"] == "failure")
assert failed == [b"gone\xff.txt", b"video.txt"], failed
assert all(e["verb"] == "open" and e["reason"] for e in events if e["type"] == "failure")
passed = [e for e in events if e["type"] == "passed_over"]
assert len(passed) == 1 and path_of(passed[0], "path").endswith(b"/x.TXT"), passed
assert passed[0]["reason"] == "x.vtt is made from x.txt", passed
skipped = [e for e in events if e["type"] == "skipped"]
assert len(skipped) == 1 and skipped[0]["path"].endswith("/sub/up"), skipped
summary = events[-1]
assert summary == {"type": "summary", "files": len(lists), "cues": summary["cues"], "passed_over": 1,
                   "files_passed_over": len(passed), "failures": 2, "warnings": 2, "dry_run": False,
                   "timecode": "clock", "guidelines": False, "exit_status": 1}, summary
EOF
    # jq reads every line, and gives back each event's type and (exact where it must be) path.
    lines=$(wc -l <report.jsonl)
    parsed=$(jq -c . <report.jsonl | wc -l) || fail "--json: jq cannot read the report"
    [ "$lines" = "$parsed" ] || fail "--json: jq read $parsed of $lines lines"
    jq -e -s 'map(.type) | unique == ["failure","file","passed_over","skipped","summary"]' report.jsonl >/dev/null ||
        fail "--json: jq sees other types"
    jq -r 'select(.input_bytes) | .input_bytes' report.jsonl | xxd -r -p >name.bytes
    printf '%s/caf\351.txt' "$PWD/json" | cmp -s - name.bytes || fail "--json: jq and xxd do not give back the name's bytes"
    # No progress line, even on a terminal (script(1) gives it one, where installed).
    if command -v script >/dev/null; then
        script -qec "$CONVERT --json json/warned.txt" /dev/null </dev/null >tty.out 2>&1
        tr -d '\r' <tty.out | jq -c . >/dev/null || fail "--json on a terminal: not JSON alone: $(cat -v tty.out)"
    fi
    # --json with -: the report goes to standard error, standard output holds the WebVTT.
    convert --json - <lists/utf8.txt >json-stdin.vtt 2>json-stdin.jsonl || fail "--json -"
    cmp -s json-stdin.vtt in-place-utf8.vtt || fail "--json -: standard output is not the WebVTT alone"
    jq -e -s '.[0].input == "<stdin>" and .[0].output == "<stdout>" and .[1].type == "summary"' \
        json-stdin.jsonl >/dev/null || fail "--json -: $(cat json-stdin.jsonl)"
fi

if [ $WINE = 0 ]; then
    # ---- Standard input that is standard output (the same regular file) is refused, as cat refuses
    # it: converted, its own output would come back as input until the disk is full (bounded here by
    # ulimit -f). (Wine cannot tell which file an inherited standard handle is.)
    cp lists/utf8.txt same.txt
    (ulimit -f 2048; convert - <same.txt >>same.txt 2>same.err)
    rc=$?
    [ "$rc" = 1 ] || fail "standard input is standard output: exit status $rc, not 1"
    grep -q '^cannot read <stdin>: input file is output file$' same.err ||
        fail "standard input is standard output: $(head -c 300 same.err)"
    cmp -s same.txt lists/utf8.txt || fail "standard input is standard output: the file was written to"

    # ---- A report on a pipe in non-blocking mode whose reader is slow: every line arrives (the
    # report waits for the pipe as - does), and the summary's status is the process's.
    mkdir many
    python3 -c '
for i in range(1500):
    open("many/list%04d.txt" % i, "w").write("1 00;00;01;00 00;00;02;00 text\n")
'
    for mode in --json -v; do
        python3 - "$CONVERT" "$mode" <<'EOF' || fail "a non-blocking pipe for the report ($mode)"
import array, fcntl, json, os, subprocess, sys, termios, time
convert, mode = sys.argv[1], sys.argv[2]
r, w = os.pipe()
fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
child = subprocess.Popen([convert, mode, "many"], stdout=w)
os.close(w)
# The reader comes only once the pipe is full (64 KiB), and a little later.
queued = array.array("i", [0])
while child.poll() is None:
    fcntl.ioctl(r, termios.FIONREAD, queued)
    if queued[0] >= 60 * 1024:
        break
    time.sleep(0.01)
time.sleep(0.2)
data = b""
while True:
    chunk = os.read(r, 4096)
    if not chunk:
        break
    data += chunk
    time.sleep(0.0005)
rc = child.wait()
lines = data.decode().splitlines()
assert rc == 0, rc
if mode == "--json":
    assert len(lines) == 1501, len(lines)
    assert json.loads(lines[-1])["exit_status"] == 0, lines[-1]
else:
    assert len(lines) == 1501 and lines[-1].startswith("1500 files converted"), (len(lines), lines[-1])
EOF
    done

    # ---- A warning quotes a time, which may be 100,000 digits long, and a file's line holds up to 100
    # warnings: with --json each warning's text is cut short, so that each line stays small and leaves
    # in one write. Processes appending to one file never mix their lines.
    mkdir huge
    for i in 1 2 3; do
        python3 -c 'import sys; sys.stdout.write(("1 " + "1" * 100000 + ";00;01;00 00;00;02;00 a\n") * 12)' >huge/h$i.txt
    done
    rm -f huge.jsonl
    for round in 1 2; do
        for i in 1 2 3; do convert --json huge/h$i.txt >>huge.jsonl & done
        wait
    done
    python3 - huge.jsonl <<'EOF' || fail "--json with a huge warning, appended by parallel processes"
import json, sys
lines = open(sys.argv[1], "rb").read().split(b"\n")[:-1]
assert len(lines) == 12, len(lines)
for raw in lines:
    assert len(raw) < 64 * 1024, len(raw)
    event = json.loads(raw)
    if event["type"] == "file":
        message = event["warnings"][0]["message"]
        assert "1111" in message and message.endswith("..."), message[:80]
EOF
fi

if [ $WINE = 0 ]; then
    # ---- kill -9 in the middle of a walk, again and again: a temporary file it leaves beside a .vtt
    # (a hidden name, for the instant it replaces the old one) is removed by the next walk of its
    # folder, and every .vtt is whole. The lists are converted once first, so that each .vtt exists.
    mkdir killed
    python3 -c '
for i in range(2000):
    open("killed/list%04d.txt" % i, "w").write("1 00;00;01;00 00;00;02;00 text %d\n" % i)
'
    convert killed >/dev/null 2>&1 || fail "kill -9: the first run"
    for run in $(seq 1 20); do
        "$CONVERT" killed >/dev/null 2>&1 &
        pid=$!
        sleep "0.0$((RANDOM % 9))$((RANDOM % 10))"
        kill -9 $pid 2>/dev/null
        wait $pid 2>/dev/null
    done
    convert -v killed >killed.out 2>killed.err || fail "kill -9: the run after: $(cat killed.err)"
    grep -q '^2000 files converted, ' killed.out || fail "kill -9: the run after: $(tail -1 killed.out)"
    left=$(find killed -name '*.part' | wc -l)
    [ "$left" = 0 ] || fail "kill -9: $left temporary files left after the next walk"
    python3 -c '
import glob, sys
for f in glob.glob("killed/*.vtt"):
    data = open(f, "rb").read()
    assert data.startswith(b"\xef\xbb\xbfWEBVTT\r\n\r\n") and data.endswith(b"\ntext %d\r\n\r\n" % int(f[-8:-4])), f
' || fail "kill -9: a .vtt is not whole"
fi

# ---- The README's pipeline examples run as written (the lines of each block marked "pipeline examples"),
# in a folder that holds what they name: lists.zip, a tree subs/.
if [ $WINE = 0 ]; then
    mkdir readme && cd readme || exit 2
    cp -R "$HERE/../examples" subs
    cp subs/season1/ep1.txt ep1.txt
    python3 -c 'import zipfile; z = zipfile.ZipFile("lists.zip", "w"); z.write("ep1.txt"); z.close()'
    mv ep1.txt expected-ep1.txt
    awk '/<!-- pipeline examples/ { marked = 1; next }
         marked && /^```sh$/ { inside = 1; next }
         inside && /^```$/ { inside = 0; marked = 0; next }
         inside { print }' "$HERE/../README.md" >examples.sh
    [ "$(wc -l <examples.sh)" -ge 5 ] || fail "README: the pipeline examples were not found"
    while IFS= read -r line; do
        PATH="$(dirname "$CONVERT"):$PATH" bash -o pipefail -c "$line" >example.out 2>example.err ||
            fail "README example failed: $line: $(cat example.err)"
        [ -s example.out ] || grep -q '>' <<<"$line" || fail "README example printed nothing: $line"
    done <examples.sh
    cp expected-ep1.txt in-place-ep1.txt && convert in-place-ep1.txt >/dev/null
    cmp -s ep1.vtt in-place-ep1.vtt || fail "README: ep1.vtt from the archive"
    [ -f public/subs/season1/ep1.vtt ] || fail "README: -o public/subs subs/ wrote no public/subs/season1/ep1.vtt"
    [ "$(jq -s 'map(select(.type == "summary")) | length' report.jsonl)" -ge 1 ] || fail "README: report.jsonl"
    cd ..
fi

if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all pipeline checks passed"
