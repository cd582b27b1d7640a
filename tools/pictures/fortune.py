"""The daily prize wheel and its pointer.

The wheel turns clockwise and stops with the drawn sector under the pointer at
the top, so the sector centred a degrees counter-clockwise from the top shows
the prize paid for the end angle -a.
"""

import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

import gfx
from gfx import rgb, lighten, darken, with_alpha
import ui

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FONT_CHOICES = [
    os.path.join(ROOT, "assets", "fonts", "Vazirmatn-Bold.ttf"),
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
]

# a (degrees counter-clockwise from the top) -> prize
PRIZES = {0: 100, 30: 200, 60: 100, 90: 50, 120: 100, 150: 200,
          180: 50, 210: 300, 240: 50, 270: 200, 300: 100, 330: 50}

SECTOR_COLOURS = {
    50: (rgb("4FC3F7"), rgb("2E9FE0")),
    100: (rgb("6ED66B"), rgb("3FB457")),
    200: (rgb("B18CFF"), rgb("8A60E8")),
    300: (rgb("FFD54A"), rgb("FFAA1F")),
}

def font_path():
    for path in FONT_CHOICES:
        if os.path.exists(path):
            return path
    raise SystemExit("no font for the wheel's numbers")


def direction(a):
    """Unit vector, image coordinates, of the direction a degrees counter-clockwise from the top."""
    r = math.radians(a)
    return (-math.sin(r), -math.cos(r))


def pil_angle(a):
    """The same direction as an angle for ImageDraw (clockwise from the x axis)."""
    return -90.0 - a


def _label(prize, font_file, size):
    """The prize upright: its number above a small coin, on a transparent tile."""
    w, h = 260, 300
    tile = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    font = ImageFont.truetype(font_file, size)
    # Latin digits, as every number the game's texts show (the balance, the prize counted up).
    text = str(prize)
    tm = Image.new("L", (w, h), 0)
    ImageDraw.Draw(tm).text((w / 2, 95), text, font=font, fill=255, anchor="mm")
    outline = tm.filter(ImageFilter.MaxFilter(9))
    tile = Image.alpha_composite(tile, gfx.shadow(outline, 0, 4, 4, (60, 20, 40, 255), 0.45))
    tile = Image.alpha_composite(tile, gfx.fill(outline, with_alpha(rgb("7A3A12") if prize == 300 else
                                                                   rgb("3C2A6B"), 235)))
    tile = Image.alpha_composite(tile, gfx.fill(tm, (255, 255, 255, 255)))
    c = ui.coin(128).resize((64, 64), Image.LANCZOS)
    tile.alpha_composite(c, (w // 2 - 32, 190))
    return tile


def wheel():
    S = 1024
    s = (S, S)
    cx = cy = S / 2
    R = 464          # sector radius
    font_file = font_path()
    layers = []
    rim = gfx.mask(s, lambda p: p.circle(cx, cy, 500))
    layers.append(gfx.fill(rim, gfx.vgrad(s, [(0.0, rgb("FF8A5B")), (1.0, rgb("D9433F"))])))
    rim_in = gfx.mask(s, lambda p: p.circle(cx, cy, 476))
    layers.append(gfx.fill(rim_in, rgb("B8323A")))
    for a, prize in PRIZES.items():
        light, dark = SECTOR_COLOURS[prize]
        t = pil_angle(a)
        sector = gfx.mask(s, lambda p, t=t: p.pie(cx, cy, R, t - 15, t + 15))
        face = gfx.radial(s, (cx, cy), R, [(0.0, lighten(light, 0.35)), (0.55, light), (1.0, dark)])
        layers.append(gfx.fill(sector, face))
    # white lines between the sectors
    def spokes(p):
        for k in range(12):
            t = math.radians(pil_angle(k * 30 + 15))
            p.line([(cx, cy), (cx + R * math.cos(t), cy + R * math.sin(t))], 6, caps=False)
    layers.append(gfx.fill(gfx.mask(s, spokes), (255, 255, 255, 230)))
    # an inner shadow at the rim so the face sits in the frame
    ring = gfx.m_sub(gfx.mask(s, lambda p: p.circle(cx, cy, R + 14)), gfx.blur(
        gfx.mask(s, lambda p: p.circle(cx, cy, R - 10)), 12))
    layers.append(gfx.fill(gfx.m_and(ring, gfx.mask(s, lambda p: p.circle(cx, cy, R))), (90, 20, 40, 90)))
    # bulbs on the rim, one at each sector boundary and centre
    def bulbs(p):
        for k in range(24):
            t = math.radians(pil_angle(k * 15))
            p.circle(cx + 488 * math.cos(t), cy + 488 * math.sin(t), 9)
    bm = gfx.mask(s, bulbs)
    layers += [gfx.fill(gfx.blur(bm, 4), rgb("FFF2A8", 200)), gfx.fill(bm, rgb("FFF8D8"))]
    img = gfx.stack(s, *layers)
    # prize labels, each upright towards the rim
    for a, prize in PRIZES.items():
        label = _label(prize, font_file, 84 if prize >= 100 else 100)
        label = label.rotate(a, resample=Image.BICUBIC, expand=True)
        dx, dy = direction(a)
        r = 300
        px, py = cx + r * dx, cy + r * dy
        img.alpha_composite(label, (int(px - label.width / 2), int(py - label.height / 2)))
    # the hub
    hub = gfx.mask(s, lambda p: p.circle(cx, cy, 74))
    hub_ring = gfx.mask(s, lambda p: p.circle(cx, cy, 90))
    img = gfx.stack(s, img, gfx.shadow(hub_ring, 0, 6, 8, (60, 20, 20, 255), 0.45),
                    gfx.fill(hub_ring, rgb("FFFFFF")),
                    gfx.fill(hub, gfx.radial(s, (cx - 20, cy - 25), 110,
                                             [(0.0, rgb("FFE98A")), (1.0, rgb("F5A21C"))])))
    star = gfx.mask(s, lambda p: ui.rounded_star(p, cx, cy - 3, 46, 21, 8))
    img = gfx.stack(s, img, gfx.fill(gfx.shift(star, 0, 3), with_alpha(rgb("C97A0A"), 200)),
                    gfx.fill(star, rgb("FFF3C0")))
    return img


def pointer():
    """Points down at the top sector; its tip is at x 80, y 189 of the 160x200 picture."""
    s = (160, 200)
    outline = [(30, 22), (130, 22), (80, 172)]

    def shape(p):
        p.poly(outline)
        p.line(outline + [outline[0]], 34)

    m = gfx.mask(s, shape)
    inner_pts = [(46, 32), (114, 32), (80, 138)]
    inner = gfx.mask(s, lambda p: (p.poly(inner_pts), p.line(inner_pts + [inner_pts[0]], 18)))
    face = gfx.vgrad(s, [(0.0, rgb("FF7E7E")), (0.9, rgb("D93A4A"))])
    bolt = gfx.mask(s, lambda p: p.circle(80, 40, 15))
    return gfx.stack(s, gfx.shadow(m, 0, 3, 4, (60, 20, 20, 255), 0.4),
                     gfx.fill(m, rgb("FFC83A")),
                     gfx.fill(inner, face),
                     gfx.fill(gfx.mask(s, lambda p: p.line([(52, 30), (108, 30)], 6)), (255, 255, 255, 120)),
                     gfx.fill(bolt, gfx.radial(s, (76, 36), 18, [(0.0, rgb("FFFFFF")), (1.0, rgb("FFE7B0"))])))
