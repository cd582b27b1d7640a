"""Twenty round portrait badges, 256x256: flat animals and people."""

import math

from PIL import Image

import gfx
from gfx import rgb, lighten, darken, with_alpha

S = 256
SIZE = (S, S)
CX, CY = 128, 128
INNER = 110          # radius of the picture inside the white ring
EYE = rgb("3B2A2E")
CHEEK = rgb("FF7D8F", 110)
WHITE = rgb("FFFFFF")

BACKGROUNDS = [
    "8ED3F5", "FFD27A", "B9E58C", "F7A8C4", "C4B2F7", "FFB08A", "8FE0CF", "F9E07A",
    "A7C7FF", "F5B6A0", "9FE3B0", "FFC2D9", "B5D8F0", "F6CF94", "D0BDF5", "9ADBE8",
    "FFD9A0", "B8E6C9", "F8B4B4", "C9D6F2",
]


# ---------------------------------------------------------------- shared parts

def eyes(p, y=146, dx=25, r=9.5, fill=255):
    p.circle(CX - dx, y, r, fill)
    p.circle(CX + dx, y, r, fill)


def eye_shine(p, y=146, dx=25, r=9.5):
    p.circle(CX - dx - r * 0.3, y - r * 0.35, r * 0.36)
    p.circle(CX + dx - r * 0.3, y - r * 0.35, r * 0.36)


def cheeks(p, y=172, dx=44, r=11):
    p.circle(CX - dx, y, r)
    p.circle(CX + dx, y, r)


def smile(p, y=176, r=12, w=4.5):
    p.arc(CX - r, y, r, 20, 160, w)
    p.arc(CX + r, y, r, 20, 160, w)


def grin(p, y=170, r=20, w=5):
    p.arc(CX, y, r, 25, 155, w)


def shoulders(p, top=214, half=86):
    p.ellipse((CX - half, top, CX + half, top + 2 * half))


def whiskers(p, y=176):
    for s in (-1, 1):
        for k, dy in enumerate((-6, 4)):
            p.line([(CX + s * 30, y + dy), (CX + s * 62, y + dy * 2.2 - 4)], 3)


FACE = [("eyes", EYE), ("shine", WHITE)]


def features(face_y=146, dx=25, r=9.5, mouth="smile", mouth_y=180, cheek=True):
    parts = [(lambda p: eyes(p, face_y, dx, r), EYE), (lambda p: eye_shine(p, face_y, dx, r), WHITE)]
    if cheek:
        parts.append((lambda p: cheeks(p, face_y + 28, dx + 20), CHEEK))
    if mouth == "smile":
        parts.append((lambda p: smile(p, mouth_y), EYE))
    elif mouth == "grin":
        parts.append((lambda p: grin(p, mouth_y - 8), EYE))
    return parts


# ---------------------------------------------------------------- animals

def cat():
    fur, dark, pink = rgb("FFA54F"), rgb("E8843A"), rgb("FFC2C7")
    return [
        (lambda p: shoulders(p), dark),
        (lambda p: (p.poly([(58, 128), (66, 52), (112, 92)]), p.poly([(198, 128), (190, 52), (144, 92)])), fur),
        (lambda p: (p.poly([(70, 112), (74, 72), (102, 96)]), p.poly([(186, 112), (182, 72), (154, 96)])), pink),
        (lambda p: p.ellipse((52, 78, 204, 222)), fur),
        (lambda p: (p.rect((122, 84, 134, 110), 5), p.rect((102, 90, 112, 108), 4), p.rect((144, 90, 154, 108), 4)), dark),
        (lambda p: p.ellipse((96, 160, 160, 206)), rgb("FFE1C2")),
        (lambda p: p.poly([(118, 166), (138, 166), (128, 178)]), rgb("E86A7A")),
        (lambda p: whiskers(p, 182), rgb("8A5A3A", 160)),
    ] + features(mouth_y=184)


def dog():
    fur, ear, muzzle = rgb("D9A066"), rgb("8C5A36"), rgb("F6DDBE")
    return [
        (lambda p: shoulders(p), darken(fur, 0.1)),
        (lambda p: p.ellipse((58, 70, 198, 214)), fur),
        (lambda p: (p.ellipse((34, 80, 78, 176)), p.ellipse((178, 80, 222, 176))), ear),
        (lambda p: p.ellipse((134, 124, 174, 166)), darken(fur, 0.18)),
        (lambda p: p.ellipse((90, 156, 166, 212)), muzzle),
        (lambda p: p.ellipse((114, 158, 142, 178)), EYE),
        (lambda p: p.ellipse((122, 192, 134, 210)), rgb("F26D7D")),
    ] + features(mouth_y=182)


