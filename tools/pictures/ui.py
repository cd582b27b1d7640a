"""Tiles, buttons, panels, coins and the letter wheel: the game's interface kit."""

import math

from PIL import Image

import gfx
from gfx import rgb, lighten, darken, with_alpha

SHADOW = (70, 35, 20, 255)
CREAM_TOP = rgb("FFFFFF")
CREAM = rgb("FFF1DC")
CREAM_LIP = rgb("E8C594")

BUTTON_COLOURS = {
    "green": rgb("4CC764"),
    "blue": rgb("3D9BF2"),
    "orange": rgb("FF9A2E"),
    "red": rgb("F2564F"),
    "grey": rgb("A3AAB7"),
}


def rrect(r):
    return lambda p, box: p.rect(box, r)


def disc(p, box):
    p.ellipse(box)


def bevel(size, shape, box, base, lip=6, shadow=0.35, shadow_blur=5, gloss=0.45,
          face=None, lip_colour=None, rim=None, rim_width=0):
    """A raised shape: soft shadow, darker lip at the bottom, gradient face, top gloss."""
    x0, y0, x1, y1 = box
    full = gfx.mask(size, lambda p: shape(p, box))
    top = gfx.mask(size, lambda p: shape(p, (x0, y0, x1, y1 - lip)))
    layers = []
    if shadow > 0:
        layers.append(gfx.shadow(full, 0, lip * 0.5 + 2, shadow_blur, SHADOW, shadow))
    layers.append(gfx.fill(full, lip_colour or darken(base, 0.22)))
    face_layer = face or gfx.vgrad(size, [(y0 / size[1], lighten(base, 0.22)),
                                          ((y1 - lip) / size[1], base)])
    layers.append(gfx.fill(top, face_layer))
    if rim is not None and rim_width > 0:
        rw = rim_width
        inner = gfx.mask(size, lambda p: shape(p, (x0 + rw, y0 + rw, x1 - rw, y1 - lip - rw)))
        layers.append(gfx.fill(gfx.m_sub(top, inner), rim))
    if gloss > 0:
        h = (y1 - lip) - y0
        w = x1 - x0
        ins = min(w, h) * 0.08
        gbox = (x0 + ins * 1.5, y0 + ins * 0.7, x1 - ins * 1.5, y0 + h * 0.52)
        gm = gfx.mask(size, lambda p: shape(p, gbox))
        gl = gfx.vgrad(size, [(gbox[1] / size[1], (255, 255, 255, int(255 * gloss))),
                              (gbox[3] / size[1], (255, 255, 255, 0))])
        layers.append(gfx.fill(gm, gl))
    return gfx.stack(size, *layers)


# ---------------------------------------------------------------- board cells

def cell_letter():
    s = (128, 128)
    face = gfx.vgrad(s, [(0.0, CREAM_TOP), (0.85, CREAM)])
    return bevel(s, rrect(24), (6, 4, 122, 115), CREAM, lip=8, face=face,
                 lip_colour=CREAM_LIP, gloss=0.0, shadow=0.30, shadow_blur=3)


def cell_empty():
    s = (128, 128)
    face = gfx.vgrad(s, [(0.0, (255, 255, 255, 170)), (1.0, (255, 255, 255, 125))])
    full = gfx.mask(s, lambda p: p.rect((6, 4, 122, 115), 24))
    top = gfx.mask(s, lambda p: p.rect((6, 4, 122, 109), 24))
    inner = gfx.mask(s, lambda p: p.rect((11, 9, 117, 104), 20))
    return gfx.stack(s,
                     gfx.shadow(full, 0, 2, 3, SHADOW, 0.12),
                     gfx.fill(full, (255, 255, 255, 70)),
                     gfx.fill(top, face),
                     gfx.fill(gfx.m_sub(top, inner), (255, 255, 255, 60)))


def cell_plain(colour):
    s = (128, 128)
    face = gfx.vgrad(s, [(0.0, lighten(colour, 0.18)), (1.0, colour)])
    m = gfx.mask(s, lambda p: p.rect((6, 6, 122, 122), 24))
    return gfx.fill(m, face)


