"""Shared helpers of the art tools: the palette, indexed PNG files, ramps."""
import pathlib

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parents[2]
ASSETS = ROOT / "assets"
WIDTH, HEIGHT = 320, 200


def read_palette(path=ASSETS / "palette.txt"):
    """The 256 entries of assets/palette.txt as (r, g, b) DAC levels 0-63."""
    pal = []
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].split()
        if line:
            index, r, g, b = map(int, line)
            assert index == len(pal), f"palette entry {index} out of order"
            pal.append((r, g, b))
    assert len(pal) == 256
    return pal


def expand(level):
    """A DAC level 0-63 as the 8-bit value a PNG palette holds."""
    return (level * 255 + 31) // 63


def save_picture(path, pixels, pal):
    """Writes 320x200 palette indices (a bytes-like, row-major) as an 8-bit
    indexed PNG whose palette is the music disk's palette."""
    img = Image.frombytes("P", (WIDTH, HEIGHT), bytes(pixels))
    img.putpalette([expand(v) for c in pal for v in c])
    img.save(path, optimize=False)


def load_picture(path):
    img = Image.open(path)
    assert img.mode == "P" and img.size == (WIDTH, HEIGHT), path
    return bytearray(img.tobytes())


def preview(pixels, pal, path, scale=3):
    """An RGB enlargement for looking at a picture."""
    img = Image.frombytes("P", (WIDTH, HEIGHT), bytes(pixels))
    img.putpalette([expand(v) for c in pal for v in c])
    # Mode 13h pixels are 1.2 times as tall as wide on a 4:3 screen.
    img = img.convert("RGB").resize((WIDTH * scale, HEIGHT * scale * 6 // 5), Image.NEAREST)
    img.save(path)