def bear():
    fur, inner, muzzle = rgb("A8734A"), rgb("E8B98C"), rgb("E9C9A4")
    return [
        (lambda p: shoulders(p), darken(fur, 0.1)),
        (lambda p: (p.circle(72, 82, 28), p.circle(184, 82, 28)), fur),
        (lambda p: (p.circle(72, 82, 15), p.circle(184, 82, 15)), inner),
        (lambda p: p.ellipse((56, 74, 200, 218)), fur),
        (lambda p: p.ellipse((94, 156, 162, 208)), muzzle),
        (lambda p: p.ellipse((116, 160, 140, 176)), EYE),
    ] + features(mouth_y=182)


def panda():
    black, white = rgb("3A3540"), rgb("FFFFFF")
    return [
        (lambda p: shoulders(p), black),
        (lambda p: (p.circle(70, 84, 26), p.circle(186, 84, 26)), black),
        (lambda p: p.ellipse((56, 74, 200, 218)), white),
        (lambda p: (p.ellipse((84, 126, 122, 168)), p.ellipse((134, 126, 172, 168))), black),
        (lambda p: (p.circle(106, 146, 7), p.circle(150, 146, 7)), white),
        (lambda p: p.ellipse((118, 168, 138, 180)), black),
        (lambda p: smile(p, 182), black),
        (lambda p: cheeks(p, 178, 50), CHEEK),
    ]


def fox():
    fur, white, dark = rgb("FF8A3D"), rgb("FFF4E6"), rgb("5A3A32")
    return [
        (lambda p: shoulders(p), white),
        (lambda p: (p.poly([(54, 128), (60, 46), (114, 96)]), p.poly([(202, 128), (196, 46), (142, 96)])), fur),
        (lambda p: (p.poly([(58, 76), (60, 46), (82, 66)]), p.poly([(198, 76), (196, 46), (174, 66)])), dark),
        (lambda p: p.ellipse((52, 82, 204, 214)), fur),
        (lambda p: p.poly([(56, 150), (128, 150), (128, 216), (96, 210)]), white),
        (lambda p: p.poly([(200, 150), (128, 150), (128, 216), (160, 210)]), white),
        (lambda p: p.ellipse((52, 82, 204, 214)), None),
        (lambda p: p.ellipse((116, 170, 140, 186)), dark),
    ] + features(mouth_y=190, cheek=False)


def rabbit():
    fur, pink = rgb("F2EEF4"), rgb("FFB7C9")
    return [
        (lambda p: shoulders(p), rgb("DCD6E2")),
        (lambda p: (p.ellipse((76, 10, 116, 120)), p.ellipse((140, 10, 180, 120))), fur),
        (lambda p: (p.ellipse((86, 26, 106, 108)), p.ellipse((150, 26, 170, 108))), pink),
        (lambda p: p.ellipse((58, 84, 198, 218)), fur),
        (lambda p: p.ellipse((118, 166, 138, 180)), rgb("F07C92")),
        (lambda p: (p.rect((120, 186, 127, 200), 2), p.rect((129, 186, 136, 200), 2)), WHITE),
    ] + features(face_y=150, mouth_y=178)


def owl():
    body, belly, orange = rgb("9A6B4F"), rgb("E8CFAE"), rgb("FFA53B")
    return [
        (lambda p: (p.poly([(60, 100), (64, 46), (104, 86)]), p.poly([(196, 100), (192, 46), (152, 86)])), body),
        (lambda p: p.ellipse((50, 66, 206, 290)), body),
        (lambda p: p.ellipse((86, 180, 170, 290)), belly),
        (lambda p: (p.circle(98, 136, 30), p.circle(158, 136, 30)), WHITE),
        (lambda p: (p.circle(102, 138, 13), p.circle(154, 138, 13)), EYE),
        (lambda p: (p.circle(98, 133, 4.5), p.circle(150, 133, 4.5)), WHITE),
        (lambda p: p.poly([(116, 164), (140, 164), (128, 188)]), orange),
        (lambda p: [p.arc(128 + dx, 214 + dy, 8, 20, 160, 3.5) for dx, dy in
                    ((-16, 0), (16, 0), (0, 16), (-22, 30), (22, 30))], darken(belly, 0.2)),
    ]


