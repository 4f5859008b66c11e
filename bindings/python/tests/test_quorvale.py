"""The quorvale module against quorvale-convert: the same bytes, the same report.

Run on the installed wheel: QUORVALE_CONVERT names the quorvale-convert to compare with, QUORVALE_REPO
the repository (its examples and its README).
"""

import json
import os
import re
import resource
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import quorvale

CONVERT = os.environ.get("QUORVALE_CONVERT", "quorvale-convert")
REPO = Path(os.environ.get("QUORVALE_REPO", Path(__file__).resolve().parents[3]))


def cli(data, *args):
    """quorvale-convert's .vtt and JSON report of one list given on standard input."""
    run = subprocess.run([CONVERT, "--json", *args, "-"], input=data, capture_output=True, check=True)
    report = next(e for e in map(json.loads, run.stderr.splitlines()) if e["type"] == "file")
    return run.stdout, report


def utf16(text, order):
    return ("\ufeff" + text).encode(order)


# Each list with the options it is converted with (as quorvale-convert takes them, and as keywords).
LISTS = {
    "ep1 (UTF-16LE)": ((REPO / "examples/season1/ep1.txt").read_bytes(), {}),
    "ep2": ((REPO / "examples/season1/ep2.txt").read_bytes(), {}),
    "cp1252": ((REPO / "examples/ep3-cp1252.txt").read_bytes(), {}),
    "PAL at 25": ((REPO / "examples/ep4-pal.txt").read_bytes(), {"frame_rate": 25}),
    "UTF-16BE, CR LF": (utf16("1 00;00;01;05 00;00;03;10 Hi\r\nmore\r\n", "utf-16-be"), {}),
    "UTF-16LE, a lone surrogate": (
        "\ufeff1 00;00;01;05 00;00;03;10 a\ud800b\n".encode("utf-16-le", "surrogatepass"), {}),
    "cp949": ("1 00;00;01;00 00;00;02;00 안녕하세요\n".encode("cp949") + b"2 00;00;03;00 00;00;04;00 \xff\xff\n",
              {"encoding": "cp949"}),
    "warnings and text before the first cue": (
        b"Title\nby someone\n1 00;00;05;00 00;00;04;00 backwards\n2 1;2;3;4 00;00;09;31 odd\n"
        b"3 00;00;01;00 00;00;02;00 earlier --> arrow\n\n", {"frame_rate": "23.976"}),
    "a programme start, SMPTE drop-frame": (
        b"1 09;59;58;00 09;59;59;00 before the start\n2 09;59;59;15 10;00;01;00 across it\n"
        b"3 10;00;01;05 10;00;03;10 Hello\n4 10;01;00;02 10;01;02;00 past a dropped label\n",
        {"timecode": "smpte", "offset": "-10:00:00:00", "frame_rate": "29.97"}),
    "clock times moved by milliseconds": (
        b"1 00:00:01:05 00:00:03:10 PAL\n", {"offset": "00:00:00.500", "timecode": "clock"}),
    "guidelines": (
        b"1 00;00;01;00 00;00;01;10 A line far longer than twenty characters\n"
        b"2 00;00;01;12 00;00;04;00 ok\n3 00;00;09;00 00;00;19;00 shown too long\n",
        {"guidelines": {"max_cps": 10, "max_chars": 20}}),
    "empty": (b"", {}),
}


def cli_args(options):
    args = []
    if "frame_rate" in options:
        args += ["--frame-rate", str(options["frame_rate"])]
    if "timecode" in options:
        args += ["--timecode", options["timecode"]]
    if "offset" in options:
        args += ["--offset=" + options["offset"]]
    if "encoding" in options:
        args += ["--encoding", options["encoding"]]
    if "guidelines" in options:
        args.append("--guidelines")
        for limit, value in options["guidelines"].items():
            args += ["--" + limit.replace("_", "-"), str(value)]
    return args


def timing_lines(vtt):
    return re.findall(r"^(\S+) --> (\S+)\r$", vtt.decode("utf-8"), re.M)


def ms_text(ms):
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


@pytest.mark.parametrize("name", LISTS)
def test_same_bytes_and_report_as_quorvale_convert(name):
    data, options = LISTS[name]
    vtt, report = cli(data, *cli_args(options))
    r = quorvale.convert(data, **options)
    assert r.vtt == vtt
    assert r.warnings == [(w["line"], w["message"], w.get("guideline")) for w in report["warnings"]]
    assert r.lines_passed_over == report["passed_over"]
    assert len(r.cues) == report["cues"]
    # The cues' times are the timing lines' times, where they are WebVTT times.
    timings = timing_lines(r.vtt)
    assert len(timings) == len(r.cues)
    for cue, (start, end) in zip(r.cues, timings):
        if cue.start is not None:
            assert (ms_text(cue.start), ms_text(cue.end)) == (start, end)
    # The same bytes from a file, and the same report.
    assert bytes(quorvale.convert(bytearray(data), cues=False, **options).vtt) == vtt


