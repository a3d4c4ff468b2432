#!/usr/bin/python3
"""Draws the title picture, the maker's logo, into assets/title.png.

    /usr/bin/python3 tools/art/draw_title.py [--preview /tmp/title.png]

Needs python3-pil, python3-numpy and fonts-urw-base35 (Debian packages); the
build needs none of them, only the PNG this writes. "QUORVAN" over "DELITH" is
set in Nimbus Sans Bold Italic, stretched to fill each line's box, and painted
with hand-picked runs of the palette: a chrome face (a blue sky darkest at the
top, a white horizon with a warm glint, a magenta ground brightening to the
bottom), a bevel lit from the top left, a dark blue block behind the face, a
dark rim, a dithered violet glow, speed lines in the hue ring and a few
glints. The script checks the colour budget and the black share before it
writes the picture.
"""
import argparse
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib

FONT = "/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf"
W, H = artlib.WIDTH, artlib.HEIGHT
BOX = (20, 5, 279, 186)  # x0, y0, x1, y1: every pixel outside is black

# Each line: text, left, top, width, height of the letters.
LINES = [("QUORVAN", 28, 30, 236, 52), ("DELITH", 88, 108, 178, 52)]

# The chrome face, from the top of a letter to the horizon (at HORIZON_AT of
# its height): dark blue sky brightening to pale blue and grey.
SKY = [157, 156, 155, 154, 153, 152, 151, 150, 149, 148, 147, 146, 145, 144, 143, 142, 141, 140,
       139, 138, 137, 136, 17, 16]
HORIZON_AT = 0.56
HORIZON = [15, 192, 194]  # one row each: white, then a warm glint
# Below the horizon: magenta ground, dark at the horizon, light at the bottom.
GROUND = [191, 190, 189, 188, 187, 186, 185, 184, 183, 182, 181, 180, 179, 178, 177, 176]
BEVEL_LIGHT = 15  # face edges open to the top left
BEVEL_DARK = 158  # face edges open to the bottom right
DEPTH = 3  # the block behind the face, pixels down and right
SIDE = [152, 155, 158]
RIM = 31
GLOW_RADIUS = 4
GLOW = [164, 166, 168, 170, 172, 174]

# Speed lines left of the second line: row (two rows tall), first and last x.
STREAKS = [(118, 40, 92), (126, 26, 90), (134, 34, 88), (142, 22, 86), (150, 44, 84)]
STREAK = [245, 246, 247, 248, 249, 250, 251, 252, 13, 53, 50, 48, 15]

# Glints: centre x, y and the length of the long arms.
SPARKLES = [(44, 31, 9), (262, 30, 7), (104, 109, 8), (259, 165, 10), (36, 164, 5), (214, 180, 4),
            (150, 14, 3), (30, 100, 3), (192, 96, 3)]
SPARK = [15, 15, 16, 112, 11, 9, 18, 21, 24]
SPARK_HALO = 112

# What the picture may hold: 68 colours besides black, 50 of them from the
# grey, blue, violet and magenta runs, and about 62% black.
BUDGET = 68
COOL = set(range(16, 32)) | set(range(136, 192))
BLACK_SHARE = (0.615, 0.625)

BAYER = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) / 16.0


def text_coverage(text, width, height, scale=8):
    """The text's ink coverage (0..1), stretched to exactly width x height."""
    font = ImageFont.truetype(FONT, 60 * scale)
    x0, y0, x1, y1 = font.getbbox(text)
    img = Image.new("L", (x1 - x0 + 8, y1 - y0 + 8), 0)
    ImageDraw.Draw(img).text((4 - x0, 4 - y0), text, font=font, fill=255)
    img = img.crop(img.getbbox())
    img = img.resize((width, height), Image.BOX)
    return np.asarray(img, dtype=np.float64) / 255.0


def shifted(mask, dx, dy):
    return np.roll(np.roll(mask, dy, 0), dx, 1)


def dilate(mask, radius):
    """mask grown by a disc of the given radius."""
    out = mask.copy()
    r = int(radius)
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if dx * dx + dy * dy <= radius * radius:
                out |= shifted(mask, dx, dy)
    return out


def distance_outside(mask, limit):
    """Distance of each pixel to the mask in steps of half a pixel, up to limit."""
    dist = np.full(mask.shape, float(limit))
    dist[mask] = 0
    grown = mask
    for r10 in range(5, limit * 10 + 1, 5):
        g = dilate(mask, r10 / 10)
        dist[g & ~grown] = r10 / 10
        grown = g
    return dist


def ramp_pick(ramp, t):
    """t in 0..1 (array) to entries of ramp."""
    i = np.clip((t * len(ramp)).astype(int), 0, len(ramp) - 1)
    return np.asarray(ramp)[i]