def penguin():
    black, white, orange = rgb("2F3A4F"), rgb("FFFFFF"), rgb("FFA53B")
    return [
        (lambda p: shoulders(p, 200, 92), black),
        (lambda p: p.ellipse((56, 66, 200, 220)), black),
        (lambda p: (p.circle(104, 142, 32), p.circle(152, 142, 32), p.ellipse((76, 140, 180, 216))), white),
        (lambda p: p.ellipse((96, 220, 160, 300)), white),
        (lambda p: p.poly([(112, 166), (144, 166), (128, 186)]), orange),
    ] + features(face_y=140, dx=24, mouth=None)


def frog():
    green, light = rgb("7ACB5A"), rgb("B9E89A")
    return [
        (lambda p: shoulders(p), darken(green, 0.1)),
        (lambda p: (p.circle(90, 100, 30), p.circle(166, 100, 30)), green),
        (lambda p: p.ellipse((42, 100, 214, 222)), green),
        (lambda p: p.ellipse((76, 170, 180, 222)), light),
        (lambda p: (p.circle(90, 100, 19), p.circle(166, 100, 19)), WHITE),
        (lambda p: (p.circle(92, 103, 10), p.circle(164, 103, 10)), EYE),
        (lambda p: (p.circle(89, 99, 3.5), p.circle(161, 99, 3.5)), WHITE),
        (lambda p: p.arc(CX, 150, 44, 30, 150, 6), rgb("3F7A30")),
        (lambda p: cheeks(p, 164, 64, 12), CHEEK),
    ]


def lion():
    mane, fur, muzzle = rgb("D9782E"), rgb("FFC25A"), rgb("FFE7B8")

    def mane_shape(p):
        for k in range(14):
            a = math.radians(k * 360 / 14)
            p.circle(CX + 78 * math.cos(a), 148 + 78 * math.sin(a), 28)
        p.circle(CX, 148, 84)
    return [
        (lambda p: shoulders(p, 220), darken(fur, 0.1)),
        (mane_shape, mane),
        (lambda p: (p.circle(78, 96, 16), p.circle(178, 96, 16)), fur),
        (lambda p: p.circle(CX, 150, 66), fur),
        (lambda p: p.ellipse((96, 160, 160, 206)), muzzle),
        (lambda p: p.poly([(116, 164), (140, 164), (128, 178)]), rgb("8A4A2A")),
    ] + features(face_y=140, dx=24, mouth_y=184)


def koala():
    grey, light = rgb("9EA7B5"), rgb("E4E8EE")
    return [
        (lambda p: shoulders(p), darken(grey, 0.1)),
        (lambda p: (p.circle(62, 100, 40), p.circle(194, 100, 40)), grey),
        (lambda p: (p.circle(62, 100, 24), p.circle(194, 100, 24)), light),
        (lambda p: p.ellipse((58, 80, 198, 216)), grey),
        (lambda p: p.ellipse((110, 142, 146, 190)), rgb("4A4550")),
        (lambda p: p.ellipse((118, 148, 128, 160)), rgb("8A8590")),
    ] + features(face_y=140, dx=34, r=8.5, mouth=None)


def pig():
    pink, dark = rgb("FFB3C4"), rgb("F0849E")
    return [
        (lambda p: shoulders(p), dark),
        (lambda p: (p.poly([(66, 116), (68, 64), (110, 90)]), p.poly([(190, 116), (188, 64), (146, 90)])), dark),
        (lambda p: p.ellipse((54, 78, 202, 218)), pink),
        (lambda p: p.ellipse((100, 156, 156, 194)), rgb("FF94AC")),
        (lambda p: (p.ellipse((112, 168, 122, 182)), p.ellipse((134, 168, 144, 182))), rgb("C9607A")),
    ] + features(face_y=136, mouth=None, cheek=True)