def test_cue_text_is_the_lists_text():
    r = quorvale.convert(b"intro\n1 00;00;01;05 00;00;03;10 a --> b\nsecond line\n\n"
                         b"2 00;00;04;00 00;00;05;00\nonly a continuation\n3 1;2;3;4 1;2;5;6 x")
    assert r.cues == [
        quorvale.Cue(2, 1165, 3330, "a --> b\nsecond line"),
        quorvale.Cue(5, 4000, 5000, "only a continuation"),
        quorvale.Cue(7, None, None, "x"),  # hours of one digit: no WebVTT time
    ]
    assert r.lines_passed_over == 1
    assert b"a --&gt; b" in r.vtt
    assert r.cues[-1:] == [r.cues[2]] and r.cues[-3].line == 2
    # A surrogate without its pair is U+FFFD in the cue's text, as in the .vtt.
    lone = quorvale.convert(LISTS["UTF-16LE, a lone surrogate"][0])
    assert lone.cues[0].text == "a\ufffdb" and "a\ufffdb".encode() in lone.vtt


@pytest.mark.parametrize(
    "options, error, words",
    [
        ({"frame_rate": 0}, ValueError, "frame_rate: the frame rate must be a positive number"),
        ({"frame_rate": -25}, ValueError, "frame_rate:"),
        ({"frame_rate": float("nan")}, ValueError, "frame_rate:"),
        ({"frame_rate": "25fps"}, ValueError, "frame_rate:"),
        ({"frame_rate": True}, TypeError, "frame_rate:"),
        ({"frame_rate": [25]}, TypeError, "frame_rate:"),
        ({"timecode": "film"}, ValueError, "timecode: takes clock or smpte, not 'film'"),
        ({"timecode": 1}, TypeError, "timecode:"),
        ({"offset": "soon"}, ValueError, "offset: takes a time, [-]HH:MM:SS:FF or [-]HH:MM:SS.mmm"),
        ({"offset": ""}, ValueError, "offset:"),
        ({"timecode": "smpte", "frame_rate": "0.5"}, ValueError, "timecode: SMPTE timecode is read at frame rates"),
        ({"offset": "00:00:00:30", "frame_rate": 25}, ValueError, "offset: the frame number of the offset is past"),
        ({"encoding": "klingon"}, ValueError, "encoding: unknown encoding 'klingon'"),
        ({"guidelines": {"max_cps": 0}}, ValueError, "guidelines['max_cps']: --max-cps takes characters a second"),
        ({"guidelines": {"min_duration": 8}}, ValueError, "guidelines: --max-duration 7 is below --min-duration 8"),
        ({"guidelines": {"max_speed": 1}}, TypeError, "guidelines['max_speed']: no such limit"),
        ({"guidelines": "yes"}, TypeError, "guidelines:"),
        ({"encoding": 949}, TypeError, "encoding:"),
        ({"speed": 2}, TypeError, "speed"),
    ],
)
def test_bad_options_raise(options, error, words, tmp_path):
    with pytest.raises(error, match=re.escape(words)):
        quorvale.convert(b"", **options)
    (tmp_path / "a.txt").write_bytes(b"")
    with pytest.raises(error, match=re.escape(words)):
        quorvale.convert_file(tmp_path / "a.txt", tmp_path / "a.vtt", **options)
    assert not (tmp_path / "a.vtt").exists()


def test_convert_takes_bytes_not_text():
    with pytest.raises(TypeError, match="data"):
        quorvale.convert("1 00;00;01;00 00;00;02;00 x")


def test_convert_file_writes_what_convert_makes(tmp_path):
    data, options = LISTS["PAL at 25"]
    (tmp_path / "ep4 é.txt").write_bytes(data)
    report = quorvale.convert_file(str(tmp_path / "ep4 é.txt"), tmp_path / "ep4 é.vtt", **options)
    r = quorvale.convert(data, **options)
    assert (tmp_path / "ep4 é.vtt").read_bytes() == r.vtt
    assert (report.cues, report.warnings, report.more_warnings, report.lines_passed_over) == (
        len(r.cues), r.warnings, 0, r.lines_passed_over)


def test_convert_file_keeps_a_thousand_warnings_and_counts_the_rest(tmp_path):
    (tmp_path / "w.txt").write_bytes(b"1 00;00;09;00 00;00;01;00 x\n" * 1500)
    report = quorvale.convert_file(tmp_path / "w.txt", tmp_path / "w.vtt")
    assert report.cues == 1500
    assert (len(report.warnings), report.more_warnings) == (1000, 500)


