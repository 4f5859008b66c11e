#!/usr/bin/env python3
"""Byte-level checks of the resources that exe_checks.sh extracts from Quorvale.exe.

    exe_checks.py icon FILE.ico        the icon group as wrestool rebuilds it into an .ico
    exe_checks.py manifest FILE        the raw RT_MANIFEST resource
    exe_checks.py version FILE VERSION the raw RT_VERSION resource (VS_VERSIONINFO) of a build of
                                       VERSION (a.b.c.d, the CMake project's)

Prints one line per check ("ok - ..." or "FAIL - ...") and exits with 1 if any check failed.
"""

import re
import struct
import sys
import xml.etree.ElementTree as ET

failures = 0


def Check(ok, what, detail=""):
    global failures
    if ok:
        print(f"ok - {what}")
    else:
        failures += 1
        print(f"FAIL - {what}" + (f": {detail}" if detail else ""))
    return ok


# ---------------------------------------------------------------- icon

# (side, bits per pixel, stored as PNG), in the order the group must list them.
ICON_IMAGES = (
    [(n, 4, False) for n in (48, 32, 24, 16)] +
    [(n, 8, False) for n in (48, 32, 24, 16)] +
    [(256, 32, True)] +
    [(n, 32, False) for n in (48, 32, 24, 16)]
)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def DescribeImage(data):
    """(side, bits per pixel, is PNG) read from the image's own header, or None if it is neither format."""
    if data.startswith(PNG_SIGNATURE):
        if len(data) < 33 or data[12:16] != b"IHDR":
            return None
        width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
        # Colour type 6 is RGBA; the shell wants 8 bits per channel.
        if width != height or depth != 8 or colour_type != 6:
            return None
        return (width, 32, True)
    if len(data) < 40:
        return None
    size, width, height, planes, bpp, compression = struct.unpack("<IiiHHI", data[:20])
    # An icon bitmap's height counts the colour rows and the mask rows.
    if size != 40 or width <= 0 or height != 2 * width or planes != 1 or compression != 0:
        return None
    return (width, bpp, False)


def CheckIcon(path):
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack("<HHH", data[:6]) if len(data) >= 6 else (None, None, 0)
    if not Check(reserved == 0 and kind == 1 and len(data) >= 6 + 16 * count, "icon group is an icon file",
                 f"reserved {reserved}, type {kind}, {count} entries, {len(data)} bytes"):
        return
    Check(count == len(ICON_IMAGES), f"icon group holds {len(ICON_IMAGES)} images", f"it holds {count}")
    for i in range(count):
        w, h, _, _, _, bpp, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        side = w or 256
        expected = ICON_IMAGES[i] if i < len(ICON_IMAGES) else None
        name = f"image {i + 1}"
        if expected:
            name += f" is {expected[0]} px at {expected[1]} bpp" + (" as PNG" if expected[2] else "")
        image = data[offset:offset + size]
        found = DescribeImage(image) if len(image) == size else None
        entry = (side, bpp, found[2] if found else None)
        details = []
        if w != h:
            details.append(f"directory says {w}x{h}")
        if found is None:
            details.append("image data is neither an icon bitmap nor an RGBA PNG")
        elif found != entry:
            details.append(f"directory says {side} px at {bpp} bpp, data is {found[0]} px at {found[1]} bpp")
        elif expected and found != expected:
            details.append(f"found {found[0]} px at {found[1]} bpp" + (" as PNG" if found[2] else ""))
        Check(expected is not None and not details, name, "; ".join(details) or "not expected")


# ---------------------------------------------------------------- manifest

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
# Windows accepts the trust information in either of these namespaces.
TRUST_NAMESPACES = ("urn:schemas-microsoft-com:asm.v2", ASM_V3)
WINDOWS_SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"


def Tag(element):
    """(namespace, local name) of an element."""
    m = re.match(r"\{(.*)\}(.*)", element.tag)
    return (m.group(1), m.group(2)) if m else ("", element.tag)


def Descend(element, steps):
    """Follows a chain of single children, given as (namespaces, name); None (with a failed check) if one
    level holds anything else."""
    for namespaces, name in steps:
        children = list(element)
        tags = [Tag(c) for c in children]
        ok = len(children) == 1 and tags[0][1] == name and tags[0][0] in namespaces
        if not Check(ok, f"{Tag(element)[1]} holds only {name}", f"it holds {[t[1] for t in tags]}"):
            return None
        element = children[0]
    return element


