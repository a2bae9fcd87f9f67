#!/usr/bin/python3
"""Draws the navigation pane's glyphs (PNG, transparent) into this folder:
the page buttons 24 x 24, the caption and toolbar buttons 16 x 16.

Run again after a change: /usr/bin/python3 make_glyphs.py
"""
import os

from PIL import Image, ImageDraw

INK = (48, 48, 48, 255)
BLUE = (32, 96, 192, 255)
PAPER = (255, 255, 255, 255)


def sheet(d, box):
    x0, y0, x1, y1 = box
    d.polygon([(x0, y0), (x1 - 3, y0), (x1, y0 + 3), (x1, y1), (x0, y1)], fill=PAPER, outline=INK)


def glyphs():
    g = {}

    def add(name, size):
        def wrap(f):
            g[name] = (size, f)
            return f
        return wrap

    @add("FOLIVEXERTHUMBNAILSBUTTON", 24)
    def _(d):
        sheet(d, (2, 2, 10, 11))
        sheet(d, (13, 2, 21, 11))
        sheet(d, (2, 13, 10, 22))
        sheet(d, (13, 13, 21, 22))

    @add("FOLIVEXERBOOKMARKSBUTTON", 24)
    def _(d):
        sheet(d, (3, 1, 20, 22))
        d.polygon([(8, 1), (15, 1), (15, 13), (11.5, 10), (8, 13)], fill=BLUE)

    @add("FOLIVEXERATTACHMENTSBUTTON", 24)
    def _(d):
        d.arc((6, 2, 16, 12), 180, 360, fill=INK, width=2)
        d.line((6, 7, 6, 17), fill=INK, width=2)
        d.line((16, 7, 16, 19), fill=INK, width=2)
        d.arc((10, 14, 16, 22), 0, 180, fill=INK, width=2)
        d.line((10, 9, 10, 18), fill=BLUE, width=2)

    @add("FOLIVEXERMAXIMIZEBUTTON", 16)
    def _(d):
        d.rectangle((2, 2, 13, 13), outline=INK)
        d.line((3, 3, 12, 3), fill=INK, width=2)

    @add("FOLIVEXERRESTOREBUTTON", 16)
    def _(d):
        d.rectangle((5, 2, 13, 10), outline=INK)
        d.rectangle((2, 5, 10, 13), fill=PAPER, outline=INK)

    @add("FOLIVEXERMINIMIZEBUTTON", 16)
    def _(d):
        d.polygon([(10, 3), (10, 12), (5, 7.5)], fill=INK)

    @add("FOLIVEXERMENUBUTTON", 16)
    def _(d):
        for y in (4, 8, 12):
            d.line((2, y, 13, y), fill=INK, width=2)

    @add("FOLIVEXEREXPANDBOOKMARKBUTTON", 16)
    def _(d):
        d.polygon([(5, 3), (5, 12), (11, 7.5)], fill=BLUE)

    @add("FOLIVEXERATTACHMENTOPENBUTTON", 16)
    def _(d):
        d.polygon([(1, 4), (6, 4), (7, 5), (14, 5), (14, 14), (1, 14)], fill=PAPER, outline=INK)
        d.line((8, 12, 12, 8), fill=BLUE, width=2)
        d.polygon([(13, 6), (13, 10), (9, 6)], fill=BLUE)

    @add("FOLIVEXERATTACHMENTSAVEBUTTON", 16)
    def _(d):
        d.rectangle((1, 1, 14, 14), fill=PAPER, outline=INK)
        d.rectangle((4, 1, 11, 6), outline=INK)
        d.rectangle((4, 9, 11, 14), fill=BLUE)

    return g


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (size, draw) in glyphs().items():
        image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        draw(ImageDraw.Draw(image))
        image.save(os.path.join(here, name + ".png"))


if __name__ == "__main__":
    main()
