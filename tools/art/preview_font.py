#!/usr/bin/python3
"""Renders the scroller font and the start of the message as the band shows
them, enlarged, for judging legibility.

    /usr/bin/python3 tools/art/preview_font.py /tmp/font.png [first [count]]

Reads assets/font.txt, assets/scroll_text.txt and assets/palette.txt; writes
an RGB strip: every glyph from code 32 to 90, then `count` characters of the
message from index `first` (default 0 and 40).
"""
import sys

from PIL import Image

import artlib

INK = {".": 0, "a": 224, "b": 225, "c": 226, "d": 227}


def read_font():
    glyphs = {}
    lines = (artlib.ASSETS / "font.txt").read_text().splitlines()
    i = 0
    while i < len(lines):
        if lines[i].startswith("code "):
            code = int(lines[i].split()[1])
            glyphs[code] = [[INK[ch] for ch in row] for row in lines[i + 1:i + 10]]
            i += 10
        else:
            i += 1
    return glyphs


def read_message():
    rows = [l.strip() for l in (artlib.ASSETS / "scroll_text.txt").read_text().splitlines()]
    return " ".join(r for r in rows if r and not r.startswith("#"))


def strip(text, glyphs):
    img = Image.new("P", (8 * len(text), 9), 0)
    for k, ch in enumerate(text):
        for r, row in enumerate(glyphs[ord(ch)]):
            for c, v in enumerate(row):
                img.putpixel((8 * k + c, r), v)
    return img


def main():
    out = sys.argv[1]
    first = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    glyphs = read_font()
    pal = [artlib.expand(v) for c in artlib.read_palette() for v in c]
    lines = ["".join(chr(c) for c in range(32, 61)), "".join(chr(c) for c in range(61, 91)),
             read_message()[first:first + count]]
    scale = 3
    width = max(8 * len(t) for t in lines)
    sheet = Image.new("RGB", (width * scale, 13 * len(lines) * scale * 6 // 5), (0, 0, 0))
    for n, text in enumerate(lines):
        s = strip(text, glyphs)
        s.putpalette(pal)
        s = s.convert("RGB").resize((s.width * scale, 9 * scale * 6 // 5), Image.NEAREST)
        sheet.paste(s, (0, n * 13 * scale * 6 // 5 + 2 * scale))
    sheet.save(out)


if __name__ == "__main__":
    main()