def CheckManifest(path):
    data = open(path, "rb").read()
    bom = b"\xef\xbb\xbf"
    Check(data.startswith(bom), "manifest begins with the UTF-8 byte-order mark", f"first bytes {data[:3].hex(' ')}")
    try:
        text = data[len(bom):].decode("utf-8") if data.startswith(bom) else data.decode("utf-8")
    except UnicodeDecodeError as e:
        Check(False, "manifest is UTF-8", str(e))
        return
    declaration = re.match(r"<\?xml\s+([^?]*)\?>", text)
    attributes = dict(re.findall(r"(\w+)\s*=\s*[\"']([^\"']*)[\"']", declaration.group(1))) if declaration else {}
    Check(attributes.get("version") == "1.0" and attributes.get("encoding", "").upper() == "UTF-8" and
          attributes.get("standalone") == "yes", "manifest is XML 1.0, UTF-8, standalone",
          declaration.group(0) if declaration else "no XML declaration")
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        Check(False, "manifest is well-formed XML", str(e))
        return

    # Text between the elements must be blank; the one value is dpiAware's.
    stray = [Tag(e)[1] for e in root.iter() if (e.tail or "").strip() or
             ((e.text or "").strip() and Tag(e)[1] != "dpiAware")]
    Check(not stray, "manifest holds no stray text", f"around {stray}")

    Check(Tag(root) == (ASM_V1, "assembly") and root.attrib == {"manifestVersion": "1.0"},
          'root is an assembly, manifestVersion "1.0"', f"{root.tag} {root.attrib}")
    tags = [Tag(c) for c in root]
    Check([t[1] for t in tags] == ["trustInfo", "application"],
          "assembly holds trustInfo and application and nothing else (no dependency, no supportedOS)",
          f"it holds {[t[1] for t in tags]}")

    for child in root:
        ns, name = Tag(child)
        if name == "trustInfo" and ns in TRUST_NAMESPACES:
            e = Descend(child, [(TRUST_NAMESPACES, "security"), (TRUST_NAMESPACES, "requestedPrivileges"),
                                (TRUST_NAMESPACES, "requestedExecutionLevel")])
            if e is not None:
                Check(e.attrib == {"level": "asInvoker", "uiAccess": "false"} and len(e) == 0,
                      'execution level "asInvoker", uiAccess "false"', str(e.attrib))
        elif name == "application" and ns == ASM_V3:
            e = Descend(child, [((ASM_V3,), "windowsSettings"), ((WINDOWS_SETTINGS_2005,), "dpiAware")])
            if e is not None:
                Check((e.text or "").strip() == "true" and not e.attrib and len(e) == 0, 'dpiAware "true"',
                      repr(e.text))
        else:
            Check(False, "assembly holds only known elements", child.tag)


# ---------------------------------------------------------------- version

FIXED_EXPECTED = (
    # (what, VS_FIXEDFILEINFO fields, expected value)
    ("signature", (0,), 0xFEEF04BD),
    ("file version", (2, 3), "@VERSION@"),
    ("product version", (4, 5), "@VERSION@"),
    ("flags mask", (6,), 0x3F),
    ("flags", (7,), 0),
    ("operating system (VOS_NT_WINDOWS32)", (8,), 0x40004),
    ("file type (VFT_APP)", (9,), 1),
    ("file subtype", (10,), 0),
    ("file date (high)", (11,), 0),
    ("file date (low)", (12,), 0),
)


def FixedValue(fixed, fields):
    """A single field as a number; a pair of fields as a version "a.b.c.d"."""
    if len(fields) == 1:
        return fixed[fields[0]]
    high, low = (fixed[i] for i in fields)
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def Show(value):
    return f'"{value}"' if isinstance(value, str) else f"{value:#x}"


STRINGS_EXPECTED = {
    "CompanyName": "The Quorvale developers",
    "FileDescription": "Quorvale",
    "FileVersion": "@VERSION@",
    "InternalName": "Quorvale.exe",
    "LegalCopyright": re.compile(r"Copyright \(C\) 20\d\d(-20\d\d)? The Quorvale developers"),
    "OriginalFilename": "Quorvale.exe",
    "ProductName": "Quorvale",
    "ProductVersion": "@VERSION@",
}


def Expected(value, version):
    return value.replace("@VERSION@", version) if isinstance(value, str) else value


def Matches(actual, expected):
    if isinstance(expected, re.Pattern):
        return actual is not None and expected.fullmatch(actual) is not None
    return actual == expected


