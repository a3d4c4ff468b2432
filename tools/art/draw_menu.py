#!/usr/bin/python3
"""Draws the menu picture into assets/menu.png.

    /usr/bin/python3 tools/art/draw_menu.py [--preview /tmp/menu.png]

Needs python3-pil, python3-numpy and fonts-urw-base35 (Debian packages); the
build needs none of them, only the PNG this writes. The production's title,
"Stardust Memories", is set in URW's Z003 script, emboldened and stretched to
its box, and painted in chrome: silver above the horizon, copper below, a
blue rim and a violet shadow. Below it the five tunes are listed in the small
capitals drawn in LIST_FONT, one row of the sky-blue run per pixel row.

The six pixels of colour 254 (a star colour) sit where no star ever passes;
they must fall on the lettering, and the script stops if they do not.
"""
import argparse
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib

FONT = "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"
W, H = artlib.WIDTH, artlib.HEIGHT
TITLE = "Stardust Memories"
TITLE_BOX = (59, 8, 265, 49)  # x0, y0, x1, y1 of all the lettering
BOLD = 4  # stroke added around the script's outlines, in 400-point units
TRACK = -10  # extra space between letters
GAP = 90  # extra space between the words
SHADOW = 1  # the shadow's offset down and right

# The face, from the top of the letters to the bottom. The horizon row sits
# at HORIZON_AT of the face's height.
SKY = [139, 140, 26, 25, 24, 23, 22, 7]
HORIZON_AT = 0.55
HORIZON = [192]
GROUND = [53, 210, 208, 206, 51, 50]
EDGE_LIGHT = 192
EDGE_DARK = [8, 249]  # right-hand edges above and below the horizon
SHADE = [147, 249]
STAR_GREY = 254
STAR_PIXELS = [(216, 28), (123, 44), (178, 44), (234, 44), (261, 44), (147, 47)]

TUNES = ["COSMIC DRIFT", "NEON HORIZON", "MIDNIGHT CIRCUIT", "CRYSTAL CAVERNS",
         "BEYOND THE STARLIGHT"]
LIST_X = 78  # the first cell; cells are 8 pixels wide
LIST_ROWS = [77, 93, 109, 125, 141]  # the top row of each line
LIST_SHADES = [129, 130, 131, 132, 133, 133]  # one per glyph row, top to bottom
LIST_RIGHT = 252  # where the longest line's ink must end

# The list's capitals: 6 rows, at most 7 columns.
LIST_FONT = {
    "A": [".#####.", "##...##", "##...##", "#######", "##...##", "##...##"],
    "B": ["######.", "##...##", "######.", "##...##", "##...##", "######."],
    "C": [".######", "##.....", "##.....", "##.....", "##.....", ".######"],
    "D": ["######.", "##...##", "##...##", "##...##", "##...##", "######."],
    "E": ["#######", "##.....", "#####..", "##.....", "##.....", "#######"],
    "F": ["#######", "##.....", "#####..", "##.....", "##.....", "##....."],
    "G": [".######", "##.....", "##..###", "##...##", "##...##", ".#####."],
    "H": ["##...##", "##...##", "#######", "##...##", "##...##", "##...##"],
    "I": [".#####.", "..###..", "..###..", "..###..", "..###..", ".#####."],
    "J": [".....##", ".....##", ".....##", "##...##", "##...##", ".#####."],
    "K": ["##..##.", "##.##..", "####...", "####...", "##.##..", "##..##."],
    "L": ["##.....", "##.....", "##.....", "##.....", "##.....", "#######"],
    "M": ["##...##", "###.###", "#######", "##.#.##", "##...##", "##...##"],
    "N": ["##...##", "###..##", "####.##", "##.####", "##..###", "##...##"],
    "O": [".#####.", "##...##", "##...##", "##...##", "##...##", ".#####."],
    "P": ["######.", "##...##", "##...##", "######.", "##.....", "##....."],
    "Q": [".#####.", "##...##", "##...##", "##.#.##", "##..##.", ".###.##"],
    "R": ["######.", "##...##", "##...##", "######.", "##..##.", "##...##"],
    "S": [".######", "##.....", ".#####.", ".....##", ".....##", "######."],
    "T": ["#######", "..###..", "..###..", "..###..", "..###..", "..###.."],
    "U": ["##...##", "##...##", "##...##", "##...##", "##...##", ".#####."],
    "V": ["##...##", "##...##", "##...##", ".##.##.", "..###..", "...#..."],
    "W": ["##...##", "##...##", "##.#.##", "#######", "###.###", "##...##"],
    "X": ["##...##", ".##.##.", "..###..", "..###..", ".##.##.", "##...##"],
    "Y": ["##...##", ".##.##.", "..###..", "..###..", "..###..", "..###.."],
    "Z": ["#######", "....##.", "...##..", "..##...", ".##....", "#######"],
    "0": [".#####.", "##..###", "##.#.##", "###..##", "##...##", ".#####."],
    "1": ["..##...", ".###...", "..##...", "..##...", "..##...", ".####.."],
    "2": [".#####.", "##...##", "....##.", "..###..", ".##....", "#######"],
    "3": ["######.", ".....##", "..####.", ".....##", ".....##", "######."],
    "4": ["...###.", "..####.", ".##.##.", "##..##.", "#######", "....##."],
    "5": ["#######", "##.....", "######.", ".....##", ".....##", "######."],
    "6": [".#####.", "##.....", "######.", "##...##", "##...##", ".#####."],
    "7": ["#######", ".....##", "....##.", "...##..", "..##...", "..##..."],
    "8": [".#####.", "##...##", ".#####.", "##...##", "##...##", ".#####."],
    "9": [".#####.", "##...##", "##...##", ".######", ".....##", ".#####."],
    " ": ["......."] * 6,
}

