"""Full-screen backgrounds, 540x960: the game screen's calm gradients, the eleven
level map scenes, the home and loading screens."""

import math

import numpy as np
from PIL import Image, ImageFont

import gfx
from gfx import rgb, lighten, darken, with_alpha

W, H = 540, 960
SIZE = (W, H)
ARABIC_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


# ---------------------------------------------------------------- building blocks

def sky(stops):
    return gfx.vgrad(SIZE, stops)


def ridge(seed, base, amp, waves=4, sharp=0.0):
    """Heights of a hill line, one per pixel column (y grows downwards)."""
    rng = np.random.default_rng(seed)
    x = np.arange(W) / W
    y = np.zeros(W)
    for k in range(1, waves + 1):
        ph = rng.random() * 2 * math.pi
        f = k * (0.7 + rng.random() * 0.6)
        wave = np.sin(2 * math.pi * f * x + ph)
        if sharp > 0:
            wave = (1 - sharp) * wave + sharp * (1 - 2 * np.abs(wave))
        y += wave / k
    y = y / np.max(np.abs(y))
    return base - amp * y


def hill_mask(line):
    yy = np.arange(H)[:, None].astype(np.float64)
    cov = np.clip(yy + 1.0 - line[None, :], 0.0, 1.0)
    return Image.fromarray((cov * 255 + 0.5).astype(np.uint8), "L")


def hill(seed, base, amp, top, bottom, waves=4, sharp=0.0):
    line = ridge(seed, base, amp, waves, sharp)
    m = hill_mask(line)
    y0 = max(0.0, (base - amp) / H)
    return gfx.fill(m, gfx.vgrad(SIZE, [(y0, top), (1.0, bottom)])), line


def snow_caps(line, depth, colour):
    """A band just below a ridge line, for snowy peaks."""
    yy = np.arange(H)[:, None].astype(np.float64)
    top = line[None, :]
    peak = line.min()
    # more snow the higher the ridge
    d = depth * np.clip(1.0 - (top - peak) / (depth * 3.0), 0.0, 1.0)
    cov = np.clip(yy + 1.0 - top, 0, 1) * np.clip(top + d - yy, 0, 1)
    return gfx.fill(Image.fromarray((cov * 255).astype(np.uint8), "L"), colour)


def glow(cx, cy, r, colour, strength=0.6):
    c = with_alpha(colour, int(255 * strength))
    return gfx.radial(SIZE, (cx, cy), r, [(0.0, c), (1.0, with_alpha(colour, 0))])


def sun(cx, cy, r, colour, halo=3.0, halo_strength=0.45):
    disc = gfx.mask(SIZE, lambda p: p.circle(cx, cy, r))
    return [glow(cx, cy, r * halo, colour, halo_strength), gfx.fill(disc, colour)]


def moon(cx, cy, r, colour, sky_colour):
    disc = gfx.mask(SIZE, lambda p: p.circle(cx, cy, r))
    bite = gfx.mask(SIZE, lambda p: p.circle(cx + r * 0.45, cy - r * 0.25, r * 0.85))
    return [glow(cx, cy, r * 3, colour, 0.25), gfx.fill(gfx.m_sub(disc, bite), colour)]


def cloud(cx, cy, w, colour):
    def draw(p):
        h = w * 0.32
        p.rect((cx - w / 2, cy - h * 0.5, cx + w / 2, cy + h * 0.5), h * 0.5)
        p.circle(cx - w * 0.18, cy - h * 0.45, w * 0.2)
        p.circle(cx + w * 0.12, cy - h * 0.6, w * 0.26)
    return gfx.fill(gfx.mask(SIZE, draw), colour)


def stars(seed, count, colour, y_max=0.6, big=2.2):
    rng = np.random.default_rng(seed)

    def draw(p):
        for _ in range(count):
            x, y = rng.random() * W, rng.random() * H * y_max
            r = 0.6 + rng.random() * big
            p.circle(x, y, r, fill=int(120 + rng.random() * 135))
    return gfx.fill(gfx.mask(SIZE, draw), colour)


