#!/usr/bin/env python3
"""Writes subtitle lists for the benchmark. The same arguments always give the same bytes.

  make_lists.py list SIZE ENCODING OUT   one list of at least SIZE bytes (a whole number of lines);
                                         ENCODING is 8bit (UTF-8 and Windows-1252 lines mixed, LF and
                                         CR LF) or utf16le (byte-order mark, CR LF)
  make_lists.py tree COUNT DIR           COUNT small lists (about 2 KB each) in 20 folders per level
  make_lists.py cues COUNT FORM OUT      one list of COUNT cues; FORM is utf16le (byte-order mark),
                                         utf8 or cp1252 (each with CR LF), or srt (the same cues as
                                         SubRip, UTF-8, for other converters)
  make_lists.py folders F N C DIR        F folders of N lists of C cues each (CR LF, UTF-8)
  make_lists.py noline SIZE OUT          SIZE bytes without a line feed (a binary saved as .txt)
  make_lists.py longcue SIZE OUT         one cue line whose text runs SIZE bytes without a line feed

SIZE takes a suffix k or M (powers of 1024). COUNT takes a suffix k (thousands).
"""
import os
import random
import sys

WORDS = (
    "the a and you I it to of what that is in we this on no yes well here there now come go look "
    "know think right just really sorry please thank wait where when why who how ferry harbour "
    "morning night tomorrow never always again time way back home out up down away "
    "déjà vu café naïve Grüße señor façade smörgåsbord Ωραία très bien — … “quoted” ♪ 100% "
    "<i>italics</i> &amp;"
).split()

# Lines that are not valid UTF-8, so the reader decodes them as Windows-1252.
CP1252_LINES = [
    b"\x93Sm\xf6rg\xe5sbord,\x94 she said.",
    b"Prices rose by 15% \x96 again\x85",
    b"Gr\xfc\xdf Gott! \x80 20 each",
]


def parse_size(text):
    scale = {"k": 1024, "M": 1024 * 1024}.get(text[-1:], 1)
    return int(text.rstrip("kM")) * scale


def parse_count(text):
    return int(text.rstrip("k")) * (1000 if text.endswith("k") else 1)


def timecode(frames):
    """frames at 30 a second as HH;MM;SS;FF"""
    s, f = divmod(frames, 30)
    m, s = divmod(s, 60)
    h, m = divmod(m, 60)
    return "%02d;%02d;%02d;%02d" % (h, m, s, f)


def sentence(rng):
    n = rng.randint(3, 11)
    words = [rng.choice(WORDS) for _ in range(n)]
    words[0] = words[0][:1].upper() + words[0][1:]
    return " ".join(words) + rng.choice([".", ".", "?", "!", ",", "..."])


def cues(rng):
    """Yields the lines of an endless subtitle list, each as bytes without its line end."""
    number = 0
    frame = 0
    while True:
        number += 1
        if number % 1000 == 1:
            # A long list is many episodes one after the other; each starts its clock again.
            frame = rng.randint(0, 300)
        frame += rng.randint(5, 90)
        end = frame + rng.randint(30, 150)
        if rng.random() < 0.03:
            text = rng.choice(CP1252_LINES)
        else:
            text = sentence(rng).encode("utf-8")
        yield b"%d %s %s %s" % (number, timecode(frame).encode(), timecode(end).encode(), text)
        frame = end
        # Some cues run over two or three lines; now and then an empty line between cues.
        r = rng.random()
        if r < 0.15:
            yield sentence(rng).encode("utf-8")
        if r < 0.03:
            yield sentence(rng).encode("utf-8")
        if rng.random() < 0.02:
            yield b""


def write_list(path, size, encoding, seed):
    rng = random.Random(seed)
    written = 0
    chunk = []
    with open(path, "wb") as out:
        if encoding == "utf16le":
            out.write(b"\xff\xfe")
            written = 2
        for line in cues(rng):
            if written >= size:
                break
            if encoding == "utf16le":
                # The Windows-1252 lines are decoded before they are written out as UTF-16.
                try:
                    text = line.decode("utf-8")
                except UnicodeDecodeError:
                    text = line.decode("cp1252")
                data = (text + "\r\n").encode("utf-16-le")
            else:
                data = line + (b"\r\n" if rng.random() < 0.5 else b"\n")
            chunk.append(data)
            written += len(data)
            if len(chunk) >= 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))