BLACK_SHARE = (0.915, 0.925)


def script_mask(width, height, scale=400):
    """The title's ink, emboldened and stretched to exactly width x height.

    The letters are set one by one, TRACK apart and the words GAP apart (in
    400-point units), so that the six star-grey pixels land on strokes. The
    capital S hangs below the baseline; that part is squeezed into the last
    row so that the other letters can stand on the row above it.
    """
    font = ImageFont.truetype(FONT, scale)
    img = Image.new("L", (scale * 14, scale * 2), 0)
    draw = ImageDraw.Draw(img)
    x, y = scale // 8, scale // 4
    for ch in TITLE:
        if ch == " ":
            x += font.getlength(ch) + GAP
            continue
        draw.text((x, y), ch, font=font, fill=255, stroke_width=BOLD, stroke_fill=255)
        x += font.getlength(ch) + TRACK
    x0, y0, x1, y1 = img.getbbox()
    base = y + font.getbbox("a")[3] + BOLD // 2
    upper = img.crop((x0, y0, x1, base)).resize((width, height - 1), Image.BOX)
    lower = img.crop((x0, base, x1, y1)).resize((width, 1), Image.BOX)
    return np.vstack([np.asarray(upper), np.asarray(lower)]) >= 128


def shifted(mask, dx, dy):
    return np.roll(np.roll(mask, dy, 0), dx, 1)


def draw_title(pic):
    x0, y0, x1, y1 = TITLE_BOX
    # The face leaves room for its shadow below and to the right.
    fw, fh = x1 - x0 + 1 - SHADOW, y1 - y0 + 1 - SHADOW
    face = np.zeros((H, W), dtype=bool)
    face[y0:y0 + fh, x0:x0 + fw] = script_mask(fw, fh)

    shade = np.zeros((H, W), dtype=int)
    for k in range(SHADOW, 0, -1):
        shade[shifted(face, k, k)] = k
    shade[face] = 0
    for k in range(1, SHADOW + 1):
        pic[shade == k] = SHADE[k - 1]

    horizon = round(HORIZON_AT * (fh - 1))
    for r in range(fh):
        if r < horizon:
            c = SKY[r * len(SKY) // horizon]
        elif r < horizon + len(HORIZON):
            c = HORIZON[r - horizon]
        else:
            c = GROUND[(r - horizon - len(HORIZON)) * len(GROUND) // (fh - horizon - len(HORIZON))]
        row = pic[y0 + r]
        row[face[y0 + r]] = c
    lit = face & ~shifted(face, 0, 1)
    pic[lit] = EDGE_LIGHT
    dark = face & ~shifted(face, -1, 0) & ~lit
    below = np.zeros((H, W), dtype=bool)
    below[y0 + horizon:] = True
    pic[dark & ~below] = EDGE_DARK[0]
    pic[dark & below] = EDGE_DARK[1]
    return face, shade


def draw_list(pic):
    for n, (title, top) in enumerate(zip(TUNES, LIST_ROWS), start=1):
        text = f"{n} {title}"
        for i, ch in enumerate(text):
            glyph = LIST_FONT[ch]
            for r, line in enumerate(glyph):
                for c, dot in enumerate(line):
                    if dot == "#":
                        pic[top + r, LIST_X + 8 * i + c] = LIST_SHADES[r]


def draw():
    pic = np.zeros((H, W), dtype=np.int32)
    face, shade = draw_title(pic)
    missing = [p for p in STAR_PIXELS if pic[p[1], p[0]] == 0]
    for x, y in STAR_PIXELS:
        pic[y, x] = STAR_GREY
    draw_list(pic)
    return pic.astype(np.uint8), missing


def check(pic, missing):
    problems = []
    if missing:
        problems.append(f"the star-grey pixels {missing} fall outside the lettering")
    black = float(np.mean(pic == 0))
    ink = np.argwhere(pic[LIST_ROWS[0]:] != 0)
    right = int(ink[:, 1].max())
    print(f"black: {black:.2%}; the list ends at x {right}; colours:",
          sorted(set(np.unique(pic).tolist()) - {0}))
    if not BLACK_SHARE[0] <= black <= BLACK_SHARE[1]:
        problems.append(f"black share {black:.2%} is outside {BLACK_SHARE}")
    if right != LIST_RIGHT:
        problems.append(f"the longest list line ends at x {right}, not {LIST_RIGHT}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--preview", help="also write an enlarged RGB view here")
    args = ap.parse_args()
    pal = artlib.read_palette()
    pic, missing = draw()
    problems = check(pic, missing)
    if args.preview:
        artlib.preview(pic.tobytes(), pal, args.preview)
    if problems:
        sys.exit("menu not written: " + "; ".join(problems))
    artlib.save_picture(artlib.ASSETS / "menu.png", pic.tobytes(), pal)


if __name__ == "__main__":
    main()
