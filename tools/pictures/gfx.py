"""Small drawing kit for the game's pictures: supersampled masks, gradients,
soft shadows and layer stacking on top of Pillow and numpy."""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

SS = 4  # supersampling factor for every drawn shape


def rgb(h, a=255):
    h = h.lstrip("#")
    return (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16), a)


def mix(c1, c2, t):
    return tuple(int(round(c1[i] + (c2[i] - c1[i]) * t)) for i in range(4))


def lighten(c, t):
    return mix(c, (255, 255, 255, c[3]), t)


def darken(c, t):
    return mix(c, (0, 0, 0, c[3]), t)


def with_alpha(c, a):
    return (c[0], c[1], c[2], a)


class Pen:
    """ImageDraw on a supersampled canvas, taking coordinates in output pixels."""

    def __init__(self, draw, s):
        self.d = draw
        self.s = s

    def _p(self, pts):
        return [(x * self.s, y * self.s) for x, y in pts]

    def _b(self, box):
        return [v * self.s for v in box]

    def rect(self, box, r=0, fill=255):
        if r > 0:
            self.d.rounded_rectangle(self._b(box), radius=r * self.s, fill=fill)
        else:
            self.d.rectangle(self._b(box), fill=fill)

    def ellipse(self, box, fill=255):
        self.d.ellipse(self._b(box), fill=fill)

    def circle(self, cx, cy, r, fill=255):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), fill)

    def ring(self, cx, cy, r, w, fill=255):
        self.d.ellipse(self._b((cx - r, cy - r, cx + r, cy + r)), outline=fill, width=max(1, int(w * self.s)))

    def poly(self, pts, fill=255):
        self.d.polygon(self._p(pts), fill=fill)

    def line(self, pts, w, fill=255, caps=True):
        self.d.line(self._p(pts), fill=fill, width=max(1, int(round(w * self.s))), joint="curve")
        if caps:
            for x, y in (pts[0], pts[-1]):
                self.circle(x, y, w / 2, fill)

    def arc(self, cx, cy, r, a0, a1, w, fill=255, caps=True, steps=64):
        """Arc through angles a0..a1 in degrees, clockwise on screen (0 = right)."""
        angles = [math.radians(a0 + (a1 - a0) * i / steps) for i in range(steps + 1)]
        ro, ri = r + w / 2, r - w / 2
        outer = [(cx + ro * math.cos(a), cy + ro * math.sin(a)) for a in angles]
        inner = [(cx + ri * math.cos(a), cy + ri * math.sin(a)) for a in reversed(angles)]
        self.poly(outer + inner, fill)
        pts = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in angles]
        if caps:
            for x, y in (pts[0], pts[-1]):
                self.circle(x, y, w / 2, fill)
        return pts

    def pie(self, cx, cy, r, a0, a1, fill=255):
        self.d.pieslice(self._b((cx - r, cy - r, cx + r, cy + r)), a0, a1, fill=fill)


def mask(size, fn):
    """An L mask of `size` drawn by fn(pen) at SS times the size, then reduced."""
    w, h = size
    big = Image.new("L", (w * SS, h * SS), 0)
    fn(Pen(ImageDraw.Draw(big), SS))
    return big.resize((w, h), Image.LANCZOS)


def solid(size, colour):
    return Image.new("RGBA", size, tuple(colour))


def vgrad(size, stops):
    """Vertical gradient; stops is a list of (t, colour) with t in 0..1."""
    w, h = size
    t = np.linspace(0.0, 1.0, h)
    chans = []
    ts = [s[0] for s in stops]
    for c in range(4):
        chans.append(np.interp(t, ts, [s[1][c] for s in stops]))
    col = np.stack(chans, axis=1)  # h x 4
    arr = np.repeat(col[:, None, :], w, axis=1)
    return Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "RGBA")


def radial(size, centre, radius, stops):
    """Radial gradient around centre; stops as for vgrad, t = distance / radius."""
    w, h = size
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    d = np.sqrt((xx + 0.5 - centre[0]) ** 2 + (yy + 0.5 - centre[1]) ** 2) / radius
    d = np.clip(d, 0.0, 1.0)
    ts = [s[0] for s in stops]
    arr = np.stack([np.interp(d, ts, [s[1][c] for s in stops]) for c in range(4)], axis=2)
    return Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "RGBA")


def masked(layer, m):
    """layer with its alpha multiplied by mask m."""
    layer = layer.copy()
    a = np.asarray(layer.getchannel("A"), dtype=np.float64) * (np.asarray(m, dtype=np.float64) / 255.0)
    layer.putalpha(Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8), "L"))
    return layer


def fill(m, colour_or_layer):
    if isinstance(colour_or_layer, Image.Image):
        return masked(colour_or_layer, m)
    return masked(solid(m.size, colour_or_layer), m)


def shift(m, dx, dy):
    out = Image.new(m.mode, m.size, 0)
    out.paste(m, (int(round(dx)), int(round(dy))))
    return out


def blur(m, r):
    return m.filter(ImageFilter.GaussianBlur(r))


def shadow(m, dx=0, dy=4, r=5, colour=(60, 30, 20, 255), strength=0.35):
    sm = blur(shift(m, dx, dy), r)
    a = np.asarray(sm, dtype=np.float64) * strength
    sm = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8), "L")
    return fill(sm, colour)


def mul(m, k):
    a = np.asarray(m, dtype=np.float64) * k
    return Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8), "L")


def m_and(a, b):
    x = np.asarray(a, dtype=np.float64) * np.asarray(b, dtype=np.float64) / 255.0
    return Image.fromarray(np.clip(x + 0.5, 0, 255).astype(np.uint8), "L")


def m_sub(a, b):
    x = np.asarray(a, dtype=np.float64) * (1.0 - np.asarray(b, dtype=np.float64) / 255.0)
    return Image.fromarray(np.clip(x + 0.5, 0, 255).astype(np.uint8), "L")


def m_or(a, b):
    x = np.maximum(np.asarray(a), np.asarray(b))
    return Image.fromarray(x.astype(np.uint8), "L")


def stack(size, *layers):
    out = Image.new("RGBA", size, (0, 0, 0, 0))
    for layer in layers:
        if layer is None:
            continue
        if layer.size != size:
            raise ValueError("layer size %s differs from %s" % (layer.size, size))
        out = Image.alpha_composite(out, layer)
    return out


def over(base, layer, pos=(0, 0)):
    """Composite layer onto base at pos (layer may be smaller)."""
    big = Image.new("RGBA", base.size, (0, 0, 0, 0))
    big.paste(layer, (int(round(pos[0])), int(round(pos[1]))))
    return Image.alpha_composite(base, big)


def noise(size, seed, scale, octaves=3):
    """Smooth value noise in 0..1, for organic hills, clouds and texture."""
    rng = np.random.default_rng(seed)
    w, h = size
    total = np.zeros((h, w))
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        cells = max(2, int(scale * (2 ** o)))
        grid = rng.random((cells + 1, cells + 1))
        img = Image.fromarray((grid * 255).astype(np.uint8), "L").resize((w, h), Image.BICUBIC)
        total += amp * np.asarray(img, dtype=np.float64) / 255.0
        norm += amp
        amp *= 0.5
    return total / norm


def dither(img, seed=1, amount=1.5):
    """Adds a faint noise so wide gradients do not band."""
    arr = np.asarray(img, dtype=np.float64).copy()
    rng = np.random.default_rng(seed)
    n = rng.normal(0.0, amount, arr.shape[:2])
    for c in range(3):
        arr[:, :, c] += n
    return Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "RGBA")
