#!/usr/bin/env bash
# Takes the README's pictures again:
#
#   scripts/readme-pictures.sh
#
# docs/main-dialog.png (the dialog as it opens with a print file) and
# docs/main-dialog-autoloader.png (a copy printing through the autoloader):
# the print utility of the win64 build on the simulated workstation
# (four-drive-laminator), started with a label from a folder a user would
# have, C:\Labels\DISC.PRN, driven through its real dialog by the demo's user
# (testbed/demo/demo-utility.exe), one copy, not laminated;
# docs/printing-dialog.png (the driver's Printing dialog with ink levels) and
# docs/error-dialog.png (the robot error dialog of an empty input bin): the
# pictures the job dialogs' suite takes of them (tests/recovery, its two
# tests of those dialogs run here). The pictures are stored as palette PNGs.
# Needs the native and win64 builds; runs in workstation slot TESTBED_SLOT
# (default 0), which it takes down at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"

build=$root/build/win64
recovery=$build/tests/recovery/recovery_test.exe
for f in "$build/utility/Tandemark.exe" "$build/testbed/demo/demo-utility.exe" "$root/samples/DISC.PRN" "$recovery"; do
  [ -f "$f" ] || { echo "readme-pictures: $f is missing (build the native and win64 presets)" >&2; exit 1; }
done

config=four-drive-laminator
shots=$(mktemp -d)
finish() {
  end_started
  "$ws" down >/dev/null 2>&1 || true
  rm -rf "$shots"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

"$ws" up --config "$config" >/dev/null
ctl reset >/dev/null
ctl set speed 10 >/dev/null
ctl set strict-pacing 1 >/dev/null
"$ws" fresh "readme-pictures" >/dev/null
prefix=$("$root/scripts/bench" prefix "$(realpath -m "${WINEPREFIX:-$root/build/win64/wineprefix}")")
mkdir -p "$prefix/drive_c/Labels"
cp "$root/samples/DISC.PRN" "$prefix/drive_c/Labels/DISC.PRN"

"$ws" run --config "$config" -- "$build/testbed/demo/demo-utility.exe" \
  "$(winpath "$build/utility/Tandemark.exe")" 'C:\Labels\DISC.PRN' 1 0 "$(winpath "$shots")"

# The operator's picture of each window as it first appeared is
# "<seq>-<caption>.png": the main dialog's is the first "Tandemark".
opened=$(find "$shots" -maxdepth 1 -name '*-Tandemark.png' | sort | head -n 1)
printing=$shots/main-dialog-printing.png
[ -n "$opened" ] && [ -f "$printing" ] || { echo "readme-pictures: the run made no pictures of the main dialog" >&2; ls "$shots" >&2; exit 1; }

# The job dialogs, as their suite pictures them (into its pictures/ folder).
pictures=$build/tests/recovery/pictures
rm -f "$pictures/printing-ink-levels.png" "$pictures/error-input-empty.png"
"$ws" run --config four-drive -- "$recovery" \
  --gtest_filter=Recovery.PrintingDialogShowsEachUpdate:Recovery.ErrorDialogTextsAndAbortButton >/dev/null
for f in printing-ink-levels error-input-empty; do
  [ -f "$pictures/$f.png" ] || { echo "readme-pictures: the job dialogs' suite made no $f.png" >&2; exit 1; }
done

# 8-bit RGB PNGs of few colours as palette PNGs.
python3 - "$opened" docs/main-dialog.png "$printing" docs/main-dialog-autoloader.png \
  "$pictures/printing-ink-levels.png" docs/printing-dialog.png "$pictures/error-input-empty.png" docs/error-dialog.png <<'PY'
import struct, sys, zlib

def chunks(data):
    at = 8
    while at < len(data):
        n, = struct.unpack(">I", data[at:at + 4])
        yield data[at + 4:at + 8], data[at + 8:at + 8 + n]
        at += 12 + n

def rows(path):
    data = open(path, "rb").read()
    idat, w = b"", 0
    for kind, body in chunks(data):
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit(f"{path}: not an 8-bit RGB PNG")
        elif kind == b"IDAT":
            idat += body
    raw, stride, out, prev = zlib.decompress(idat), w * 3, [], bytearray(w * 3)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(bytes(line))
        prev = line
    return w, h, out

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

for src, dst in zip(sys.argv[1::2], sys.argv[2::2]):
    w, h, lines = rows(src)
    palette, index = [], {}
    packed = bytearray()
    for line in lines:
        packed.append(0)
        for x in range(w):
            px = line[x * 3:x * 3 + 3]
            if px not in index:
                if len(palette) == 256:
                    sys.exit(f"{src}: more than 256 colours")
                index[px] = len(palette)
                palette.append(px)
            packed.append(index[px])
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(palette)) + chunk(b"IDAT", zlib.compress(bytes(packed), 9)) + chunk(b"IEND", b"")
    open(dst, "wb").write(png)
    print(f"readme-pictures: {dst} ({w}x{h}, {len(palette)} colours, {len(png)} bytes)")
PY
