#!/usr/bin/python3
"""Shades the scroller font's ink masks into assets/font.txt.

    /usr/bin/python3 tools/art/shade_font.py

Reads tools/art/font_mask.txt ('#' ink, '*' orange accent, '.' background) and
writes the glyphs with the font's bevel: light gold (a, 224) where a stroke has
an open top or left edge, brown (c, 226) where it has an open bottom or right
edge, gold (b, 225) inside a stroke and on strokes open on both sides (one
pixel thin), the accent as d (227). assets/font.txt is what the build reads;
it may be retouched by hand after this script.
"""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
ROWS, COLS = 9, 8


def read_masks(path):
    glyphs = []
    lines = path.read_text().splitlines()
    i = 0
    while i < len(lines):
        head = lines[i].strip()
        i += 1
        if not head or head.startswith("#"):
            continue
        if not head.startswith("code "):
            sys.exit(f"{path}:{i}: expected 'code N'")
        rows = lines[i:i + ROWS]
        i += ROWS
        if len(rows) != ROWS or any(len(r) != COLS for r in rows):
            sys.exit(f"{path}:{i}: a glyph is 9 rows of 8 characters")
        glyphs.append((head, rows))
    return glyphs


def shade(rows):
    def ink(r, c):
        return 0 <= r < ROWS and 0 <= c < COLS and rows[r][c] != "."

    out = []
    for r in range(ROWS):
        line = ""
        for c in range(COLS):
            ch = rows[r][c]
            if ch == ".":
                line += "."
            elif ch == "*":
                line += "d"
            else:
                lit = not ink(r - 1, c) or not ink(r, c - 1)
                dark = not ink(r + 1, c) or not ink(r, c + 1)
                line += "a" if lit and not dark else "c" if dark and not lit else "b"
        out.append(line)
    return out


def main():
    glyphs = read_masks(ROOT / "tools" / "art" / "font_mask.txt")
    text = ["# The scroller font: codes 32 to 90, each 'code N' and 9 rows of 8 pixels.",
            "# . background (0), a light gold (224), b gold (225), c brown (226),",
            "# d orange accent (227). Column 8 stays empty: it spaces the letters.",
            "# Shaded from tools/art/font_mask.txt by tools/art/shade_font.py."]
    for head, rows in glyphs:
        text.append(head)
        text += shade(rows)
    (ROOT / "assets" / "font.txt").write_text("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