def mouse():
    grey, pink = rgb("B9B4C6"), rgb("FFB7C9")
    return [
        (lambda p: shoulders(p), darken(grey, 0.1)),
        (lambda p: (p.circle(66, 86, 40), p.circle(190, 86, 40)), grey),
        (lambda p: (p.circle(66, 86, 26), p.circle(190, 86, 26)), pink),
        (lambda p: p.ellipse((62, 96, 194, 218)), grey),
        (lambda p: p.circle(128, 176, 8), rgb("F07C92")),
        (lambda p: whiskers(p, 180), rgb("6A6478", 170)),
    ] + features(face_y=150, dx=24, mouth_y=186, cheek=False)


def tiger():
    fur, white, black = rgb("FF9B3D"), rgb("FFF4E6"), rgb("3A2A2E")
    return [
        (lambda p: shoulders(p), fur),
        (lambda p: (p.circle(74, 86, 22), p.circle(182, 86, 22)), fur),
        (lambda p: (p.circle(74, 86, 11), p.circle(182, 86, 11)), white),
        (lambda p: p.ellipse((54, 76, 202, 218)), fur),
        (lambda p: (p.poly([(118, 80), (138, 80), (128, 112)]), p.poly([(100, 84), (112, 84), (106, 104)]),
                    p.poly([(144, 84), (156, 84), (150, 104)]),
                    p.poly([(54, 140), (84, 146), (56, 154)]), p.poly([(202, 140), (172, 146), (200, 154)]),
                    p.poly([(58, 170), (86, 168), (62, 182)]), p.poly([(198, 170), (170, 168), (194, 182)])), black),
        (lambda p: (p.circle(110, 182, 22), p.circle(146, 182, 22)), white),
        (lambda p: p.poly([(116, 162), (140, 162), (128, 176)]), rgb("E86A7A")),
        (lambda p: smile(p, 180, 11, 4), black),
    ] + features(face_y=140, dx=26, mouth=None, cheek=False)


def monkey():
    fur, face = rgb("A0683F"), rgb("F3CFA4")
    return [
        (lambda p: shoulders(p), darken(fur, 0.1)),
        (lambda p: (p.circle(50, 146, 26), p.circle(206, 146, 26)), fur),
        (lambda p: (p.circle(50, 146, 15), p.circle(206, 146, 15)), face),
        (lambda p: p.ellipse((56, 72, 200, 216)), fur),
        (lambda p: (p.circle(104, 136, 26), p.circle(152, 136, 26), p.ellipse((78, 142, 178, 208))), face),
        (lambda p: (p.circle(122, 170, 3.5), p.circle(134, 170, 3.5)), darken(face, 0.45)),
    ] + features(face_y=138, dx=22, r=9, mouth="grin", mouth_y=192, cheek=False)


# ---------------------------------------------------------------- people

SKIN = [rgb("FFD7B5"), rgb("F1B98C"), rgb("C98B5E"), rgb("8D5A3B"), rgb("FFE0C4")]


def head(p):
    p.ellipse((72, 78, 184, 206))


def ears(p):
    p.circle(72, 146, 13)
    p.circle(184, 146, 13)


def hijab_girl():
    skin, scarf = SKIN[0], rgb("3FB6A8")
    return [
        (lambda p: p.ellipse((34, 190, 222, 400)), scarf),
        (lambda p: p.ellipse((56, 52, 200, 230)), scarf),
        (lambda p: p.ellipse((80, 88, 176, 204)), skin),
        (lambda p: p.arc(CX, 150, 58, 200, 340, 8, caps=False), lighten(scarf, 0.2)),
    ] + features(face_y=148, dx=21, r=8.5, mouth_y=178)


def short_hair_boy():
    skin, hair, shirt = SKIN[1], rgb("4A3228"), rgb("3D9BF2")
    return [
        (lambda p: shoulders(p, 212, 80), shirt),
        (lambda p: p.rect((112, 196, 144, 222), 8), skin),
        (ears, skin),
        (head, skin),
        (lambda p: (p.pie(CX, 126, 58, 180, 360), p.ellipse((96, 72, 176, 104))), hair),
        (lambda p: p.ellipse((82, 106, 174, 196)), skin),
        (lambda p: p.poly([(96, 104), (150, 100), (112, 116)]), hair),
    ] + features(face_y=150, dx=22, r=8.5, mouth_y=180)


