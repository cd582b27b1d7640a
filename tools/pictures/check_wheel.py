#!/usr/bin/python3
"""Checks the drawn prize wheel against the prize table.

For each sector it samples the wheel's colour along the sector's centre line
and names the prize whose colour is nearest, then cuts out each label turned
back upright so a person can read them all in one strip:
    /usr/bin/python3 tools/pictures/check_wheel.py [strip.png]
"""

import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fortune  # noqa: E402
import gfx  # noqa: E402


def nearest_prize(pixel):
    best, best_d = None, None
    for prize, (light, dark) in fortune.SECTOR_COLOURS.items():
        for c in (light, dark, gfx.mix(light, dark, 0.5)):
            d = sum((pixel[i] - c[i]) ** 2 for i in range(3))
            if best_d is None or d < best_d:
                best, best_d = prize, d
    return best


def main():
    path = os.path.join(HERE, "..", "..", "assets", "pictures", "fortune_wheel.png")
    wheel = Image.open(path).convert("RGBA")
    cx = cy = wheel.width / 2
    bad = 0
    strip = Image.new("RGBA", (12 * 220, 220), (40, 40, 40, 255))
    draw = ImageDraw.Draw(strip)
    for k, (a, prize) in enumerate(sorted(fortune.PRIZES.items())):
        dx, dy = fortune.direction(a)
        seen = set()
        for r in (150, 420, 450):
            # a little off the centre line, to miss the label and the coin
            for off in (-8, 8):
                ox, oy = -dy * off, dx * off
                seen.add(nearest_prize(wheel.getpixel((int(cx + r * dx + ox), int(cy + r * dy + oy)))))
        ok = seen == {prize}
        bad += not ok
        print("a=%3d  table %3d  wheel %s  %s" % (a, prize, sorted(seen), "ok" if ok else "MISMATCH"))
        # the label, turned back upright
        r = 300
        box = (int(cx + r * dx - 150), int(cy + r * dy - 150), int(cx + r * dx + 150), int(cy + r * dy + 150))
        crop = wheel.crop(box).rotate(-a, resample=Image.BICUBIC).crop((40, 20, 260, 200))
        strip.alpha_composite(crop, (k * 220, 0))
        draw.text((k * 220 + 8, 200), "a=%d: %d" % (a, prize), fill=(255, 255, 255, 255))
    if len(sys.argv) > 1:
        strip.save(sys.argv[1])
    print("%d passed, %d failed" % (12 - bad, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
