#!/usr/bin/python3
"""Writes assets/palette.txt, the one palette of the music disk.

    /usr/bin/python3 tools/art/make_palette.py

The fixed entries (standard text colours, greys, font, ring and star colours)
are listed as they are; the art entries 32-223 are ramps worked out here. The
text file is what the build reads, so a level can also be edited there by hand
(then do not rerun this script, or change it here too).
"""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]

STANDARD = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42),
            (42, 21, 0), (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21),
            (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21), (63, 63, 63)]
GREYS = [59, 55, 52, 48, 45, 42, 38, 35, 31, 28, 25, 21, 18, 14, 11, 8]
FONT = [(60, 52, 20), (52, 36, 8), (32, 20, 0), (52, 32, 0)]
RING = [(49, 10, 10), (49, 19, 10), (49, 29, 10), (49, 39, 10), (49, 49, 10), (39, 49, 10),
        (29, 49, 10), (19, 49, 10), (10, 49, 12), (10, 49, 23), (10, 49, 34), (10, 49, 45),
        (10, 42, 49), (10, 31, 49), (10, 20, 49), (11, 10, 49), (22, 10, 49), (33, 10, 49),
        (44, 10, 49), (49, 10, 43), (49, 10, 32)]
STARS = [(63, 63, 63), (39, 39, 39), (3, 15, 63)]


def ramp(a, b, n=8):
    """n entries from a to b, both ends included, rounded to DAC levels."""
    return [tuple(round(a[k] + (b[k] - a[k]) * i / (n - 1)) for k in range(3)) for i in range(n)]


def full(channel):
    """A pure hue falling from level 63 to 16 over 16 entries."""
    out = []
    for i in range(16):
        level = round(63 - 47 * i / 15)
        out.append(tuple(level if k == channel else 0 for k in range(3)))
    return out


def warm():
    """32 entries from pale peach through orange-brown to dark brown."""
    keys = [(0, (63, 58, 55)), (8, (63, 46, 34)), (16, (52, 32, 18)), (24, (32, 19, 9)),
            (31, (10, 8, 3))]
    out = []
    for (i0, c0), (i1, c1) in zip(keys, keys[1:]):
        out += ramp(c0, c1, i1 - i0 + 1)[:-1]
    return out + [keys[-1][1]]


# Entry 32 on: (first entry, colours, what the run is for).
ART = [
    (32, full(0), "full red"),
    (48, ramp((63, 50, 52), (60, 8, 14)), "pink to red"),
    (56, ramp((63, 52, 40), (63, 30, 0)), "pale orange to orange"),
    (64, ramp((50, 26, 0), (20, 8, 0)), "orange to dark brown"),
    (72, ramp((63, 63, 44), (63, 54, 0)), "pale yellow to yellow"),
    (80, ramp((48, 44, 0), (18, 16, 0)), "yellow to dark olive"),
    (88, ramp((48, 63, 44), (8, 54, 8)), "pale green to green"),
    (96, full(1), "full green"),
    (112, ramp((46, 63, 63), (0, 54, 56)), "pale cyan to cyan"),
    (120, ramp((0, 42, 44), (0, 14, 16)), "cyan to dark teal"),
    (128, ramp((46, 58, 63), (10, 32, 60)), "sky blue: pale to deep"),
    (136, ramp((46, 48, 63), (10, 12, 60)), "pale blue to blue"),
    (144, full(2), "full blue"),
    (160, ramp((54, 46, 63), (34, 4, 58)), "lavender to violet"),
    (168, ramp((32, 8, 46), (10, 0, 16)), "violet to dark violet"),
    (176, ramp((63, 46, 63), (54, 4, 54)), "pale magenta to magenta"),
    (184, ramp((44, 0, 40), (14, 0, 14)), "magenta to dark plum"),
    (192, warm(), "warm ramp, pale peach to dark brown"),
]


def build():
    pal = [None] * 256
    roles = [""] * 256

    def put(first, colours, role):
        for i, c in enumerate(colours):
            assert pal[first + i] is None, first + i
            pal[first + i] = c
            roles[first + i] = role if i == 0 else ""

    put(0, STANDARD, "standard text colours")
    put(16, [(g, g, g) for g in GREYS], "grey ramp")
    for first, colours, role in ART:
        put(first, colours, role)
    put(224, FONT, "scroller font: light gold, gold, brown, orange accent")
    put(228, [(0, 0, 0)] * 4, "black, unused")
    put(232, RING, "hue ring")
    put(253, STARS, "star colours: white, grey, blue")
    assert all(c is not None for c in pal)
    assert all(0 <= v <= 63 for c in pal for v in c)
    return pal, roles


def main():
    pal, roles = build()
    lines = ["# The palette: 256 entries of red, green, blue as DAC levels 0-63.",
             "# One entry a line, in order: index, red, green, blue; '#' starts a comment.",
             "# Written by tools/art/make_palette.py; read by the build and the art tools."]
    for i, (r, g, b) in enumerate(pal):
        line = f"{i:3d}  {r:2d} {g:2d} {b:2d}"
        if roles[i]:
            line += f"  # {roles[i]}"
        lines.append(line)
    (ROOT / "assets" / "palette.txt").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