# ---------------------------------------------------------------- letter wheel

def letter_button():
    s = (160, 160)
    face = gfx.radial(s, (66, 58), 100, [(0.0, rgb("FFFFFF")), (1.0, rgb("FFEBD0"))])
    return bevel(s, disc, (13, 8, 147, 140), rgb("FFF0DA"), lip=8, face=face,
                 lip_colour=rgb("E9BE86"), rim=rgb("F7D9AE"), rim_width=4,
                 gloss=0.0, shadow=0.35, shadow_blur=6)


def wheel_base():
    s = (512, 512)
    body = gfx.mask(s, lambda p: p.circle(256, 254, 232))
    inner = gfx.mask(s, lambda p: p.circle(256, 254, 222))
    face = gfx.radial(s, (256, 254), 232, [(0.0, (255, 255, 255, 70)), (0.8, (255, 255, 255, 95)),
                                           (1.0, (255, 255, 255, 125))])
    return gfx.stack(s,
                     gfx.shadow(body, 0, 5, 7, SHADOW, 0.18),
                     gfx.fill(body, face),
                     gfx.fill(gfx.m_sub(body, inner), (255, 255, 255, 150)))


# ---------------------------------------------------------------- coins

GOLD = rgb("FFC83A")
GOLD_DARK = rgb("E08E12")


def star_points(cx, cy, R, r, n=5, rot=-90):
    pts = []
    for i in range(n * 2):
        rad = R if i % 2 == 0 else r
        a = math.radians(rot + i * 180 / n)
        pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    return pts


def rounded_star(p, cx, cy, R, r, corner, fill=255):
    pts = star_points(cx, cy, R, r)
    p.poly(pts, fill)
    p.line(pts + [pts[0]], corner, fill)


def coin(size=128):
    s = (size, size)
    k = size / 128 * 0.9
    c = size / 2 - 2 * k
    body = gfx.mask(s, lambda p: p.circle(c, c - 2 * k, 58 * k))
    edge = gfx.mask(s, lambda p: p.circle(c, c + 2 * k, 58 * k))
    rim_in = gfx.mask(s, lambda p: p.circle(c, c - 2 * k, 47 * k))
    face = gfx.radial(s, (c - 14 * k, c - 18 * k), 80 * k,
                      [(0.0, rgb("FFE98A")), (0.6, GOLD), (1.0, rgb("F6A91E"))])
    rim = gfx.vgrad(s, [(0.0, rgb("FFE27A")), (1.0, rgb("EE9A16"))])
    star = gfx.mask(s, lambda p: rounded_star(p, c, c - 3 * k, 31 * k, 14 * k, 6 * k))
    star_face = gfx.vgrad(s, [(0.2, rgb("FFF6C8")), (0.8, rgb("FFD24E"))])
    gloss = gfx.mask(s, lambda p: p.arc(c, c - 2 * k, 52 * k, 200, 250, 5 * k))
    return gfx.stack(s,
                     gfx.shadow(edge, 0, 2 * k, 3 * k, SHADOW, 0.35),
                     gfx.fill(edge, GOLD_DARK),
                     gfx.fill(body, rim),
                     gfx.fill(rim_in, face),
                     gfx.fill(gfx.m_sub(gfx.blur(gfx.shift(rim_in, 0, -2 * k), 1.5 * k), rim_in),
                              with_alpha(rgb("B86E08"), 150)),
                     gfx.fill(gfx.shift(star, 0, 2 * k), with_alpha(rgb("C97A0A"), 200)),
                     gfx.fill(star, star_face),
                     gfx.fill(gloss, (255, 255, 255, 170)))


