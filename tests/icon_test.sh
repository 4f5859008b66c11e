#!/usr/bin/env bash
# The Windows icon and the Linux icon theme come from one drawing (res/make_icon.py):
#   - the committed res/quorvale.ico and the installer's picture res/windows/welcome.bmp are what the
#     script draws today (a drawing changed without them regenerated would give the two platforms, and
#     the installer, different icons);
#   - the theme's 256 px PNG, drawn at build time, is the very image inside the .ico;
#   - the theme's SVG is well-formed SVG with a square view box.
#
# Usage: icon_test.sh SOURCE_DIR HICOLOR_DIR ICON_NAME
set -u
SOURCE=$1
HICOLOR=$2
NAME=$3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

status=0
python3 "$SOURCE/res/make_icon.py" -o "$WORK/quorvale.ico" --welcome "$WORK/welcome.bmp" || exit 1
for file in quorvale.ico windows/welcome.bmp; do
    if cmp -s "$WORK/$(basename "$file")" "$SOURCE/res/$file"; then
        echo "ok - res/$file is what res/make_icon.py draws"
    else
        echo "FAIL - res/$file differs from what res/make_icon.py draws: run python3 res/make_icon.py and commit it"
        status=1
    fi
done

python3 - "$SOURCE/res/quorvale.ico" "$HICOLOR/256x256/apps/$NAME.png" "$HICOLOR/scalable/apps/$NAME.svg" <<'PY' || status=1
import sys
import xml.etree.ElementTree as ET

ico, png, svg = (open(path, "rb").read() for path in sys.argv[1:])
failed = False
if png.startswith(b"\x89PNG") and png in ico:
    print("ok - the theme's 256 px PNG is the image inside the .ico")
else:
    print("FAIL - the theme's 256 px PNG is not the image inside the .ico")
    failed = True
try:
    root = ET.fromstring(svg)
    if root.tag != "{http://www.w3.org/2000/svg}svg" or root.get("viewBox") != "0 0 256 256":
        raise ValueError(f"the root is {root.tag} with the view box {root.get('viewBox')}")
    print("ok - the theme's SVG is an SVG drawing with a square view box")
except (ET.ParseError, ValueError) as e:
    print(f"FAIL - the theme's SVG: {e}")
    failed = True
sys.exit(1 if failed else 0)
PY
exit $status
