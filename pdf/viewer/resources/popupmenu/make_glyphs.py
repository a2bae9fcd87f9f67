#!/usr/bin/python3
"""Draws the context menus' glyphs (16 x 16 PNG, transparent) into this folder.

Run again after a change: /usr/bin/python3 make_glyphs.py
"""
import os

from PIL import Image, ImageDraw

INK = (48, 48, 48, 255)
BLUE = (32, 96, 192, 255)
PAPER = (255, 255, 255, 255)


def page(d):
    d.polygon([(3, 1), (10, 1), (13, 4), (13, 14), (3, 14)], fill=PAPER, outline=INK)


def lens(d, sign):
    d.ellipse((1, 1, 10, 10), outline=INK, width=2)
    d.line((9, 9, 14, 14), fill=INK, width=3)
    d.line((3, 5, 8, 5), fill=BLUE, width=2)
    if sign == "+":
        d.line((5, 3, 5, 8), fill=BLUE, width=2)


def arrow_turn(d, clockwise):
    d.arc((2, 2, 13, 13), 200 if clockwise else -20, 340 if clockwise else 160, fill=BLUE, width=2)
    if clockwise:
        d.polygon([(11, 1), (15, 6), (10, 7)], fill=BLUE)
    else:
        d.polygon([(4, 1), (0, 6), (5, 7)], fill=BLUE)


def glyphs():
    g = {}

    def add(name):
        def wrap(f):
            g[name] = f
            return f
        return wrap

    @add("SELECTTOOL")
    def _(d):
        d.line((5, 2, 11, 2), fill=INK)
        d.line((5, 13, 11, 13), fill=INK)
        d.line((8, 2, 8, 13), fill=INK, width=2)

    @add("HANDTOOL")
    def _(d):
        for x in (4, 6, 8, 10):
            d.rounded_rectangle((x, 2, x + 1, 9), 1, fill=PAPER, outline=INK)
        d.rounded_rectangle((3, 7, 12, 14), 3, fill=PAPER, outline=INK)

    @add("ZOOMIN")
    def _(d):
        lens(d, "+")

    @add("ZOOMOUT")
    def _(d):
        lens(d, "-")

    @add("ACTUALSIZE")
    def _(d):
        page(d)
        d.text((5, 3), "1", fill=BLUE)

    @add("PREVIOUSVIEW")
    def _(d):
        d.polygon([(1, 8), (7, 2), (7, 14)], fill=BLUE)
        d.rectangle((7, 6, 14, 10), fill=BLUE)

    @add("NEXTVIEW")
    def _(d):
        d.polygon([(15, 8), (9, 2), (9, 14)], fill=BLUE)
        d.rectangle((2, 6, 9, 10), fill=BLUE)

    @add("ROTATECLOCKWISE")
    def _(d):
        arrow_turn(d, True)

    @add("ROTATECOUNTERCLOCKWISE")
    def _(d):
        arrow_turn(d, False)

    @add("PRINT")
    def _(d):
        d.rectangle((4, 1, 11, 6), fill=PAPER, outline=INK)
        d.rectangle((1, 6, 14, 11), fill=(160, 160, 160, 255), outline=INK)
        d.rectangle((4, 9, 11, 14), fill=PAPER, outline=INK)

    @add("FIND")
    def _(d):
        d.ellipse((1, 1, 10, 10), fill=PAPER, outline=INK, width=2)
        d.line((9, 9, 14, 14), fill=INK, width=3)

    @add("SELECTALL")
    def _(d):
        page(d)
        for y in (4, 7, 10):
            d.line((5, y, 11, y), fill=BLUE, width=2)

    @add("COPY")
    def _(d):
        d.rectangle((1, 1, 9, 11), fill=PAPER, outline=INK)
        d.rectangle((5, 4, 14, 14), fill=PAPER, outline=INK)

    @add("OPENFILE")
    def _(d):
        d.polygon([(1, 4), (6, 4), (7, 6), (14, 6), (14, 14), (1, 14)], fill=(240, 200, 96, 255), outline=INK)

    @add("SAVEFILE")
    def _(d):
        d.rectangle((1, 1, 14, 14), fill=BLUE, outline=INK)
        d.rectangle((4, 2, 11, 7), fill=PAPER)
        d.rectangle((4, 10, 11, 14), fill=(200, 200, 200, 255))

    return g


def reveal(d):
    # The password edits' reveal button: an eye.
    d.ellipse((1, 4, 14, 11), fill=PAPER, outline=INK)
    d.ellipse((5, 5, 10, 10), fill=INK)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    items = [("FOLIVEXER_POPUPMENU_GLYPH_" + name, draw) for name, draw in glyphs().items()]
    items.append(("FOLIVEXER_PASSWORD_REVEAL", reveal))
    for name, draw in items:
        image = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
        draw(ImageDraw.Draw(image))
        image.save(os.path.join(here, name + ".png"), optimize=True)


if __name__ == "__main__":
    main()