def sparkle_stars(seed, count, colour, y_range=(0.05, 0.5)):
    rng = np.random.default_rng(seed)

    def draw(p):
        for _ in range(count):
            x = rng.random() * W
            y = H * (y_range[0] + rng.random() * (y_range[1] - y_range[0]))
            r = 5 + rng.random() * 6
            p.poly([(x, y - r), (x + r * 0.28, y - r * 0.28), (x + r, y), (x + r * 0.28, y + r * 0.28),
                    (x, y + r), (x - r * 0.28, y + r * 0.28), (x - r, y), (x - r * 0.28, y - r * 0.28)])
    return gfx.fill(gfx.mask(SIZE, draw), colour)


def pines(seed, line, count, colour, size=(26, 54), sink=6):
    rng = np.random.default_rng(seed)

    def draw(p):
        for _ in range(count):
            x = rng.random() * W
            base = line[int(min(W - 1, max(0, x)))] + sink
            h = size[0] + rng.random() * (size[1] - size[0])
            w = h * 0.42
            for k in range(3):
                top = base - h + k * h * 0.22
                bot = base - h * 0.28 + k * h * 0.22 - h * 0.15
                p.poly([(x, top), (x + w * (0.6 + 0.2 * k), bot), (x - w * (0.6 + 0.2 * k), bot)])
            p.rect((x - w * 0.1, base - h * 0.35, x + w * 0.1, base + 4))
    return gfx.fill(gfx.mask(SIZE, draw), colour)


def round_trees(seed, line, count, colour, trunk, size=(18, 34)):
    rng = np.random.default_rng(seed)
    spots = []
    for _ in range(count):
        x = rng.random() * W
        r = size[0] + rng.random() * (size[1] - size[0])
        spots.append((x, line[int(min(W - 1, max(0, x)))] + 4, r))

    def crowns(p):
        for x, base, r in spots:
            p.circle(x, base - r * 1.6, r)

    def trunks(p):
        for x, base, r in spots:
            p.rect((x - r * 0.14, base - r * 1.2, x + r * 0.14, base + 6), r * 0.1)
    return [gfx.fill(gfx.mask(SIZE, trunks), trunk), gfx.fill(gfx.mask(SIZE, crowns), colour)]


def dots(seed, count, colour, r_range=(1.5, 4.5), y_range=(0.0, 1.0)):
    rng = np.random.default_rng(seed)

    def draw(p):
        for _ in range(count):
            x = rng.random() * W
            y = H * (y_range[0] + rng.random() * (y_range[1] - y_range[0]))
            p.circle(x, y, r_range[0] + rng.random() * (r_range[1] - r_range[0]),
                     fill=int(130 + rng.random() * 125))
    return gfx.fill(gfx.mask(SIZE, draw), colour)


def bokeh(seed, count, colour, r_range=(40, 140), alpha=(20, 55)):
    rng = np.random.default_rng(seed)

    def draw(p):
        for _ in range(count):
            p.circle(rng.random() * W, rng.random() * H, r_range[0] + rng.random() * (r_range[1] - r_range[0]),
                     fill=int(alpha[0] + rng.random() * (alpha[1] - alpha[0])))
    return gfx.fill(gfx.blur(gfx.mask(SIZE, draw), 6), colour)


def waves(y, amp, colour, seed, period=90, thick=4, count=6, spacing=26):
    rng = np.random.default_rng(seed)

    def draw(p):
        for k in range(count):
            yy = y + k * spacing
            ph = rng.random() * 2 * math.pi
            x0 = rng.random() * W * 0.6 - 40
            length = 80 + rng.random() * 160
            pts = [(x0 + t, yy + amp * math.sin(2 * math.pi * t / period + ph)) for t in range(0, int(length), 6)]
            p.line(pts, thick)
    return gfx.fill(gfx.mask(SIZE, draw), colour)


def blossoms(seed, count, colour, y_range=(0.0, 1.0)):
    rng = np.random.default_rng(seed)

    def draw(p):
        for _ in range(count):
            x = rng.random() * W
            y = H * (y_range[0] + rng.random() * (y_range[1] - y_range[0]))
            r = 3 + rng.random() * 4
            for k in range(5):
                a = math.radians(k * 72 + rng.random() * 10)
                p.circle(x + r * math.cos(a), y + r * math.sin(a), r * 0.8)
    return gfx.fill(gfx.mask(SIZE, draw), colour)


