#!/usr/bin/env python3
"""Draws the program icon: res/quorvale.ico for Windows, and the PNGs and SVG of the Linux icon theme.

The icon is a speech balloon holding two caption lines. Every image is drawn from the same shapes, measured
in pixels of the image being drawn, so each size gets its own crisp edges instead of being scaled down from
the large one.

The .ico holds 13 images, in this order (the order the resource compiler copies into the icon group):

    48, 32, 24, 16 px at 4 bits per pixel (the 16 standard colours)
    48, 32, 24, 16 px at 8 bits per pixel (a palette of the image's own colours)
    256 px at 32 bits per pixel, stored as PNG
    48, 32, 24, 16 px at 32 bits per pixel (alpha channel)

The Linux build draws the hicolor theme's images from the same shapes, so the two icons never drift apart:
PNGs at 16, 24, 32, 48, 64, 128 and 256 px (the 256 px one is the very image inside the .ico) and a
scalable SVG of the 256 px drawing, its shapes written as SVG shapes instead of pixels.

Only the Python standard library is used, and the output is the same byte for byte on every run. The
generated quorvale.ico is committed, so the Windows build never needs Python; run this script again after
changing the drawing:

    python3 res/make_icon.py                       # rewrites res/quorvale.ico
    python3 res/make_icon.py --preview DIR         # also writes each image as a PNG into DIR, for a look
    python3 res/make_icon.py --hicolor DIR NAME    # writes DIR/NxN/apps/NAME.png and DIR/scalable/apps/NAME.svg
                                                   # instead of the .ico
    python3 res/make_icon.py --web DIR             # writes the web page's icons, DIR/icon-N.png and
                                                   # DIR/icon.svg, instead of the .ico

It also draws the installer's Welcome and Finish picture, res/windows/welcome.bmp (committed like the .ico):
the balloon at 128 px on a pale band of the icon's blue, 164 x 314 px, the size the installer's pages show
it at. --preview writes it as a PNG too.
"""

import argparse
import math
import os
import struct
import sys
import zlib

SMALL_SIZES = (48, 32, 24, 16)
LARGE_SIZE = 256
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256)
# What browsers ask of an installed web app: 192 and 512 px; 32 px for the tab.
WEB_SIZES = (32, 192, 512)

# The installer's Welcome and Finish picture: the size its pages show it at, and the icon drawn on it.
WELCOME_SIZE = (164, 314)
WELCOME_ICON = 128
# The picture's background, top to bottom: white into a pale tint of the fill.
WELCOME_TOP = (0xFF, 0xFF, 0xFF)
WELCOME_BOTTOM = (0xD6, 0xE6, 0xFA)

# Colours of the 32-bit and 8-bit images.
FILL_TOP = (0x4A, 0x93, 0xEE)
FILL_BOTTOM = (0x25, 0x69, 0xC9)
OUTLINE = (0x17, 0x45, 0x8C)
CAPTION = (0xFF, 0xFF, 0xFF)

# The 16 colours every display can show; the 4-bit images use these and nothing else.
VGA_PALETTE = (
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
)
VGA_BLACK, VGA_NAVY, VGA_BLUE, VGA_WHITE = 0, 4, 12, 15


def Clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def Lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def RoundedRectDistance(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(px - cx) - ((x1 - x0) / 2 - r)
    qy = abs(py - cy) - ((y1 - y0) / 2 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def SegmentDistance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def PolygonDistance(px, py, points):
    # Exact distance to the edges, negative inside (even-odd rule).
    d = min(SegmentDistance(px, py, *points[i - 1], *points[i]) for i in range(len(points)))
    inside = False
    for i in range(len(points)):
        (ax, ay), (bx, by) = points[i - 1], points[i]
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return -d if inside else d


class CBalloon:
    """The shapes of one image of size n, in that image's pixels."""

    def __init__(self, n):
        self.n = n
        # Edges on whole pixels keep the small images sharp.
        self.outline = max(1, round(n / 28))
        margin = max(1, round(n / 16))
        self.body = (margin, round(n * 0.10), n - margin, round(n * 0.72))
        self.radius = n * 0.18
        x0, y0, x1, y1 = self.body
        # The tail starts well inside the body, so that no outline is drawn across its root.
        root = y1 - max(self.outline + 1.5, n * 0.14)
        self.tail = ((n * 0.18, root), (n * 0.48, root), (n * 0.19, n * 0.93))
        # Two centred caption lines, the lower one shorter, like a two-line subtitle.
        self.thickness = max(2, round(n * 0.10))
        gap = self.thickness
        inner_top, inner_bottom = y0 + self.outline, y1 - self.outline
        top = inner_top + round((inner_bottom - inner_top - 2 * self.thickness - gap) / 2)
        half = self.thickness / 2
        self.lines = (
            (n * 0.24 + half, n * 0.76 - half, top + half),
            (n * 0.32 + half, n * 0.68 - half, top + self.thickness + gap + half),
        )

    def InnerTail(self):
        """The tail shrunk by the outline's width: the same triangle scaled about its incentre."""
        (ax, ay), (bx, by), (cx, cy) = self.tail
        a, b, c = math.hypot(bx - cx, by - cy), math.hypot(ax - cx, ay - cy), math.hypot(ax - bx, ay - by)
        ix, iy = (a * ax + b * bx + c * cx) / (a + b + c), (a * ay + b * by + c * cy) / (a + b + c)
        area = abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2
        scale = 1 - self.outline / (2 * area / (a + b + c))
        return tuple((ix + (x - ix) * scale, iy + (y - iy) * scale) for x, y in self.tail)

    def BodyDistance(self, px, py):
        return min(RoundedRectDistance(px, py, *self.body, self.radius), PolygonDistance(px, py, self.tail))

    def CaptionDistance(self, px, py):
        half = self.thickness / 2
        return min(SegmentDistance(px, py, xa, y, xb, y) - half for xa, xb, y in self.lines)

    def Sample(self, x, y):
        """Coverage of (shape, fill inside the outline, caption) at the centre of pixel (x, y)."""
        px, py = x + 0.5, y + 0.5
        d = self.BodyDistance(px, py)
        return (Clamp01(0.5 - d), Clamp01(0.5 - (d + self.outline)), Clamp01(0.5 - self.CaptionDistance(px, py)))


def DrawRgba(n):
    """Rows of (r, g, b, a) tuples, top row first, edges smoothed."""
    balloon = CBalloon(n)
    x0, y0, x1, y1 = balloon.body
    rows = []
    for y in range(n):
        fill = Lerp(FILL_TOP, FILL_BOTTOM, Clamp01((y + 0.5 - y0) / (y1 - y0)))
        row = []
        for x in range(n):
            shape, inner, caption = balloon.Sample(x, y)
            if shape == 0.0:
                row.append((0, 0, 0, 0))
                continue
            colour = Lerp(Lerp(OUTLINE, fill, inner), CAPTION, caption)
            row.append(tuple(round(c) for c in colour) + (round(shape * 255),))
        rows.append(row)
    return rows


def DrawVga(n):
    """Rows of indexes into VGA_PALETTE, hard edges; None marks a transparent pixel."""
    balloon = CBalloon(n)
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            shape, inner, caption = balloon.Sample(x, y)
            if shape < 0.5:
                row.append(None)
            elif caption >= 0.5:
                row.append(VGA_WHITE)
            elif inner >= 0.5:
                row.append(VGA_BLUE)
            else:
                row.append(VGA_NAVY)
        rows.append(row)
    return rows


def DrawPalette(n):
    """Rows of indexes into a palette of at most 256 colours (returned too); None marks a transparent pixel.

    Palette images have no partial transparency: a pixel at least half covered is drawn in the shape's own
    colour, the rest is transparent. Smoothing inside the shape (caption against fill) is kept.
    """
    rgba = DrawRgba(n)
    opaque = [[p[:3] if p[3] >= 128 else None for p in row] for row in rgba]
    colours = sorted({p for row in opaque for p in row if p is not None})
    # The drawing has under a hundred colours at these sizes; a richer one would need a real quantiser.
    if len(colours) > 255:
        raise ValueError(f"the {n} px image has {len(colours)} colours, more than a 256-colour palette holds")
    # Index 0 is black: it is what a transparent pixel holds under its mask bit.
    palette = [(0, 0, 0)] + colours
    index = {c: i + 1 for i, c in enumerate(colours)}
    return [[None if p is None else index[p] for p in row] for row in opaque], palette


def RowBytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def PackIndexes(row, bpp):
    out = bytearray(RowBytes(len(row) * bpp))
    per_byte = 8 // bpp
    for x, v in enumerate(row):
        out[x // per_byte] |= (v or 0) << (8 - bpp * (x % per_byte + 1))
    return bytes(out)


def AndMask(transparent_rows):
    # 1 where the screen shows through; rows bottom-up like the colour rows.
    out = bytearray()
    for row in reversed(transparent_rows):
        out += PackIndexes([1 if t else 0 for t in row], 1)
    return bytes(out)


def BitmapHeader(n, bpp, colours_used):
    # The height counts the colour rows and the mask rows together.
    size = RowBytes(n * bpp) * n + RowBytes(n) * n
    return struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bpp, 0, size, 0, 0, colours_used, 0)


def PaletteBitmap(rows, palette, bpp):
    n = len(rows)
    entries = 1 << bpp
    padded = list(palette) + [(0, 0, 0)] * (entries - len(palette))
    data = bytearray(BitmapHeader(n, bpp, entries))
    for r, g, b in padded:
        data += bytes((b, g, r, 0))
    for row in reversed(rows):
        data += PackIndexes(row, bpp)
    data += AndMask([[v is None for v in row] for row in rows])
    return bytes(data)


def ColourBitmap(rgba):
    n = len(rgba)
    data = bytearray(BitmapHeader(n, 32, 0))
    for row in reversed(rgba):
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    data += AndMask([[p[3] == 0 for p in row] for row in rgba])
    return bytes(data)


def PngChunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def Png(rgba):
    height, width = len(rgba), len(rgba[0])
    raw = bytearray()
    for row in rgba:
        raw.append(0)  # filter: none
        for p in row:
            raw += bytes(p)
    return (b"\x89PNG\r\n\x1a\n" + PngChunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            PngChunk(b"IDAT", zlib.compress(bytes(raw), 9)) + PngChunk(b"IEND", b""))


def SvgNumber(v):
    return f"{v:.3f}".rstrip("0").rstrip(".")


def SvgColour(rgb):
    return "#%02x%02x%02x" % rgb


def SvgShape(x0, y0, x1, y1, radius, tail):
    points = " ".join(f"{SvgNumber(x)},{SvgNumber(y)}" for x, y in tail)
    return (f'    <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{SvgNumber(radius)}"/>\n'
            f'    <polygon points="{points}"/>\n')


def Svg(n):
    """The drawing of size n as SVG shapes, layered as DrawRgba blends them: the balloon in the outline's
    colour, the balloon shrunk by the outline's width in the fill, the caption lines (round-capped) on top.
    Shrinking the body and the tail each on its own is what the pixel drawing does too (it takes the nearer
    of the two distances)."""
    balloon = CBalloon(n)
    x0, y0, x1, y1 = balloon.body
    o = balloon.outline
    lines = "".join(f'    <line x1="{SvgNumber(xa)}" y1="{SvgNumber(y)}" x2="{SvgNumber(xb)}" y2="{SvgNumber(y)}"/>\n'
                    for xa, xb, y in balloon.lines)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{n}" height="{n}" viewBox="0 0 {n} {n}">\n'
            '  <defs>\n'
            f'    <linearGradient id="fill" gradientUnits="userSpaceOnUse" x1="0" y1="{y0}" x2="0" y2="{y1}">\n'
            f'      <stop offset="0" stop-color="{SvgColour(FILL_TOP)}"/>\n'
            f'      <stop offset="1" stop-color="{SvgColour(FILL_BOTTOM)}"/>\n'
            '    </linearGradient>\n'
            '  </defs>\n'
            f'  <g fill="{SvgColour(OUTLINE)}">\n' + SvgShape(x0, y0, x1, y1, balloon.radius, balloon.tail) +
            '  </g>\n'
            '  <g fill="url(#fill)">\n' +
            SvgShape(x0 + o, y0 + o, x1 - o, y1 - o, balloon.radius - o, balloon.InnerTail()) +
            '  </g>\n'
            f'  <g stroke="{SvgColour(CAPTION)}" stroke-width="{balloon.thickness}" stroke-linecap="round">\n' +
            lines + '  </g>\n'
            '</svg>\n').encode("utf-8")


def DrawWelcome():
    """Rows of (r, g, b), top row first: the installer's picture, the icon blended onto its background,
    centred across and a little above the middle, where the pages' text starts."""
    width, height = WELCOME_SIZE
    icon = DrawRgba(WELCOME_ICON)
    left = (width - WELCOME_ICON) // 2
    top = round(height * 0.18)
    rows = []
    for y in range(height):
        background = Lerp(WELCOME_TOP, WELCOME_BOTTOM, (y + 0.5) / height)
        row = []
        for x in range(width):
            colour = background
            if left <= x < left + WELCOME_ICON and top <= y < top + WELCOME_ICON:
                r, g, b, a = icon[y - top][x - left]
                colour = Lerp(background, (r, g, b), a / 255)
            row.append(tuple(round(c) for c in colour))
        rows.append(row)
    return rows


def Bmp(rows):
    """A 24-bit Windows bitmap file, as NSIS takes it: rows bottom-up, each padded to 4 bytes."""
    height, width = len(rows), len(rows[0])
    stride = RowBytes(width * 24)
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + bytes(pixels)


def WriteHicolor(root, name):
    """The icon theme's images: root/NxN/apps/name.png for every size, root/scalable/apps/name.svg."""
    files = [(f"{n}x{n}", ".png", Png(DrawRgba(n))) for n in HICOLOR_SIZES]
    files.append(("scalable", ".svg", Svg(LARGE_SIZE)))
    for folder, extension, data in files:
        os.makedirs(os.path.join(root, folder, "apps"), exist_ok=True)
        with open(os.path.join(root, folder, "apps", name + extension), "wb") as f:
            f.write(data)


def WriteWeb(root):
    """The web page's icons: root/icon-N.png for every web size and root/icon.svg."""
    os.makedirs(root, exist_ok=True)
    for n in WEB_SIZES:
        with open(os.path.join(root, f"icon-{n}.png"), "wb") as f:
            f.write(Png(DrawRgba(n)))
    with open(os.path.join(root, "icon.svg"), "wb") as f:
        f.write(Svg(LARGE_SIZE))


def IconFile(images):
    """images: (size, bpp, palette colours, data) in the order they are to appear."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for n, bpp, colours, data in images:
        # 256 is written as 0 in the one-byte width and height; the colour count is 0 for 256 and more.
        side = n if n < 256 else 0
        out += struct.pack("<BBBBHHII", side, side, colours if colours < 256 else 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for image in images:
        out += image[3]
    return bytes(out)


def BuildImages():
    images = []
    previews = []
    for n in SMALL_SIZES:
        rows = DrawVga(n)
        images.append((n, 4, 16, PaletteBitmap(rows, VGA_PALETTE, 4)))
        previews.append((f"{n}x{n}-4bpp", [[(0, 0, 0, 0) if v is None else VGA_PALETTE[v] + (255,) for v in r]
                                          for r in rows]))
    for n in SMALL_SIZES:
        rows, palette = DrawPalette(n)
        images.append((n, 8, 256, PaletteBitmap(rows, palette, 8)))
        previews.append((f"{n}x{n}-8bpp", [[(0, 0, 0, 0) if v is None else palette[v] + (255,) for v in r]
                                          for r in rows]))
    large = DrawRgba(LARGE_SIZE)
    images.append((LARGE_SIZE, 32, 0, Png(large)))
    previews.append((f"{LARGE_SIZE}x{LARGE_SIZE}-32bpp", large))
    for n in SMALL_SIZES:
        rgba = DrawRgba(n)
        images.append((n, 32, 0, ColourBitmap(rgba)))
        previews.append((f"{n}x{n}-32bpp", rgba))
    return images, previews


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Draw the program icon.")
    parser.add_argument("-o", "--output", default=os.path.join(here, "quorvale.ico"), help="icon file to write")
    parser.add_argument("--preview", metavar="DIR", help="also write every image as a PNG into DIR")
    parser.add_argument("--hicolor", nargs=2, metavar=("DIR", "NAME"),
                        help="write the icon theme's images, named NAME, under DIR instead of the .ico")
    parser.add_argument("--web", metavar="DIR", help="write the web page's icons into DIR instead of the .ico")
    parser.add_argument("--welcome", default=os.path.join(here, "windows", "welcome.bmp"),
                        help="the installer's Welcome and Finish picture to write with the .ico")
    args = parser.parse_args()

    if args.web:
        WriteWeb(args.web)
        return 0
    if args.hicolor:
        WriteHicolor(*args.hicolor)
        return 0

    images, previews = BuildImages()
    with open(args.output, "wb") as f:
        f.write(IconFile(images))
    welcome = DrawWelcome()
    with open(args.welcome, "wb") as f:
        f.write(Bmp(welcome))
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        for name, rgba in previews:
            with open(os.path.join(args.preview, f"quorvale-{name}.png"), "wb") as f:
                f.write(Png(rgba))
        with open(os.path.join(args.preview, "welcome.png"), "wb") as f:
            f.write(Png([[p + (255,) for p in row] for row in welcome]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
