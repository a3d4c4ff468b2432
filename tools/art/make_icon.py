#!/usr/bin/env python3
"""Cuts the desktop icon (dist/musicdisk.png, 128x128) and the web page's
large icon (platform/web/site/icon-512.png, for a phone's home screen) from
the title picture: the Q of the logo with the star above it. Mode 13h pixels are 1.2
times as tall as wide, so a square on the screen is 6 pixels wide for every
5 tall; it is enlarged with nearest-neighbour, as the window enlarges it.
Needs Pillow (Debian's python3-pil), as the other art tools do.

    python3 tools/art/make_icon.py [X Y]   (the square's top left corner)
"""
import sys

from PIL import Image

from artlib import ASSETS, ROOT, HEIGHT, WIDTH, expand, load_picture, read_palette

SIZE = 128
WEB_SIZE = 512
CUT_W, CUT_H = 66, 55


def main():
    x, y = (int(v) for v in sys.argv[1:3]) if len(sys.argv) == 3 else (14, 22)
    assert 0 <= x <= WIDTH - CUT_W and 0 <= y <= HEIGHT - CUT_H
    pixels = load_picture(ASSETS / "title.png")
    img = Image.frombytes("P", (WIDTH, HEIGHT), bytes(pixels))
    img.putpalette([expand(v) for c in read_palette() for v in c])
    cut = img.crop((x, y, x + CUT_W, y + CUT_H)).convert("RGB")
    for size, path in ((SIZE, ROOT / "dist" / "musicdisk.png"),
                       (WEB_SIZE, ROOT / "platform" / "web" / "site" / "icon-512.png")):
        cut.resize((size, size), Image.NEAREST).save(path, optimize=True)


if __name__ == "__main__":
    main()
