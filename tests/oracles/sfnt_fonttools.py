#!/usr/bin/python3
"""What `pdfprobe sfnt FILE` prints for a TrueType/OpenType file, computed
with fontTools: the sfnt version, the tables kept, the head values, every
cmap subtable with its mappings, the advance widths and the glyph boxes.

Usage: sfnt_fonttools.py FILE [--face N]
"""

import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import _g_l_y_f
from fontTools.misc import sstruct


def kept_tables(font, size):
    """Directory records read: offset and length inside the data, not EBLC."""
    result = []
    for tag, entry in font.reader.tables.items():
        length = entry.length
        if tag == "glyf" and length == 0 and entry.offset > 0:
            length = size - entry.offset
        if entry.offset <= 0 or length <= 0 or entry.offset + length > size or tag == "EBLC":
            continue
        result.append((tag, length))
    result.sort(key=lambda t: t[0].encode("latin-1"))
    return result


def lines(path, face=0):
    """The probe's lines for a font file, as one string."""
    data = open(path, "rb").read()
    font = TTFont(path, fontNumber=face, lazy=True)
    out = []
    w = out.append
    w("sfnt\t%s" % font.reader.sfntVersion.hex() if isinstance(font.reader.sfntVersion, bytes)
      else "sfnt\t%s" % font.reader.sfntVersion.encode("latin-1").hex())
    tables = kept_tables(font, len(data))
    tags = {t for t, _ in tables}
    for tag, length in tables:
        w("table\t%s\t%d" % (tag, length))
    if "head" in tags:
        h = font["head"]
        w("head\t%d\t%d\t%d\t%d\t%d\t%d" % (h.unitsPerEm, h.xMin, h.yMin, h.xMax, h.yMax,
                                           1 if h.indexToLocFormat else 0))
    order = font.getGlyphOrder()
    if "cmap" in tags:
        for st in font["cmap"].tables:
            w("cmap\t%d\t%d\t%d" % (st.platformID & 0xFF, st.platEncID & 0xFF, st.format))
            if st.format == 14:
                continue
            for code in sorted(st.cmap):
                gid = font.getGlyphID(st.cmap[code])
                if code != 0 and gid != 0:
                    w("map\t%04X\t%d" % (code, gid))
    num_glyphs = font["maxp"].numGlyphs if "maxp" in tags else 0
    if "hmtx" in tags and "hhea" in tags:
        nhm = font["hhea"].numberOfHMetrics
        metrics = font["hmtx"].metrics
        count = max(nhm, num_glyphs)
        for gid in range(count):
            if gid < num_glyphs:
                adv = metrics[order[gid]][0]
            else:
                adv = metrics[order[num_glyphs - 1]][0] if num_glyphs else 0
            w("advance\t%d\t%d" % (gid, adv))
    if "glyf" in tags and "loca" in tags:
        glyf = font["glyf"]
        for gid, name in enumerate(order):
            g = glyf.glyphs.get(name)
            if g is None or not hasattr(g, "data") or not g.data:
                if g is not None and not hasattr(g, "data") and g.numberOfContours != 0:
                    w("glyph\t%d\t%d\t%d\t%d\t%d\t%d" % (gid, g.numberOfContours, g.xMin, g.yMin,
                                                         g.xMax, g.yMax))
                continue
            header = _g_l_y_f.Glyph()
            sstruct.unpack2(_g_l_y_f.glyphHeaderFormat, g.data, header)
            if header.numberOfContours == 0:
                continue
            w("glyph\t%d\t%d\t%d\t%d\t%d\t%d" % (gid, header.numberOfContours, header.xMin,
                                                 header.yMin, header.xMax, header.yMax))
    return "\n".join(out) + "\n"


def main(argv):
    face = 0
    if "--face" in argv:
        face = int(argv[argv.index("--face") + 1])
    sys.stdout.write(lines(argv[0], face))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
