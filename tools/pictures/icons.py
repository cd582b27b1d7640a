"""White glyph icons, 128x128, with a faint shadow so they also read on light ground."""

import math

from PIL import ImageFont

import gfx

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def _arrow(p, pointing_right):
    if pointing_right:
        p.line([(22, 64), (100, 64)], 15)
        p.line([(70, 34), (102, 64), (70, 94)], 15)
    else:
        p.line([(106, 64), (28, 64)], 15)
        p.line([(58, 34), (26, 64), (58, 94)], 15)


def _bust(p, cx, head_y, head_r, body_w, body_top, bottom=116, fill=255):
    p.circle(cx, head_y, head_r, fill)
    p.pie(cx, body_top + body_w * 0.62, body_w * 0.62, 180, 360, fill)
    p.rect((cx - body_w * 0.62, body_top + body_w * 0.6, cx + body_w * 0.62, bottom), 0, fill)


def _text(p, text, cx, cy, size, fill=255):
    font = ImageFont.truetype(FONT_BOLD, int(size * p.s))
    p.d.text((cx * p.s, cy * p.s), text, font=font, fill=fill, anchor="mm")


def _star(p, cx, cy, R, r, corner, fill=255):
    pts = []
    for i in range(10):
        rad = R if i % 2 == 0 else r
        a = math.radians(-90 + i * 36)
        pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    p.poly(pts, fill)
    p.line(pts + [pts[0]], corner, fill)


def hint(p):
    cx, cy = 64, 58
    p.circle(cx, cy, 29)
    p.poly([(44, 76), (84, 76), (77, 90), (51, 90)])
    p.rect((50, 93, 78, 100), 3.5)
    p.rect((54, 103, 74, 110), 3.5)
    p.arc(cx, cy, 18, 195, 255, 6, fill=0)
    for a in (-150, -115, -65, -30):
        r0, r1 = 37, 47
        ca, sa = math.cos(math.radians(a)), math.sin(math.radians(a))
        p.line([(cx + r0 * ca, cy + r0 * sa), (cx + r1 * ca, cy + r1 * sa)], 7)
    p.line([(cx, cy - 38), (cx, cy - 48)], 7)


def _curve(a, b, steps=24):
    """An S-curve from a to b, flat at both ends."""
    pts = []
    for i in range(steps + 1):
        t = i / steps
        e = t * t * (3 - 2 * t)
        pts.append((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * e))
    return pts


def shuffle(p):
    up = [(16, 92)] + _curve((34, 92), (84, 40)) + [(100, 40)]
    down = [(16, 40)] + _curve((34, 40), (84, 92)) + [(100, 92)]
    p.line(down, 11)
    p.line(up, 22, fill=0)   # a gap where the strands cross
    p.line(up, 11)
    for y in (40, 92):
        p.poly([(96, y - 16), (118, y), (96, y + 16)])
        p.line([(96, y - 16), (118, y), (96, y + 16), (96, y - 16)], 4)


def settings(p):
    cx, cy, n = 64, 64, 8
    pts = []
    for i in range(n):
        base = i * 360 / n
        for da, rad in ((-20, 38), (-11, 52), (11, 52), (20, 38)):
            a = math.radians(base + da)
            pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    p.poly(pts)
    p.line(pts + [pts[0]], 5)
    p.circle(cx, cy, 40)
    p.circle(cx, cy, 16, fill=0)


def share(p):
    p.line([(40, 64), (88, 34)], 9, caps=False)
    p.line([(40, 64), (88, 94)], 9, caps=False)
    p.circle(88, 32, 16)
    p.circle(38, 64, 16)
    p.circle(88, 96, 16)


def back(p):
    _arrow(p, True)


def next_(p):
    _arrow(p, False)


def close(p):
    p.line([(34, 34), (94, 94)], 17)
    p.line([(94, 34), (34, 94)], 17)


def music(p):
    p.ellipse((22, 82, 56, 108))
    p.ellipse((72, 70, 106, 96))
    p.rect((47, 30, 56, 96))
    p.rect((97, 18, 106, 84))
    p.poly([(47, 30), (106, 16), (106, 36), (47, 50)])


def sound(p):
    p.rect((16, 46, 40, 82), 5)
    p.poly([(36, 48), (66, 22), (66, 106), (36, 80)])
    p.line([(66, 22), (66, 106)], 6)
    p.arc(66, 64, 22, -48, 48, 9)
    p.arc(66, 64, 42, -50, 50, 9)


def help_(p):
    # two people asking: a bubble with a question mark above them
    _bust(p, 42, 72, 14, 44, 92)
    _bust(p, 82, 74, 12, 38, 94, fill=0)
    _bust(p, 82, 76, 11, 34, 96)
    p.circle(88, 34, 26)
    p.poly([(70, 48), (66, 66), (84, 56)])
    _text(p, "?", 88, 35, 38, fill=0)


