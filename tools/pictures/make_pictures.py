#!/usr/bin/python3
"""Draws the game's pictures into assets/pictures/.

Run by hand after a change, then commit the PNGs:
    /usr/bin/python3 tools/pictures/make_pictures.py [--only PREFIX] [--sheet FILE]
    /usr/bin/python3 tools/pictures/make_pictures.py --recode FILE...   (fetch_emoji.sh's output)
Needs Debian's python3-pil and python3-numpy. The emoji come from
fetch_emoji.sh instead.
"""

import argparse
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ui  # noqa: E402
import icons  # noqa: E402
import scenes  # noqa: E402
import fortune  # noqa: E402
import avatars  # noqa: E402
import logo  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = os.path.join(ROOT, "assets", "pictures")


def pictures():
    """(name, maker) in the order of the contact sheet."""
    items = [
        ("cell_empty", ui.cell_empty),
        ("cell_letter", ui.cell_letter),
        ("cell_yellow", lambda: ui.cell_plain(ui.rgb("FFC53D"))),
        ("cell_green", lambda: ui.cell_plain(ui.rgb("4CC764"))),
        ("cell_red", lambda: ui.cell_plain(ui.rgb("F2564F"))),
        ("letter_button", ui.letter_button),
        ("wheel_base", ui.wheel_base),
        ("coin", ui.coin),
        ("coin_box", ui.coin_box),
        ("coin_counter", ui.coin_counter),
        ("panel", lambda: ui.panel((640, 480))),
        ("panel_tall", lambda: ui.panel((480, 640))),
        ("ribbon", ui.ribbon),
        ("bubble_left", lambda: ui.bubble(True)),
        ("bubble_right", lambda: ui.bubble(False)),
        ("overlay", lambda: Image.new("RGBA", (8, 8), (255, 255, 255, 255))),
    ]
    for name, colour in ui.BUTTON_COLOURS.items():
        items.append(("button_" + name, lambda c=colour: ui.button(c)))
    items.append(("button_round", lambda: ui.button_round(ui.BUTTON_COLOURS["orange"])))
    for name in ("green", "blue", "red", "grey"):
        items.append(("button_round_" + name, lambda c=ui.BUTTON_COLOURS[name]: ui.button_round(c)))
    items += [
        ("level_done", lambda: ui.level_button("done")),
        ("level_locked", lambda: ui.level_button("locked")),
        ("level_current", lambda: ui.level_button("current")),
    ]
    for name in icons.NAMES:
        items.append(("icon_" + name, lambda n=name: icons.icon(n)))
    for i in range(len(scenes.GAME)):
        items.append(("game_bg_%d" % i, lambda i=i: scenes.game_bg(i)))
    for i in range(len(scenes.MAP)):
        items.append(("map_bg_%d" % i, lambda i=i: scenes.map_bg(i)))
    items += [
        ("home_bg", scenes.home_bg),
        ("loading_bg", scenes.loading_bg),
        ("loading_logo", logo.loading_logo),
        ("fortune_wheel", fortune.wheel),
        ("fortune_pointer", fortune.pointer),
    ]
    for i in range(avatars.COUNT):
        items.append(("avatar_%d" % i, lambda i=i: avatars.avatar(i)))
    return items


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def save(img, path):
    """RGBA rows without a PNG filter, deflated at level 9. For these drawn pictures that is as
    small as Pillow's adaptive filters, and the game decodes it two to three times as fast, as
    no row has to be unfiltered (a 540x960 background: 6.5 ms to 2 ms)."""
    rgba = np.asarray(img.convert("RGBA"), dtype=np.uint8)
    h, w, _ = rgba.shape
    rows = np.zeros((h, 1 + w * 4), dtype=np.uint8)   # each row: filter type 0, then its pixels
    rows[:, 1:] = rgba.reshape(h, w * 4)
    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
                _chunk(b"IDAT", zlib.compress(rows.tobytes(), 9)) + _chunk(b"IEND", b""))


def contact_sheet(names, path, cell=150, cols=10):
    """Every picture scaled into a cell, on a checkerboard so transparency shows."""
    rows = (len(names) + cols - 1) // cols
    sheet = Image.new("RGBA", (cols * cell, rows * cell), (0, 0, 0, 255))
    tile = Image.new("RGBA", (cell, cell))
    for y in range(0, cell, 10):
        for x in range(0, cell, 10):
            shade = 200 if (x // 10 + y // 10) % 2 else 160
            tile.paste((shade, shade, shade, 255), (x, y, x + 10, y + 10))
    for k, name in enumerate(names):
        img = Image.open(os.path.join(OUT, name + ".png")).convert("RGBA")
        img.thumbnail((cell - 6, cell - 6), Image.LANCZOS)
        cx, cy = (k % cols) * cell, (k // cols) * cell
        sheet.paste(tile, (cx, cy))
        sheet.alpha_composite(img, (cx + (cell - img.width) // 2, cy + (cell - img.height) // 2))
    sheet.save(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="", help="draw only pictures whose name starts so")
    ap.add_argument("--sheet", default="", help="also write a contact sheet here")
    ap.add_argument("--recode", nargs="+", default=[], metavar="PNG",
                    help="rewrite these PNG files in the encoding above, pixels unchanged, and stop")
    args = ap.parse_args()
    if args.recode:
        for path in args.recode:
            with Image.open(path) as img:
                img.load()
                save(img, path)
        return
    os.makedirs(OUT, exist_ok=True)
    done = []
    for name, make in pictures():
        if not name.startswith(args.only):
            continue
        save(make(), os.path.join(OUT, name + ".png"))
        done.append(name)
        print(name)
    if args.sheet:
        contact_sheet(done, args.sheet)


if __name__ == "__main__":
    main()
