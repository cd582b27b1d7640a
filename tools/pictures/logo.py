"""The title art: the name "Pellix" spelled on tilted letter tiles."""

import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

import gfx
from gfx import rgb, darken, with_alpha
import ui

FONT_CHOICES = [
    "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
]
NAME = "Pellix"
TILE_COLOURS = ["FF8A3D", "F25C7A", "A66CF0", "3D9BF2", "38BC7A", "FFB52E"]
TILTS = [-8, 5, -4, 6, -5, 8]
LIFTS = [6, -6, 4, -8, 2, -4]


def font_path():
    for path in FONT_CHOICES:
        if os.path.exists(path):
            return path
    raise SystemExit("no font for the title")


def tile(letter, colour, font):
    s = (120, 130)
    img = ui.bevel(s, ui.rrect(20), (12, 10, 108, 116), colour, lip=10, gloss=0.35, shadow=0.4,
                   shadow_blur=5)
    lm = Image.new("L", s, 0)
    ImageDraw.Draw(lm).text((60, 60), letter, font=font, fill=255, anchor="mm")
    lm = lm.filter(ImageFilter.MaxFilter(3))  # Comfortaa is light for a tile
    return gfx.stack(s, img, gfx.fill(gfx.shift(lm, 0, 3), with_alpha(darken(colour, 0.45), 150)),
                     gfx.fill(lm, (255, 255, 255, 255)))


def loading_logo():
    # drawn on a wider canvas, then reduced, so the tilted tiles and their shadows fit
    s = (620, 310)
    font = ImageFont.truetype(font_path(), 74)
    out = Image.new("RGBA", s, (0, 0, 0, 0))
    halo = gfx.blur(gfx.mask(s, lambda p: p.ellipse((120, 90, 500, 220))), 26)
    out = Image.alpha_composite(out, gfx.fill(halo, (255, 240, 200, 110)))
    step = 80
    x0 = 310 - step * (len(NAME) - 1) / 2
    for k, ch in enumerate(NAME):
        t = tile(ch, rgb(TILE_COLOURS[k]), font).rotate(TILTS[k], resample=Image.BICUBIC, expand=True)
        cx, cy = x0 + k * step, 150 + LIFTS[k]
        out.alpha_composite(t, (int(cx - t.width / 2), int(cy - t.height / 2)))
    # a few sparkles around the tiles
    spark = gfx.mask(s, lambda p: [p.poly([(x, y - r), (x + r * 0.3, y - r * 0.3), (x + r, y),
                                            (x + r * 0.3, y + r * 0.3), (x, y + r), (x - r * 0.3, y + r * 0.3),
                                            (x - r, y), (x - r * 0.3, y - r * 0.3)])
                                    for x, y, r in ((86, 76, 13), (540, 236, 11), (530, 74, 8), (96, 238, 8))])
    return gfx.stack(s, out, gfx.fill(spark, (255, 255, 255, 235))).resize((512, 256), Image.LANCZOS)