def star(p):
    _star(p, 64, 67, 54, 23, 10)


def home(p):
    p.rect((84, 20, 98, 50), 3)
    p.rect((30, 56, 98, 112), 8)
    p.line([(16, 62), (64, 20), (112, 62)], 14)
    p.poly([(24, 60), (64, 26), (104, 60)])
    p.rect((54, 78, 74, 112), 6, fill=0)


def levels(p):
    pts = [(14, 28), (46, 16), (82, 28), (114, 16), (114, 100), (82, 112), (46, 100), (14, 112)]
    p.poly(pts)
    p.line(pts + [pts[0]], 6)
    p.line([(46, 22), (46, 100)], 4, fill=0, caps=False)
    p.line([(82, 32), (82, 108)], 4, fill=0, caps=False)
    # a pin on the middle strip
    p.circle(64, 52, 12, fill=0)
    p.poly([(53, 57), (75, 57), (64, 80)], fill=0)
    p.circle(64, 52, 5)


def trophy(p):
    p.arc(36, 42, 16, 90, 270, 8)
    p.arc(92, 42, 16, -90, 90, 8)
    p.rect((32, 18, 96, 44))
    p.pie(64, 44, 32, 0, 180)
    p.rect((57, 74, 71, 94))
    p.rect((38, 94, 90, 112), 6)
    _star(p, 64, 44, 14, 6, 2, fill=0)


def profile(p):
    p.circle(64, 42, 24)
    p.pie(64, 112, 44, 180, 360)
    p.rect((20, 110, 108, 114))


def wheel(p):
    cx, cy = 64, 70
    p.circle(cx, cy, 46)
    for k in range(0, 8, 2):
        p.pie(cx, cy, 36, k * 45 + 2, k * 45 + 43, fill=0)
    p.circle(cx, cy, 10)
    p.circle(cx, cy, 5, fill=0)
    p.poly([(52, 8), (76, 8), (64, 30)])
    p.line([(52, 8), (76, 8), (64, 30), (52, 8)], 5)


def two_player(p):
    _bust(p, 36, 50, 17, 42, 74)
    _bust(p, 92, 50, 17, 42, 74)
    bolt = [(66, 30), (54, 66), (64, 66), (58, 98), (76, 56), (66, 56), (72, 30)]
    p.poly(bolt)


def gift(p):
    p.rect((22, 58, 106, 112), 6)
    p.rect((14, 40, 114, 60), 6)
    p.line([(16, 59), (112, 59)], 4, fill=0, caps=False)
    p.rect((57, 40, 71, 112), 0, fill=0)
    p.rect((60, 40, 68, 112), 0)
    p.ring(48, 28, 12, 7)
    p.ring(80, 28, 12, 7)
    p.rect((58, 32, 70, 42), 4)


def emoji(p):
    p.circle(64, 64, 52)
    p.circle(46, 52, 8, fill=0)
    p.circle(82, 52, 8, fill=0)
    p.arc(64, 62, 28, 25, 155, 9, fill=0)


def send(p):
    # a paper plane flying left, the forward direction of a right-to-left screen
    p.poly([(10, 60), (118, 16), (68, 76)])
    p.poly([(70, 80), (118, 20), (98, 112)])
    p.poly([(68, 80), (82, 90), (62, 110)])


def video(p):
    p.rect((12, 34, 88, 94), 12)
    p.poly([(84, 56), (116, 36), (116, 92), (84, 72)])
    p.line([(116, 36), (116, 92)], 6)
    p.poly([(40, 48), (40, 80), (66, 64)], fill=0)


def lock(p):
    p.arc(64, 52, 24, 180, 360, 12, caps=False)
    p.rect((34, 50, 46, 62))
    p.rect((82, 50, 94, 62))
    p.rect((26, 58, 102, 114), 12)
    p.circle(64, 80, 9, fill=0)
    p.rect((60, 82, 68, 98), 3, fill=0)


def check(p):
    p.line([(24, 66), (52, 94), (104, 36)], 19)


DRAW = {
    "hint": hint, "shuffle": shuffle, "settings": settings, "share": share,
    "back": back, "close": close, "next": next_, "music": music, "sound": sound,
    "help": help_, "star": star, "home": home, "levels": levels, "trophy": trophy,
    "profile": profile, "wheel": wheel, "two_player": two_player, "gift": gift,
    "emoji": emoji, "send": send, "video": video, "lock": lock, "check": check,
}
NAMES = list(DRAW)


def icon(name):
    s = (128, 128)
    m = gfx.mask(s, DRAW[name])
    return gfx.stack(s, gfx.shadow(m, 0, 3, 3, (40, 20, 10, 255), 0.30),
                     gfx.fill(m, (255, 255, 255, 255)))