class CVersionBlock:
    def __init__(self, key, kind, value, children):
        self.m_strKey = key
        self.m_nType = kind
        self.m_value = value
        self.m_children = children


def Align4(n):
    return (n + 3) & ~3


def ParseBlock(data, start, end):
    """One block: WORD length, WORD value length, WORD type, key (UTF-16, NUL-ended), value, child blocks."""
    if end - start < 6:
        raise ValueError(f"block at {start} is cut short")
    length, value_length, kind = struct.unpack_from("<HHH", data, start)
    stop = start + length
    if length < 6 or stop > end:
        raise ValueError(f"block at {start} has length {length}, beyond its parent")
    pos = start + 6
    key_end = pos
    while key_end + 1 < stop and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    if key_end + 1 >= stop:
        raise ValueError(f"block at {start} has no end to its key")
    key = data[pos:key_end].decode("utf-16-le")
    pos = Align4(key_end + 2)
    # A text value counts 16-bit units, a binary one counts bytes.
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[pos:min(pos + value_bytes, stop)]
    pos = Align4(pos + value_bytes)
    children = []
    while pos < stop:
        child, pos = ParseBlock(data, pos, stop)
        children.append(child)
        pos = Align4(pos)
    return CVersionBlock(key, kind, value, children), stop


def CheckVersion(path, version):
    if not Check(re.fullmatch(r"\d+\.\d+\.\d+\.\d+", version) is not None, f"{version} is a version a.b.c.d"):
        return
    data = open(path, "rb").read()
    try:
        root, _ = ParseBlock(data, 0, len(data))
    except (ValueError, UnicodeDecodeError) as e:
        Check(False, "version resource is well-formed", str(e))
        return
    Check(True, "version resource is well-formed")
    Check(root.m_strKey == "VS_VERSION_INFO", "root block is VS_VERSION_INFO", root.m_strKey)
    if Check(len(root.m_value) == 52, "fixed part is present", f"{len(root.m_value)} bytes"):
        fixed = struct.unpack("<13I", root.m_value)
        for what, fields, expected in FIXED_EXPECTED:
            expected = Expected(expected, version)
            value = FixedValue(fixed, fields)
            Check(value == expected, f"{what} is {Show(expected)}", f"it is {Show(value)}")

    blocks = {b.m_strKey: b for b in root.m_children}
    Check(sorted(blocks) == ["StringFileInfo", "VarFileInfo"] and len(root.m_children) == 2,
          "StringFileInfo and VarFileInfo, once each", str([b.m_strKey for b in root.m_children]))

    string_info = blocks.get("StringFileInfo")
    tables = string_info.m_children if string_info else []
    if Check([t.m_strKey for t in tables] == ["040904B0"], 'one string table "040904B0"',
             str([t.m_strKey for t in tables])):
        entries = tables[0].m_children
        # The value is NUL-terminated; an empty value is the terminator alone.
        strings = {e.m_strKey: e.m_value.decode("utf-16-le", errors="replace").rstrip("\0") for e in entries}
        binary = [e.m_strKey for e in entries if e.m_nType != 1]
        Check(not binary, "string values are stored as text", f"binary: {binary}")
        for key, expected in STRINGS_EXPECTED.items():
            expected = Expected(expected, version)
            shown = expected.pattern if isinstance(expected, re.Pattern) else expected
            Check(Matches(strings.get(key), expected), f'"{key}" is "{shown}"',
                  "missing" if key not in strings else f'it is "{strings[key]}"')
        extra = sorted(set(strings) - set(STRINGS_EXPECTED))
        Check(not extra and len(entries) == len(strings), "no other strings, none twice", str(extra))

    var_info = blocks.get("VarFileInfo")
    variables = var_info.m_children if var_info else []
    translation = variables[0].m_value if len(variables) == 1 and variables[0].m_strKey == "Translation" else b""
    Check(translation == struct.pack("<HH", 0x0409, 0x04B0), "translation is 0x0409, 0x04B0",
          translation.hex(" ") or str([v.m_strKey for v in variables]))


def main():
    checks = {"icon": (CheckIcon, 3), "manifest": (CheckManifest, 3), "version": (CheckVersion, 4)}
    if len(sys.argv) < 2 or sys.argv[1] not in checks or len(sys.argv) != checks[sys.argv[1]][1]:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    checks[sys.argv[1]][0](*sys.argv[2:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