def flowers(seed, line, count, petal, centre, y_spread=120):
    rng = np.random.default_rng(seed)
    spots = []
    for _ in range(count):
        x = rng.random() * W
        y = line[int(min(W - 1, max(0, x)))] + 20 + rng.random() * y_spread
        spots.append((x, y, 6 + (y - 600) * 0.03 + rng.random() * 4))

    def petals(p):
        for x, y, r in spots:
            for k in range(8):
                a = math.radians(k * 45)
                p.circle(x + r * math.cos(a), y + r * math.sin(a) * 0.8, r * 0.55)

    def hearts(p):
        for x, y, r in spots:
            p.circle(x, y, r * 0.5)
    return [gfx.fill(gfx.mask(SIZE, petals), petal), gfx.fill(gfx.mask(SIZE, hearts), centre)]


def vignette(strength=0.22):
    return gfx.radial(SIZE, (W / 2, H * 0.45), H * 0.8,
                      [(0.0, (0, 0, 0, 0)), (0.6, (0, 0, 0, 0)), (1.0, (20, 10, 30, int(255 * strength)))])


def veil(alpha=40):
    """A light wash over the middle, where the level buttons sit."""
    return gfx.radial(SIZE, (W / 2, H * 0.5), W * 0.95,
                      [(0.0, (255, 255, 255, alpha)), (1.0, (255, 255, 255, 0))])


def finish(layers, seed=0):
    out = gfx.stack(SIZE, *[x for group in layers for x in (group if isinstance(group, list) else [group])])
    out.putalpha(255)
    return out


# ---------------------------------------------------------------- game screen

GAME = [
    # warm sunset
    dict(top=rgb("FFB877"), mid=rgb("F88A8A"), bottom=rgb("B0588F"), light=rgb("FFE3B8")),
    # lagoon
    dict(top=rgb("67D4D0"), mid=rgb("3AA3C9"), bottom=rgb("2F6CAE"), light=rgb("C8FFF4")),
    # lavender dusk
    dict(top=rgb("B6A2F2"), mid=rgb("8A7BE6"), bottom=rgb("5650B8"), light=rgb("F1E6FF")),
    # mint forest
    dict(top=rgb("9BE0A8"), mid=rgb("55B99A"), bottom=rgb("2F7F7E"), light=rgb("E8FFE0")),
]


def game_bg(i):
    g = GAME[i]
    base = sky([(0.0, g["top"]), (0.55, g["mid"]), (1.0, g["bottom"])])
    layers = [base,
              glow(W * 0.78, H * 0.12, 360, g["light"], 0.45),
              bokeh(100 + i, 9, g["light"], (50, 130), (14, 34)),
              dots(200 + i, 40, with_alpha(g["light"], 110), (1.2, 3.0), (0.0, 0.55))]
    # two very soft rolling hills at the foot, behind the wheel
    for k, (base_y, amp, a) in enumerate(((800, 40, 40), (860, 30, 55))):
        h, _ = hill(300 + i * 10 + k, base_y, amp, with_alpha(darken(g["bottom"], 0.25), a),
                    with_alpha(darken(g["bottom"], 0.35), a), waves=2)
        layers.append(h)
    layers.append(vignette(0.18))
    return finish(layers)


# ---------------------------------------------------------------- level map scenes

def _map_desert():          # 0 peach: sunny dunes
    L = [sky([(0, rgb("FFE6B0")), (0.55, rgb("FFD494")), (1, rgb("F7B978"))])]
    L += sun(400, 230, 70, rgb("FFF4D0"), 3.2, 0.55)
    L += [cloud(130, 170, 150, (255, 250, 235, 150))]
    h, _ = hill(1, 620, 60, rgb("F5BE7E"), rgb("EBA56A"), waves=2)
    L.append(h)
    h, _ = hill(2, 720, 55, rgb("F0AE6A"), rgb("E2935A"), waves=2)
    L.append(h)
    h, line = hill(3, 830, 50, rgb("E79A5C"), rgb("D7834D"), waves=2)
    L.append(h)
    # a few cacti
    cact = gfx.mask(SIZE, lambda p: [
        (p.rect((x - 7, line[x] - 70 * s, x + 7, line[x] + 10), 7),
         p.rect((x - 24 * s, line[x] - 48 * s, x - 12 * s, line[x] - 22 * s), 6),
         p.rect((x - 24 * s, line[x] - 30 * s, x, line[x] - 20 * s), 5),
         p.rect((x + 12 * s, line[x] - 58 * s, x + 24 * s, line[x] - 34 * s), 6),
         p.rect((x, line[x] - 42 * s, x + 24 * s, line[x] - 32 * s), 5))
        for x, s in ((90, 1.0), (450, 0.8))])
    L.append(gfx.fill(cact, rgb("6FA45A")))
    return L