def long_hair_woman():
    skin, hair, top = SKIN[2], rgb("2E2230"), rgb("F25C7A")
    return [
        (lambda p: p.rect((60, 100, 196, 260), 50), hair),
        (lambda p: shoulders(p, 214, 78), top),
        (lambda p: p.rect((112, 196, 144, 222), 8), skin),
        (head, skin),
        (lambda p: p.pie(CX, 132, 58, 180, 360), hair),
        (lambda p: p.ellipse((84, 106, 172, 200)), skin),
        (lambda p: p.poly([(84, 130), (110, 98), (150, 96), (100, 112)]), hair),
    ] + features(face_y=152, dx=22, r=8.5, mouth_y=182)


def bearded_man():
    skin, hair, shirt = SKIN[3], rgb("2A1E1A"), rgb("38BC7A")
    return [
        (lambda p: shoulders(p, 212, 82), shirt),
        (lambda p: p.rect((112, 196, 144, 222), 8), skin),
        (ears, skin),
        (head, skin),
        (lambda p: p.pie(CX, 124, 57, 180, 360), hair),
        (lambda p: p.ellipse((84, 104, 172, 196)), skin),
        (lambda p: (p.pie(CX, 160, 56, 0, 180), p.rect((72, 150, 184, 162))), hair),
        (lambda p: p.ellipse((108, 172, 148, 192)), skin),
        (lambda p: (p.ring(104, 146, 16, 4.5), p.ring(152, 146, 16, 4.5), p.line([(120, 144), (136, 144)], 4)),
         rgb("FFD54A")),
        (lambda p: (p.circle(104, 146, 6), p.circle(152, 146, 6)), EYE),
        (lambda p: p.arc(CX, 176, 10, 20, 160, 4), rgb("F0A0A0")),
    ]


def curly_kid():
    skin, hair, shirt = SKIN[4], rgb("E07A2E"), rgb("FFC53D")

    def curls(p):
        for k in range(11):
            a = math.radians(180 + k * 18)
            p.circle(CX + 56 * math.cos(a), 128 + 52 * math.sin(a), 20)
    return [
        (lambda p: shoulders(p, 214, 78), shirt),
        (lambda p: p.rect((112, 196, 144, 222), 8), skin),
        (ears, skin),
        (head, skin),
        (curls, hair),
        (lambda p: [p.circle(CX + dx, 168 + dy, 2.6) for dx, dy in
                    ((-34, 0), (-28, 6), (-40, 6), (34, 0), (28, 6), (40, 6))], rgb("D08A5A")),
    ] + features(face_y=148, dx=22, r=9, mouth="grin", mouth_y=190, cheek=False)


MAKERS = [cat, dog, bear, panda, fox, rabbit, owl, penguin, frog, lion,
          hijab_girl, koala, pig, short_hair_boy, mouse, tiger, long_hair_woman, monkey,
          bearded_man, curly_kid]
COUNT = len(MAKERS)


def avatar(i):
    bg = rgb(BACKGROUNDS[i])
    badge = gfx.mask(SIZE, lambda p: p.circle(CX, CY - 2, 122))
    inner = gfx.mask(SIZE, lambda p: p.circle(CX, CY - 2, INNER))
    layers = [gfx.fill(badge, gfx.vgrad(SIZE, [(0.0, WHITE), (1.0, rgb("F3E6D6"))])),
              gfx.fill(inner, gfx.radial(SIZE, (CX, 90), 150, [(0.0, lighten(bg, 0.35)), (1.0, bg)]))]
    portrait = []
    for draw, colour in MAKERS[i]():
        if colour is None:
            continue
        portrait.append(gfx.fill(gfx.mask(SIZE, draw), colour))
    face = gfx.stack(SIZE, *portrait)
    layers.append(gfx.masked(face, inner))
    # the top shine of the glass over the badge
    shine = gfx.mask(SIZE, lambda p: p.arc(CX, CY - 2, INNER - 10, 205, 245, 7))
    layers.append(gfx.fill(shine, (255, 255, 255, 110)))
    # shrink the badge a little so its shadow fits inside the square
    badge_img = gfx.stack(SIZE, *layers).resize((236, 236), Image.LANCZOS)
    placed = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    placed.paste(badge_img, (10, 6))
    return gfx.stack(SIZE, gfx.shadow(placed.getchannel("A"), 0, 3, 3, (60, 30, 20, 255), 0.35), placed)