@pytest.mark.parametrize(
    "case, words",
    [
        ("no input", "cannot open"),
        ("input is a folder", "cannot"),
        ("no output folder", "cannot create"),
        ("read-only output", "cannot create"),
    ],
)
def test_convert_file_writes_whole_or_not_at_all(case, words, tmp_path):
    source, target = tmp_path / "in.txt", tmp_path / "out.vtt"
    source.write_bytes(b"1 00;00;01;00 00;00;02;00 new\n")
    target.write_bytes(b"old")
    if case == "no input":
        source.unlink()
    elif case == "input is a folder":
        source.unlink()
        source.mkdir()
    elif case == "no output folder":
        target = tmp_path / "missing" / "out.vtt"
    elif case == "read-only output":
        if os.geteuid() == 0:
            pytest.skip("root may write a read-only file")
        target.chmod(0o444)
    with pytest.raises(OSError, match=words):
        quorvale.convert_file(source, target)
    if target.exists():
        assert target.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        p for p in ("in.txt", "out.vtt") if (tmp_path / p).exists())


def peak_rss_mib_of(code):
    """Peak resident memory of a fresh Python running code, less that of one running nothing."""
    def peak(body):
        script = f"import resource, quorvale\n{body}\nprint(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)"
        return int(subprocess.run([sys.executable, "-c", script], capture_output=True, check=True,
                                  text=True).stdout.split()[-1]) / 1024
    return peak(code) - peak("pass")


def test_a_300_mib_list_converts_in_a_few_mib(tmp_path):
    # 300 MiB: cues, a cue whose text runs 100 MiB without a line feed, and more cues.
    big = tmp_path / "big.txt"
    cue = b"1 00;00;01;05 00;00;03;10 Good evening, and welcome aboard the ferry.\r\n"
    block = cue * ((1 << 20) // len(cue) + 1)
    with big.open("wb") as f:
        for _ in range(100):
            f.write(block)
        f.write(b"2 00;00;04;00 00;00;05;00 ")
        for _ in range(100):
            f.write(b"x" * (1 << 20))
        f.write(b"\n")
        while f.tell() < 300 << 20:
            f.write(block)
    grew = peak_rss_mib_of(f"quorvale.convert_file({str(big)!r}, {str(tmp_path / 'big.vtt')!r})")
    assert grew < 8, f"converting 300 MiB took {grew:.1f} MiB more"
    assert (tmp_path / "big.vtt").stat().st_size > 300 << 20


def readme_examples(marker):
    """The code blocks that follow marker in the README."""
    text = (REPO / "README.md").read_text()
    return re.findall(rf"<!-- {marker} -->\n```python\n(.*?)```", text, re.S)


def test_readme_examples_run(tmp_path):
    blocks = readme_examples("python example")
    assert blocks, "the README's Python examples were not found"
    (tmp_path / "ep1.txt").write_bytes((REPO / "examples/season1/ep1.txt").read_bytes())
    (tmp_path / "ep4.txt").write_bytes((REPO / "examples/ep4-pal.txt").read_bytes())
    for block in blocks:
        subprocess.run([sys.executable, "-c", block], cwd=tmp_path, check=True)


def test_a_process_pool_converts_a_tree(tmp_path):
    """The README's pool example, on a few thousand small lists."""
    [block] = readme_examples("python pool example")
    subs = tmp_path / "subs"
    lists = []
    for i in range(2000):
        folder = subs / f"season{i % 20}" / f"disc{i % 3}"
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / f"ep{i}.txt"
        path.write_bytes(b"".join(b"%d 00;00;%02d;00 00;00;%02d;10 line %d of %d\n" % (n, n, n, n, i)
                                  for n in range(1, 20)))
        lists.append(path)
    run = subprocess.run([sys.executable, "-c", block], cwd=tmp_path, check=True, capture_output=True, text=True)
    assert run.stdout.strip() == f"{2000 * 19} cues written"
    for path in lists[::97]:
        assert path.with_suffix(".vtt").read_bytes() == cli(path.read_bytes())[0]


def test_threads_convert_at_once_as_one_does_alone():
    """The lock is let go while a list converts: conversions in threads must not share anything."""
    from concurrent.futures import ThreadPoolExecutor

    work = [LISTS[name] for name in LISTS] * 8
    alone = [quorvale.convert(data, **options) for data, options in work]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda job: quorvale.convert(job[0], **job[1]), work))
    assert [(r.vtt, r.warnings, list(r.cues)) for r in together] == [(r.vtt, r.warnings, list(r.cues)) for r in alone]