def _map_canyon():          # 1 crimson: red canyon at dusk
    L = [sky([(0, rgb("5E1430")), (0.45, rgb("B3263F")), (0.8, rgb("F0704A")), (1, rgb("F59A5A"))])]
    L += sun(150, 560, 90, rgb("FFC46B"), 3.5, 0.5)
    L.append(stars(11, 60, (255, 230, 220, 255), 0.3, 1.6))
    h, _ = hill(12, 600, 110, rgb("8E2138"), rgb("7A1B33"), waves=3, sharp=0.7)
    L.append(h)
    h, _ = hill(13, 740, 90, rgb("6E1730"), rgb("5A1229"), waves=3, sharp=0.8)
    L.append(h)
    h, _ = hill(14, 870, 50, rgb("4A0F24"), rgb("3A0B1D"), waves=2)
    L.append(h)
    return L


def _map_sky():             # 2 sky blue: clouds over green hills
    L = [sky([(0, rgb("7FCBFF")), (0.6, rgb("B5E6FF")), (1, rgb("DDF5FF"))])]
    L += sun(110, 150, 55, rgb("FFF7C2"), 3.0, 0.6)
    for x, y, w in ((380, 150, 200), (150, 330, 160), (430, 450, 150), (90, 560, 120)):
        L.append(cloud(x, y, w, (255, 255, 255, 220)))
    h, _ = hill(21, 730, 50, rgb("8ED97F"), rgb("74C46A"), waves=2)
    L.append(h)
    h, line = hill(22, 830, 45, rgb("5FBE62"), rgb("4AA552"), waves=2)
    L.append(h)
    L += round_trees(23, line, 7, rgb("3E9A4B"), rgb("8A5A3C"))
    return L


def _map_night():           # 3 slate blue: moonlit mountains
    L = [sky([(0, rgb("2B2F55")), (0.6, rgb("4E5688")), (1, rgb("7C86B5"))])]
    L.append(stars(31, 140, (255, 255, 255, 255), 0.65))
    L += moon(410, 170, 48, rgb("FFF4D6"), rgb("2B2F55"))
    h, line = hill(32, 620, 130, rgb("444B7E"), rgb("3C4272"), waves=2, sharp=0.5)
    L += [h, snow_caps(line, 34, (235, 240, 255, 200))]
    h, _ = hill(33, 760, 90, rgb("30365F"), rgb("292E52"), waves=3, sharp=0.6)
    L.append(h)
    h, line = hill(34, 870, 40, rgb("262B4D"), rgb("1E223E"), waves=2)
    L += [h, pines(35, line, 14, rgb("1E223E"), (30, 60))]
    return L


def _map_twilight():        # 4 purple: twilight lake with stars
    L = [sky([(0, rgb("2E1F45")), (0.4, rgb("5D4570")), (0.62, rgb("B9779A")), (0.63, rgb("7C5A86")),
              (1, rgb("3B2A50"))])]
    L.append(stars(41, 130, (255, 240, 255, 255), 0.5))
    L.append(glow(W / 2, 600, 300, rgb("FFB3C7"), 0.35))
    h, line = hill(42, 600, 70, rgb("4A3560"), rgb("4A3560"), waves=3, sharp=0.5)
    L.append(gfx.masked(h, gfx.mask(SIZE, lambda p: p.rect((0, 0, W, 606)))))
    # the hills' reflection in the water
    arr = np.asarray(L[-1])
    refl = np.zeros_like(arr)
    refl[606:606 + 160] = arr[605:605 - 160:-1]
    refl[:, :, 3] = (refl[:, :, 3] * 0.35).astype(np.uint8)
    L.append(Image.fromarray(refl, "RGBA"))
    L.append(waves(640, 3, (255, 210, 230, 70), 43, count=9, spacing=30, thick=3))
    h, line = hill(44, 880, 60, rgb("2A1C3C"), rgb("20152F"), waves=2)
    L += [h, pines(45, line, 10, rgb("20152F"), (40, 80))]
    return L