def coin_box():
    """A pink piggy bank with a coin dropping into its slot."""
    s = (128, 128)
    pink = rgb("FF9DB4")
    pink_dark = rgb("E8718F")

    def body(p):
        p.ellipse((14, 40, 110, 108))          # belly
        p.rect((28, 96, 44, 114), 6)           # back leg
        p.rect((80, 96, 96, 114), 6)           # front leg
        p.poly([(78, 46), (86, 22), (100, 50)])  # ear
        p.rect((100, 64, 120, 88), 9)          # snout

    m = gfx.mask(s, body)
    face = gfx.vgrad(s, [(0.3, lighten(pink, 0.2)), (0.9, pink)])
    tail = gfx.mask(s, lambda p: p.arc(12, 70, 7, 120, 400, 4))
    details = gfx.mask(s, lambda p: (p.circle(106, 76, 2.6), p.circle(114, 76, 2.6)))
    eye = gfx.mask(s, lambda p: p.circle(90, 62, 5))
    eye_hi = gfx.mask(s, lambda p: p.circle(91.5, 60.5, 1.8))
    slot = gfx.mask(s, lambda p: p.rect((46, 40, 74, 47), 3.5))
    cheek = gfx.mask(s, lambda p: p.circle(86, 80, 7))
    legs = gfx.mask(s, lambda p: (p.rect((28, 100, 44, 114), 6), p.rect((80, 100, 96, 114), 6)))
    gl = gfx.mask(s, lambda p: p.arc(58, 76, 34, 200, 255, 6))
    c = coin(128).resize((46, 46), Image.LANCZOS)
    coin_layer = Image.new("RGBA", s, (0, 0, 0, 0))
    coin_layer.paste(c, (37, 0), c)
    # the coin is hidden below the slot: it is half-way in
    coin_cut = gfx.mask(s, lambda p: p.rect((0, 0, 128, 44)))
    coin_layer = gfx.masked(coin_layer, coin_cut)
    return gfx.stack(s,
                     gfx.shadow(m, 0, 3, 4, SHADOW, 0.35),
                     gfx.fill(tail, pink_dark),
                     gfx.fill(m, face),
                     gfx.fill(legs, pink_dark),
                     gfx.fill(cheek, with_alpha(rgb("FF6F91"), 90)),
                     gfx.fill(gl, (255, 255, 255, 120)),
                     gfx.fill(details, rgb("B84A66")),
                     gfx.fill(eye, rgb("4A2A35")),
                     gfx.fill(eye_hi, (255, 255, 255, 255)),
                     gfx.fill(slot, rgb("9E3D57")),
                     coin_layer)


def coin_counter():
    s = (300, 100)
    face = gfx.vgrad(s, [(0.0, (255, 255, 255, 245)), (1.0, (255, 244, 228, 245))])
    return bevel(s, rrect(40), (12, 4, 288, 84), rgb("FFF4E4"), lip=6, face=face,
                 lip_colour=with_alpha(CREAM_LIP, 235), rim=rgb("F6DDB8"), rim_width=3,
                 gloss=0.0, shadow=0.28)


# ---------------------------------------------------------------- panels

def panel(size):
    w, h = size
    face = gfx.vgrad(size, [(0.0, rgb("FFFDF8")), (1.0, rgb("FFF1DD"))])
    return bevel(size, rrect(44), (18, 10, w - 18, h - 26), rgb("FFF3E2"), lip=10, face=face,
                 lip_colour=rgb("EACB9E"), rim=rgb("FBE6C8"), rim_width=5, gloss=0.0,
                 shadow=0.35, shadow_blur=9)


def ribbon():
    s = (512, 128)
    red = rgb("F4616A")
    red_dark = rgb("C2404D")
    fold = rgb("8F2A37")

    def tails(p):
        p.poly([(6, 44), (86, 44), (86, 112), (6, 112), (30, 78)])
        p.poly([(506, 44), (426, 44), (426, 112), (506, 112), (482, 78)])

    tail = gfx.mask(s, tails)
    folds = gfx.mask(s, lambda p: (p.poly([(62, 96), (86, 112), (86, 96)]),
                                    p.poly([(450, 96), (426, 112), (426, 96)])))
    band = gfx.mask(s, lambda p: p.rect((62, 14, 450, 98), 10))
    band_face = gfx.vgrad(s, [(0.1, lighten(red, 0.15)), (0.76, red)])
    hi = gfx.mask(s, lambda p: p.rect((70, 20, 442, 26), 3))
    lo = gfx.mask(s, lambda p: p.rect((70, 86, 442, 90), 2))
    all_m = gfx.m_or(tail, band)
    return gfx.stack(s,
                     gfx.shadow(all_m, 0, 4, 5, SHADOW, 0.35),
                     gfx.fill(tail, gfx.vgrad(s, [(0.3, red_dark), (0.9, darken(red_dark, 0.1))])),
                     gfx.fill(folds, fold),
                     gfx.fill(band, band_face),
                     gfx.fill(hi, (255, 255, 255, 90)),
                     gfx.fill(lo, (120, 20, 30, 60)))


