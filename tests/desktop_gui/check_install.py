#!/usr/bin/env python3
"""Checks what `cmake --install --component desktop` put under PREFIX: the program, its
desktop entry (naming the program, its icon and its window class) and the icon files of
every size, each a PNG of the app's drawing (transparent corners, the dark disc, the
green bolt), the Windows icon file holding the drawing's PNG at each of its sizes, and
the tray's picture of each server state (the bolt green, grey, or red in a red ring).

    check_install.py PREFIX
"""

import configparser
import os
import shutil
import struct
import subprocess
import sys
import zlib

SIZES = (32, 128, 256, 512)
ICO_SIZES = (16, 32, 48, 64, 128, 256)
GREEN = (0x22, 0xC5, 0x5E, 0xFF)
DISC = (0x2B, 0x2F, 0x36, 0xFF)
# The tray's pictures: file name, the bolt's colour, whether a ring of it edges the disc.
TRAY_PICTURES = (
    ("radu-desktop-running.png", GREEN, False),
    ("radu-desktop-stopped.png", (0x9C, 0xA3, 0xAF, 0xFF), False),
    ("radu-desktop-start-failed.png", (0xEF, 0x44, 0x44, 0xFF), True),
)
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
    return condition


def read_png(path):
    """(width, height, rows of RGBA tuples); only the plain form the build writes."""
    with open(path, "rb") as f:
        return parse_png(f.read())


def parse_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        chunks.setdefault(kind, b"")
        chunks[kind] += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("not 8-bit RGBA without interlace")
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * 4 + 1
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise ValueError("a row filter other than none")
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return width, height, rows


def main(prefix):
    program = os.path.join(prefix, "bin", "radu-desktop")
    check(os.access(program, os.X_OK), f"{program} is not an installed program")

    entry_path = os.path.join(prefix, "share", "applications", "radu-desktop.desktop")
    if check(os.path.isfile(entry_path), f"{entry_path} is missing"):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_path, encoding="utf-8")
        e = entry["Desktop Entry"]
        check(e.get("Type") == "Application", "the entry is no application")
        check(e.get("Name") == "KovaltaRADU", f"Name is {e.get('Name')!r}")
        check(e.get("Exec", "").split()[0] == "radu-desktop", f"Exec is {e.get('Exec')!r}")
        check(e.get("Icon") == "radu-desktop", f"Icon is {e.get('Icon')!r}")
        # The window's class, so that the window list shows the entry's icon for it.
        check(e.get("StartupWMClass") == "radu-desktop", f"StartupWMClass is {e.get('StartupWMClass')!r}")
        validate = shutil.which("desktop-file-validate")
        if validate:
            result = subprocess.run([validate, entry_path], capture_output=True, text=True)
            check(result.returncode == 0 and not result.stdout.strip(), f"desktop-file-validate: {result.stdout}")

    for size in SIZES:
        path = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", "radu-desktop.png")
        if not check(os.path.isfile(path), f"{path} is missing"):
            continue
        try:
            width, height, rows = read_png(path)
        except (ValueError, KeyError, zlib.error, struct.error) as e:
            check(False, f"{path}: {e}")
            continue
        check((width, height) == (size, size), f"{path} is {width}x{height}")
        pixels = [p for row in rows for p in row]
        check(rows[0][0][3] == 0 and rows[-1][-1][3] == 0, f"{path}: the corners are not transparent")
        check(rows[size // 2][size // 8] == DISC, f"{path}: no dark disc left of the centre")
        green = sum(1 for p in pixels if p == GREEN)
        check(0.05 * len(pixels) < green < 0.3 * len(pixels), f"{path}: {green} green pixels")

    # The Windows icon file: one PNG entry per size, the directory naming 256 as 0.
    ico_path = os.path.join(prefix, "share", "radu-desktop", "icons", "icon.ico")
    if check(os.path.isfile(ico_path), f"{ico_path} is missing"):
        with open(ico_path, "rb") as f:
            ico = f.read()
        reserved, kind, count = struct.unpack("<HHH", ico[:6])
        check((reserved, kind, count) == (0, 1, len(ICO_SIZES)), f"{ico_path}: header {reserved, kind, count}")
        for i, size in enumerate(ICO_SIZES[:count]):
            w, h, _, _, planes, bits, length, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
            check((w or 256, h or 256, planes, bits) == (size, size, 1, 32), f"{ico_path}: entry {i} {w, h, planes, bits}")
            try:
                width, height, rows = parse_png(ico[offset:offset + length])
                check((width, height) == (size, size), f"{ico_path}: entry {i} is {width}x{height}")
                check(rows[0][0][3] == 0 and rows[size // 2][size // 8] == DISC, f"{ico_path}: entry {i} is not the drawing")
            except (ValueError, KeyError, zlib.error, struct.error) as e:
                check(False, f"{ico_path}: entry {i}: {e}")

    for name, bolt, ring in TRAY_PICTURES:
        path = os.path.join(prefix, "share", "radu-desktop", "icons", name)
        if not check(os.path.isfile(path), f"{path} is missing"):
            continue
        try:
            width, height, rows = read_png(path)
        except (ValueError, KeyError, zlib.error, struct.error) as e:
            check(False, f"{path}: {e}")
            continue
        check((width, height) == (64, 64), f"{path} is {width}x{height}")
        if (width, height) != (64, 64):
            continue
        check(rows[0][0][3] == 0, f"{path}: the corners are not transparent")
        check(rows[48][28] == bolt, f"{path}: the bolt is {rows[48][28]}")
        check(rows[32][10] == DISC, f"{path}: no dark disc left of the centre")
        check(rows[32][3] == (bolt if ring else DISC), f"{path}: the disc's edge is {rows[32][3]}")

    for failure in failures:
        print("check_install:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
