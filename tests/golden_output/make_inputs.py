#!/usr/bin/env python3
"""Writes the inputs whose converted bytes tests/golden_output_test.sh holds fixed.

  make_inputs.py DIR

The same call always writes the same bytes: lists as people write them, the benchmark's lists in
small sizes, and inputs that reach every edge of the readers and the writer: long lines cut where a
reader's buffer ends, carriage returns and NULs anywhere, byte-order marks, invalid UTF-8, unpaired
and split surrogates, 0x1A, and lines put together at random from the pieces of cue lines.
"""
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_LISTS = os.path.join(HERE, "..", "..", "bench", "make_lists.py")

# Where a line is cut into parts or a buffer ends (bytes of 8-bit text, units of UTF-16).
BUFFER = 128 * 1024
PART_UNITS = 64 * 1024

CUE = "1 00;00;01;05 00;00;03;10 "


def u16(text, order="le", mark=True):
    data = text.encode("utf-16-le" if order == "le" else "utf-16-be", errors="surrogatepass")
    if not mark:
        return data
    return (b"\xff\xfe" if order == "le" else b"\xfe\xff") + data


def long_lines():
    """8-bit lines around and far past the length held whole."""
    files = {}
    for n in (BUFFER - 30, BUFFER - 26, BUFFER - 1, BUFFER, BUFFER + 1, 3 * BUFFER + 7):
        files["long8/cue-%d.txt" % n] = (CUE + "a" * (n - len(CUE))).encode() + b"\r\nnext\n"
        files["long8/text-%d.txt" % n] = CUE.encode() + b"x\n" + b"b" * n + b"\n"
    # Valid UTF-8 with a two- and three-byte sequence across every boundary a part may end at.
    for shift in range(4):
        body = "é" * (BUFFER // 2 + shift) + "€" * (BUFFER // 3 + shift) + "z"
        files["long8/utf8-%d.txt" % shift] = (CUE + body + "\r\n" + body).encode()
    # One byte that is not UTF-8 far into a long line: the whole line is Windows-1252.
    files["long8/late-cp1252.txt"] = (CUE + "é" * BUFFER).encode() + b"\xe9\n" + (CUE + "é").encode()
    files["long8/late-cut.txt"] = (CUE + "é" * BUFFER).encode() + b"\xc3"
    # Arrows and dashes where parts meet.
    for shift in range(5):
        text = "-" * (BUFFER - len(CUE) - shift) + "-->" + "x-" * 10 + "--"
        files["long8/arrow-%d.txt" % shift] = (CUE + text + "\n--" + text).encode()
    # Leading tokens and times far into a line, and lines of spaces.
    files["long8/late-times.txt"] = (" " * (2 * BUFFER) + CUE + "t\n" + CUE + "u\n").encode()
    files["long8/spaces.txt"] = (CUE + "v\n" + " " * (3 * BUFFER) + "\n" + " " * BUFFER + "w\n").encode()
    files["long8/spaces-mark.txt"] = ("\ufeff" + " " * (2 * BUFFER) + "\n" + CUE + "x").encode()
    # What decides a line is read from its first part only: a leading token longer than that makes
    # the line text, however it goes on.
    files["long8/token.txt"] = ("y" * (2 * BUFFER) + " 00;00;01;00 00;00;02;00 z\n").encode()
    files["long8/cr.txt"] = (CUE + "a\r" * BUFFER + "\r\n" + "b\r" * BUFFER).encode()
    files["long8/eof-1a.txt"] = (CUE + "c" * (BUFFER + 5)).encode() + b"\x1a" + b"after"
    return files


def long_utf16():
    files = {}
    for n in (PART_UNITS - 1, PART_UNITS, PART_UNITS + 1, 3 * PART_UNITS + 3):
        for order in ("le", "be"):
            cue = CUE + "a" * (n - len(CUE))
            files["long16/%s-cue-%d.txt" % (order, n)] = u16(cue + "\r\n" + CUE + "b" * n + "\n", order)
    # A surrogate pair across every place a part can end, and pairs split by CR and NUL.
    for shift in range(3):
        text = CUE + "q" * (PART_UNITS - len(CUE) - shift - 1) + "\U0001F600" * 4
        files["long16/pair-%d.txt" % shift] = u16(text + "\r\n" + text)
    files["long16/odd-byte.txt"] = u16(CUE + "r" * PART_UNITS) + b"\x41"
    files["long16/spaces.txt"] = u16(CUE + "s\r\n" + " " * (2 * PART_UNITS) + "\r\n" + " " * PART_UNITS + "t")
    return files


def odd_inputs():
    files = {}
    files["odd/empty.txt"] = b""
    files["odd/lf.txt"] = b"\n"
    files["odd/crs.txt"] = b"\r\r\n\r1\r 00;00;01;00\r 00;00;02;00 a\rb\r\r\nmore\r\n\r\r\r"
    files["odd/nuls.txt"] = b"\0\n1\0 0;0;0;0 0;0;1;0 x\0y\nz\0\n\0\0\0\n"
    files["odd/marks.txt"] = (b"\xef\xbb\xbf1 00;00;01;00 00;00;02;00 a\n\xef\xbb\xbf\xef\xbb\xbf 00;00;01;00 "
                              b"00;00;02;00 b\n\xef\xbb\xbf   \n  \xef\xbb\xbf\xe9 x\n")
    files["odd/mark-only.txt"] = b"\xef\xbb\xbf"
    files["odd/1a.txt"] = b"1 00;00;01;00 00;00;02;00 a\nb\x1ac\n"
    files["odd/1a-first.txt"] = b"\x1a1 00;00;01;00 00;00;02;00 a\n"
    files["odd/cp1252.txt"] = b"1 00;00;01;00 00;00;02;00 \x93caf\xe9\x94 \x80\x81\x8d\x9f\n\xc3\xa9\x0d\xa9\n"
    files["odd/invalid-utf8.txt"] = b"1 0;0;0;0 0;0;1;0 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xc3\n\xc3\r\xa9\n"
    files["odd/utf16le-no-mark.txt"] = u16(CUE + "x\r\n", mark=False)
    files["odd/utf16be.txt"] = u16(CUE + "x\r\nmore\r\n", "be")
    files["odd/spaces-then-mark.txt"] = b"  \0" + b" \0\xff\xfe" + u16(CUE + "x", mark=False)
    files["odd/surrogates.txt"] = u16(
        CUE + "\ud83d\r\ude00 \ud83d\0\ude00 \ud83d \ude00 \udc80 \ud800\n" + CUE + "\ud800\r\n\ude00 x\r\n"
        "\U0001F600\ud83d")
    files["odd/surrogate-end.txt"] = u16(CUE + "\ud83d")
    files["odd/arrows.txt"] = (CUE + "a-->b --->c ---->d -- > ->\n-->\n--\n-\r->\n-\0->").encode()
    files["odd/frames.txt"] = b"".join(
        b"00;00;01;%s 00;00;02;00 f\n" % f for f in
        [b"0", b"29", b"30", b"31", b"-1", b"-999", b"99999999999999999999", b"\t5", b"+0", b"x5", b";5", b"05;07"])
    return files


def tab_lists():
    """Lists laid out with tabs, as editing tools write them."""
    files = {}
    files["tabs/pal-edit-list.txt"] = b"".join(
        b"00:%02d:%02d:00\t00:%02d:%02d:12\tK%02d\r\n" % (i // 60, i % 60, i // 60, i % 60, i) for i in range(40))
    files["tabs/columns.txt"] = (b"Title\tEpisode 1\n0001\t\t00:01:48:22\t\t00:01:52:17\t\tText\n"
                                 b"0002\t\t00:01:53:00\t\t00:01:55:10\t\tName:\tmore\t\n\tsecond line\n")
    files["tabs/times-only.txt"] = b"00:00:10:00\t00:00:12:05\n00;00;13;00\t00;00;14;29\nlater text\n"
    files["tabs/mixed.txt"] = (b"1 \t 00;00;01;00\t00;00;02;00  two spaces\n2\t00;00;03;00 00;00;04;00 \t x\n"
                               b"\t\t\n3\t00;00;05;00\t00;00;;06\tno frame\n")
    # Tabs after the end time that run past the first part of a long line: the line is text.
    files["tabs/long-layout.txt"] = (CUE + "a\n00;00;01;00\t00;00;02;00" + "\t" * BUFFER + "b\n").encode()
    files["tabs/utf16.txt"] = u16("1\t00;00;01;00\t00;00;02;00\t\tx\r\n00:00:03:00\t00:00:04:00\r\n")
    return files


def code_page_lists():
    """Lists saved in legacy code pages: without --encoding they read as Windows-1252, as they always have."""
    lists = {
        "ko-cp949": ("cp949", "안녕하세요, 여러분", "감사합니다"),
        "ja-shift_jis": ("cp932", "ソフトウェアの表示", "能力と十"),
        "zh-gbk": ("gbk", "你好，世界", "简体中文字幕"),
        "ru-cp1251": ("cp1251", "Привет, мир", "Ещё раз"),
    }
    files = {}
    for name, (codec, first, second) in lists.items():
        text = "1 00;00;01;00 00;00;02;00 %s\r\n2 00;00;03;00 00;00;04;00 %s\r\n" % (first, second)
        files["codepages/%s.txt" % name] = text.encode(codec)
    return files


def random_lines(rng, count):
    pieces = ["1", "12", "#3", "00;00;01;05", "1;2;3;4", ";00;;00;01;05", "00;00;02;", "00;00", ";;;",
              "00;00;59;29", "\r", "\0", " ", " ", " ", "  ", "\t", "-->", "-", ">", ";", "é", "\u20ac",
              "\ufeff", "\u00ef\u00bb\u00bf", "\U0001F600", "text", "a;b", "%s", "<i>", "&amp;", "9"]
    lines = []
    for _ in range(count):
        lines.append("".join(rng.choice(pieces) for _ in range(rng.randint(0, 12))))
    return lines


def fuzz_inputs():
    files = {}
    rng = random.Random(9)
    for i in range(12):
        lines = random_lines(rng, 400)
        text = "\n".join(lines)
        kind = i % 4
        if kind == 0:
            data = text.encode("utf-8", errors="surrogatepass")
        elif kind == 1:
            data = text.encode("cp1252", errors="replace")
        elif kind == 2:
            data = u16(text.replace("\n", "\r\n"))
        else:
            # Raw bytes, as a binary saved as .txt looks.
            data = bytes(rng.choice(b" ;0123456789\r\n\0\x1a\x80\xc3\xa9\xefxyz-->") for _ in range(20000))
        files["fuzz/%02d.txt" % i] = data
    return files


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    files = {}
    for make in (long_lines, long_utf16, odd_inputs, tab_lists, code_page_lists, fuzz_inputs):
        files.update(make())
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    bench = os.path.join(root, "bench")
    os.makedirs(bench, exist_ok=True)
    for args in (["list", "300k", "8bit", "mixed.txt"], ["list", "300k", "utf16le", "utf16le.txt"],
                 ["cues", "3k", "utf8", "utf8.txt"], ["cues", "3k", "cp1252", "cp1252.txt"]):
        subprocess.run([sys.executable, MAKE_LISTS] + args[:-1] + [os.path.join(bench, args[-1])], check=True)
    subprocess.run([sys.executable, MAKE_LISTS, "folders", "2", "3", "20", os.path.join(bench, "folders")],
                   check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