def bubble(tail_left):
    s = (360, 240)

    def shape(p):
        p.rect((14, 8, 346, 186), 44)
        if tail_left:
            p.poly([(42, 160), (98, 180), (16, 220)])
        else:
            p.poly([(318, 160), (262, 180), (344, 220)])

    m = gfx.mask(s, shape)
    face = gfx.vgrad(s, [(0.0, rgb("FFFFFF")), (1.0, rgb("FFF6EA"))])
    return gfx.stack(s, gfx.shadow(m, 0, 4, 6, SHADOW, 0.28), gfx.fill(m, face))


# ---------------------------------------------------------------- buttons

def button(colour):
    s = (384, 128)
    return bevel(s, rrect(53), (10, 4, 374, 110), colour, lip=10, gloss=0.42, shadow=0.35)


def button_round(colour):
    s = (128, 128)
    return bevel(s, disc, (10, 4, 118, 114), colour, lip=7, gloss=0.45, shadow=0.35, shadow_blur=4)


# ---------------------------------------------------------------- level map buttons

def _lock_glyph(p, cx, cy, k, fill=255):
    p.arc(cx, cy - 6 * k, 11 * k, 180, 360, 6 * k, fill, caps=False)
    p.rect((cx - 11 * k - 3 * k, cy - 6 * k, cx - 11 * k + 3 * k, cy + 2 * k), 0, fill)
    p.rect((cx + 11 * k - 3 * k, cy - 6 * k, cx + 11 * k + 3 * k, cy + 2 * k), 0, fill)
    p.rect((cx - 18 * k, cy, cx + 18 * k, cy + 26 * k), 6 * k, fill)


def level_button(kind):
    s = (160, 160)
    box = (16, 8, 144, 140)
    if kind == "done":
        base = rgb("38BC7A")
        img = bevel(s, disc, box, base, lip=9, gloss=0.4)
        badge = gfx.mask(s, lambda p: p.circle(126, 124, 20))
        tick = gfx.mask(s, lambda p: p.line([(117, 124), (124, 131), (136, 117)], 6))
        return gfx.stack(s, img, gfx.shadow(badge, 0, 2, 3, SHADOW, 0.3),
                         gfx.fill(badge, rgb("FFC83A")), gfx.fill(tick, (255, 255, 255, 255)))
    if kind == "locked":
        base = rgb("9AA3B6")
        img = bevel(s, disc, box, base, lip=9, gloss=0.3, shadow=0.25)
        lock = gfx.mask(s, lambda p: _lock_glyph(p, 80, 70, 1.5))
        return gfx.stack(s, img, gfx.fill(gfx.shift(lock, 0, 2), with_alpha(rgb("6E7689"), 160)),
                         gfx.fill(lock, (255, 255, 255, 240)))
    # current: a brighter disc with a glowing halo
    base = rgb("FF8A3D")
    halo = gfx.mask(s, lambda p: p.circle(80, 77, 67))
    halo_in = gfx.mask(s, lambda p: p.circle(80, 77, 58))
    glow = gfx.fill(gfx.blur(gfx.m_sub(halo, halo_in), 3), rgb("FFE27A", 230))
    img = bevel(s, disc, (20, 14, 140, 140), base, lip=9, gloss=0.45, rim=rgb("FFD36B"), rim_width=5)
    return gfx.stack(s, glow, img)