def _map_blossom():         # 5 rose: cherry blossom hills
    L = [sky([(0, rgb("F6C9D8")), (0.6, rgb("E9A9BF")), (1, rgb("D88FA8"))])]
    L += sun(400, 260, 60, rgb("FFF0F4"), 3.0, 0.5)
    L.append(blossoms(51, 70, (255, 240, 246, 200), (0.0, 0.9)))
    h, _ = hill(52, 700, 70, rgb("C98AA1"), rgb("B97A93"), waves=3)
    L.append(h)
    h, line = hill(53, 820, 50, rgb("A86984"), rgb("965A75"), waves=2)
    L.append(h)
    L += round_trees(54, line, 6, rgb("F7B6CB"), rgb("7A4A5C"), (22, 38))
    h, _ = hill(55, 900, 30, rgb("84506A"), rgb("74445C"), waves=2)
    L.append(h)
    return L


def _map_mesa():            # 6 terracotta: evening mesas
    L = [sky([(0, rgb("F7C7A8")), (0.55, rgb("E9A78C")), (1, rgb("D98D74"))])]
    L += sun(140, 300, 75, rgb("FFE6C0"), 3.2, 0.5)
    L += [cloud(390, 200, 170, (255, 235, 220, 140))]

    def mesas(p):
        for x0, x1, top, base in ((-20, 190, 560, 900), (260, 470, 600, 900), (410, 600, 520, 900)):
            p.poly([(x0, base), (x0 + 40, top), (x1 - 40, top), (x1, base)])
    L.append(gfx.fill(gfx.mask(SIZE, mesas), rgb("C7735C")))
    h, _ = hill(61, 760, 40, rgb("B8644F"), rgb("A65844"), waves=2)
    L.append(h)
    h, _ = hill(62, 870, 35, rgb("94493A"), rgb("823E31"), waves=2)
    L.append(h)
    return L


def _map_snow():            # 7 light grey: snowy peaks and falling snow
    L = [sky([(0, rgb("C9D6E3")), (0.6, rgb("E4EAF0")), (1, rgb("F4F6F8"))])]
    L += sun(380, 200, 50, rgb("FFFFFF"), 3.0, 0.5)
    h, line = hill(71, 600, 170, rgb("9DAEC2"), rgb("B6C4D3"), waves=3, sharp=0.9)
    L += [h, snow_caps(line, 60, (255, 255, 255, 235))]
    h, line = hill(72, 760, 90, rgb("DDE5EE"), rgb("EEF2F6"), waves=3, sharp=0.5)
    L.append(h)
    h, line = hill(73, 870, 40, rgb("FFFFFF"), rgb("F1F4F8"), waves=2)
    L += [pines(74, line, 12, rgb("6F8C86"), (36, 70), sink=10), h]
    L.append(dots(75, 120, (255, 255, 255, 255), (1.5, 4.0)))
    return L


def _map_forest():          # 8 sage: misty pine forest
    L = [sky([(0, rgb("A9C4BF")), (0.6, rgb("8FAEA9")), (1, rgb("6F8F8B"))])]
    L += sun(120, 220, 55, rgb("F4FFF6"), 3.0, 0.4)
    h, line = hill(81, 560, 70, rgb("87A6A1"), rgb("87A6A1"), waves=3)
    L += [pines(82, line, 40, rgb("7E9D98"), (30, 60)), h]
    h, line = hill(83, 700, 60, rgb("6C8C87"), rgb("6C8C87"), waves=3)
    L += [pines(84, line, 30, rgb("62827D"), (40, 80)), h]
    L.append(glow(W / 2, 700, 400, rgb("E8F4F0"), 0.25))
    h, line = hill(85, 860, 40, rgb("4A6763"), rgb("3E5955"), waves=2)
    L += [pines(86, line, 16, rgb("3E5955"), (60, 110)), h]
    return L


def _map_fields():          # 9 yellow: sunflower fields
    L = [sky([(0, rgb("9ED8F0")), (0.5, rgb("E3EFB0")), (1, rgb("F3E79A"))])]
    L += sun(420, 200, 65, rgb("FFF6B0"), 3.2, 0.6)
    L += [cloud(140, 180, 160, (255, 255, 255, 200)), cloud(300, 330, 110, (255, 255, 255, 170))]
    h, _ = hill(91, 640, 40, rgb("D6CE64"), rgb("CFC55A"), waves=2)
    L.append(h)
    h, line = hill(92, 740, 40, rgb("C7BC4E"), rgb("BBAF45"), waves=2)
    L.append(h)
    L += flowers(93, line, 40, rgb("FFD23F"), rgb("8A5A2B"), 200)
    return L