def cue_records(rng):
    """Yields (number, start frame, end frame, text lines, empty line after) of an endless list."""
    number = 0
    frame = 0
    while True:
        number += 1
        if number % 1000 == 1:
            # A long list is many episodes one after the other; each starts its clock again.
            frame = rng.randint(0, 300)
        frame += rng.randint(5, 90)
        end = frame + rng.randint(30, 150)
        if rng.random() < 0.03:
            lines = [rng.choice(CP1252_LINES).decode("cp1252")]
        else:
            lines = [sentence(rng)]
        r = rng.random()
        if r < 0.15:
            lines.append(sentence(rng))
        if r < 0.03:
            lines.append(sentence(rng))
        yield number, frame, end, lines, rng.random() < 0.02
        frame = end


def srt_time(frames):
    """The time the converter writes for a frame count (33 ms a frame), as SubRip writes it."""
    s, f = divmod(frames, 30)
    m, s = divmod(s, 60)
    h, m = divmod(m, 60)
    return "%02d:%02d:%02d,%03d" % (h, m, s, f * 33)


def render_cue(cue, form):
    number, start, end, lines, blank = cue
    if form == "srt":
        text = "%d\n%s --> %s\n%s\n\n" % (number, srt_time(start), srt_time(end), "\n".join(lines))
        return text.encode("utf-8")
    rows = ["%d %s %s %s" % (number, timecode(start), timecode(end), lines[0])] + lines[1:]
    if blank:
        rows.append("")
    text = "".join(row + "\r\n" for row in rows)
    if form == "utf16le":
        return text.encode("utf-16-le")
    if form == "cp1252":
        return text.encode("cp1252", errors="replace")
    return text.encode("utf-8")


def write_cues(path, count, form):
    rng = random.Random(count)
    with open(path, "wb") as out:
        if form == "utf16le":
            out.write(b"\xff\xfe")
        chunk = []
        for cue in cue_records(rng):
            if cue[0] > count:
                break
            chunk.append(render_cue(cue, form))
            if len(chunk) >= 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))


def write_folders(root, folders, lists, cues):
    for i in range(folders):
        folder = os.path.join(root, "f%03d" % i)
        os.makedirs(folder, exist_ok=True)
        for j in range(lists):
            rng = random.Random(i * lists + j)
            with open(os.path.join(folder, "ep%03d.txt" % j), "wb") as out:
                records = cue_records(rng)
                out.write(b"".join(render_cue(next(records), "utf8") for _ in range(cues)))


def write_noline(path, size, prefix=b""):
    # Bytes of every value but the line feed and 0x1A (which would end an 8-bit input early).
    rng = random.Random(size)
    block = bytes(b for b in rng.randbytes(1 << 20) if b not in (0x0A, 0x1A))
    with open(path, "wb") as out:
        out.write(prefix)
        written = 0
        while written < size:
            part = block[: size - written]
            out.write(part)
            written += len(part)


def write_tree(root, count):
    for i in range(count):
        folder = os.path.join(root, "s%02d" % (i % 20), "e%02d" % (i // 20 % 20))
        os.makedirs(folder, exist_ok=True)
        write_list(os.path.join(folder, "ep%04d.txt" % i), 2048, "8bit", seed=i)


def main(argv):
    if len(argv) == 5 and argv[1] == "list" and argv[3] in ("8bit", "utf16le"):
        size = parse_size(argv[2])
        write_list(argv[4], size, argv[3], seed=size)
        return 0
    if len(argv) == 4 and argv[1] == "tree":
        write_tree(argv[3], int(argv[2]))
        return 0
    if len(argv) == 5 and argv[1] == "cues" and argv[3] in ("utf16le", "utf8", "cp1252", "srt"):
        write_cues(argv[4], parse_count(argv[2]), argv[3])
        return 0
    if len(argv) == 6 and argv[1] == "folders":
        write_folders(argv[5], int(argv[2]), int(argv[3]), int(argv[4]))
        return 0
    if len(argv) == 4 and argv[1] == "noline":
        write_noline(argv[3], parse_size(argv[2]))
        return 0
    if len(argv) == 4 and argv[1] == "longcue":
        write_noline(argv[3], parse_size(argv[2]), prefix=b"1 00;00;01;00 00;00;02;00 ")
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