def sparkle(pic, cx, cy, arm):
    """A four-pointed glint: a bright core, long thin arms along the axes and
    short ones along the diagonals, fading outwards."""
    core = pic[cy - 1:cy + 2, cx - 1:cx + 2]
    core[core == 0] = SPARK_HALO
    for d in range(0, arm + 1):
        c = SPARK[min(len(SPARK) - 1, (d * len(SPARK)) // (arm + 1))]
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            pic[cy + dy * d, cx + dx * d] = c
    for d in range(1, arm // 3 + 1):
        c = SPARK[min(len(SPARK) - 1, (3 * d * len(SPARK)) // (arm + 1))]
        for dx, dy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
            pic[cy + dy * d, cx + dx * d] = c


def draw():
    pic = np.zeros((H, W), dtype=np.int32)
    letters = np.zeros((H, W), dtype=bool)
    for text, left, top, width, height in LINES:
        m = text_coverage(text, width, height) >= 0.5
        letters[top:top + height, left:left + width] |= m
        # The chrome face, row by row.
        horizon = round(HORIZON_AT * (height - 1))
        ground = height - horizon - len(HORIZON)
        for r in range(height):
            if r < horizon:
                c = SKY[r * len(SKY) // horizon]
            elif r < horizon + len(HORIZON):
                c = HORIZON[r - horizon]
            else:
                c = GROUND[(r - horizon - len(HORIZON)) * len(GROUND) // ground]
            row = pic[top + r, left:left + width]
            row[m[r]] = c

    # The block the face stands out of: the face pushed back down and right.
    depth = np.zeros((H, W), dtype=int)
    for k in range(DEPTH, 0, -1):
        depth[shifted(letters, k, k)] = k
    block = (depth > 0) & ~letters
    pic[block] = np.asarray(SIDE)[depth[block] - 1]

    # Bevel: the face's edges catch the light from the top left.
    lit = letters & ~shifted(letters, 1, 1)
    dark = letters & ~shifted(letters, -1, -1) & ~lit
    pic[lit] = BEVEL_LIGHT
    pic[dark] = BEVEL_DARK

    solid = letters | block
    rim = dilate(solid, 1) & ~solid
    pic[rim] = RIM

    # Glow: brightness falls off with the distance; the ordered dither spreads
    # each step of the ramp into the next and, at the far end, into black.
    body = solid | rim
    outside = distance_outside(body, GLOW_RADIUS + 1)
    glow = ~body & (outside <= GLOW_RADIUS)
    yy, xx = np.mgrid[0:H, 0:W]
    t = (outside - 1) / (GLOW_RADIUS - 1) * len(GLOW) + BAYER[yy % 4, xx % 4] - 0.5
    step = np.clip(np.floor(t), 0, len(GLOW)).astype(int)
    pic[glow] = np.asarray(GLOW + [0])[step[glow]]

    # Speed lines: brightest where they meet the letters, dithered away into
    # black at their far ends; they pass behind the glow's brighter half.
    for y, x0, x1 in STREAKS:
        for row in (y, y + 1):
            for x in range(x0, x1 + 1):
                if pic[row, x] not in (0,) + tuple(GLOW[len(GLOW) // 2:]):
                    continue
                i = int(np.floor((x - x0) / (x1 - x0) * len(STREAK) - BAYER[row % 4, x % 4]))
                if i >= 0:
                    pic[row, x] = STREAK[min(i, len(STREAK) - 1)]

    for x, y, arm in SPARKLES:
        sparkle(pic, x, y, arm)

    keep = np.zeros((H, W), dtype=bool)
    x0, y0, x1, y1 = BOX
    keep[y0:y1 + 1, x0:x1 + 1] = True
    pic[~keep] = 0
    return pic.astype(np.uint8)


def check(pic):
    """The picture's colour budget and black share, or a reason to stop."""
    used = sorted(set(np.unique(pic).tolist()) - {0})
    cool = [c for c in used if c in COOL]
    black = float(np.mean(pic == 0))
    print(f"colours besides 0: {len(used)} ({len(cool)} grey/blue/violet/magenta); "
          f"black: {black:.2%}")
    print("others:", [c for c in used if c not in COOL])
    problems = []
    if len(used) != BUDGET:
        problems.append(f"uses {len(used)} colours, not {BUDGET}")
    if len(cool) != 50:
        problems.append(f"uses {len(cool)} grey/blue/violet/magenta colours, not 50")
    if not BLACK_SHARE[0] <= black <= BLACK_SHARE[1]:
        problems.append(f"black share {black:.2%} is outside {BLACK_SHARE}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--preview", help="also write an enlarged RGB view here")
    args = ap.parse_args()
    pal = artlib.read_palette()
    pic = draw()
    problems = check(pic)
    if args.preview:
        artlib.preview(pic.tobytes(), pal, args.preview)
    if problems:
        sys.exit("title not written: " + "; ".join(problems))
    artlib.save_picture(artlib.ASSETS / "title.png", pic.tobytes(), pal)


if __name__ == "__main__":
    main()