def _map_sea():             # 10 light grey: a calm coast
    L = [sky([(0, rgb("D5DEE6")), (0.5, rgb("EEF1F4")), (0.58, rgb("F5F3EE")), (0.59, rgb("B9CBD8")),
              (1, rgb("9DB5C6"))])]
    L += sun(140, 420, 45, rgb("FFFFFF"), 3.5, 0.5)
    for x, y, w in ((400, 160, 190), (170, 260, 130)):
        L.append(cloud(x, y, w, (255, 255, 255, 200)))
    L.append(waves(600, 3, (255, 255, 255, 120), 101, count=10, spacing=26, thick=3))

    def boat(p):
        p.poly([(360, 548), (430, 548), (418, 562), (372, 562)])
        p.poly([(396, 542), (396, 480), (426, 542)])
        p.poly([(390, 542), (390, 492), (368, 542)])
    L.append(gfx.fill(gfx.mask(SIZE, boat), rgb("7C8FA0")))
    h, line = hill(102, 860, 50, rgb("E9DFC9"), rgb("DDD0B4"), waves=2)
    L.append(h)
    return L


MAP = [_map_desert, _map_canyon, _map_sky, _map_night, _map_twilight, _map_blossom,
       _map_mesa, _map_snow, _map_forest, _map_fields, _map_sea]


def map_bg(i):
    return finish(MAP[i]() + [veil(30), vignette(0.15)])


# ---------------------------------------------------------------- home and loading

LETTERS = "ابپتجدرسشعفکگلمنوهی"


def floating_tiles(seed, count, y_range, alpha=60, size_range=(34, 60)):
    """Faint letter tiles drifting in the air: the game's motif."""
    rng = np.random.default_rng(seed)
    out = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    for _ in range(count):
        s = int(size_range[0] + rng.random() * (size_range[1] - size_range[0]))
        tile = Image.new("RGBA", (s * 2, s * 2), (0, 0, 0, 0))
        tm = gfx.mask(tile.size, lambda p: p.rect((s * 0.5, s * 0.5, s * 1.5, s * 1.5), s * 0.22))
        tile = gfx.fill(tm, (255, 255, 255, alpha))
        font = ImageFont.truetype(ARABIC_FONT, int(s * 0.6))
        letter = LETTERS[int(rng.random() * len(LETTERS))]
        lm = Image.new("L", tile.size, 0)
        from PIL import ImageDraw
        ImageDraw.Draw(lm).text((s, s * 1.02), letter, font=font, fill=255, anchor="mm")
        tile = Image.alpha_composite(tile, gfx.fill(lm, (255, 255, 255, int(alpha * 1.2))))
        tile = tile.rotate(rng.random() * 50 - 25, resample=Image.BICUBIC)
        x = rng.random() * (W + s) - s
        y = H * (y_range[0] + rng.random() * (y_range[1] - y_range[0])) - s
        out.alpha_composite(tile, (int(x), int(y))) if x >= 0 else out.paste(tile, (int(x), int(y)), tile)
    return out


def home_bg():
    L = [sky([(0, rgb("FFC37A")), (0.45, rgb("FF8F8F")), (1, rgb("9A5BB8"))])]
    L.append(glow(W * 0.5, H * 0.3, 420, rgb("FFF1C9"), 0.45))
    L.append(floating_tiles(7, 14, (0.05, 0.7), 55))
    L.append(sparkle_stars(8, 14, (255, 255, 255, 170), (0.05, 0.6)))
    h, _ = hill(111, 780, 50, rgb("B768A8"), rgb("A05A9C"), waves=2)
    L.append(h)
    h, _ = hill(112, 870, 40, rgb("7E4C98"), rgb("6A3F86"), waves=2)
    L.append(h)
    L.append(vignette(0.15))
    return finish(L)


def loading_bg():
    L = [sky([(0, rgb("6D4BC4")), (0.5, rgb("A14FB5")), (1, rgb("E96A8F"))])]
    L.append(glow(W * 0.5, H * 0.4, 380, rgb("FFD49A"), 0.55))
    L.append(floating_tiles(17, 12, (0.0, 1.0), 40))
    L.append(sparkle_stars(18, 18, (255, 255, 255, 180), (0.05, 0.95)))
    L.append(dots(19, 50, (255, 240, 220, 140), (1.0, 2.5)))
    L.append(vignette(0.22))
    return finish(L)
