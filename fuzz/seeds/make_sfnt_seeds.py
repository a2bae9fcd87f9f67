#!/usr/bin/python3
"""Writes the seeds of fuzz_sfnt: small subsets (made with fontTools'
subsetter) of installed fonts, each behind the target's flag byte (see
fuzz/targets/fuzz_sfnt.cpp), and a two-face collection.
Usage: make_sfnt_seeds.py SEEDS_FOLDER"""
import io
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

out = sys.argv[1]
FONTS = [
    # (file, text, name): composites, kern, CFF outlines, format 12/14 cmaps
    ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "AÁÅaáé fi", "dejavu-composites"),
    ("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "AVWaTo", "liberation-kern"),
    ("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "Hello", "urw-cff"),
    ("/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf", "\U0001D400\U0001D401=+", "noto-format12"),
    ("/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", "\u2600\u2601\u26A0", "noto-symbols"),
]


def subset_bytes(path, text):
    options = subset.Options()
    options.layout_features = ["kern"]
    options.legacy_kern = True
    options.notdef_outline = True
    options.name_IDs = ["*"]
    font = TTFont(path)
    s = subset.Subsetter(options)
    s.populate(text=text)
    s.subset(font)
    buf = io.BytesIO()
    font.save(buf)
    return buf.getvalue()


os.makedirs(out, exist_ok=True)
made = []
for path, text, name in FONTS:
    if not os.path.exists(path):
        continue
    data = subset_bytes(path, text)
    for flags in (0, 2):
        with open(os.path.join(out, "%s-%d.bin" % (name, flags)), "wb") as f:
            f.write(bytes([flags]) + data)
    made.append(data)
if len(made) >= 2:
    collection = TTCollection()
    collection.fonts = [TTFont(io.BytesIO(made[0])), TTFont(io.BytesIO(made[1]))]
    buf = io.BytesIO()
    collection.save(buf)
    with open(os.path.join(out, "collection-3.bin"), "wb") as f:
        f.write(bytes([3]) + buf.getvalue())

# One font with cmap subtables of formats 0, 2, 6, 13 and 14 beside its own.
if made:
    from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
    font = TTFont(io.BytesIO(made[0]))
    cmap = font["cmap"]
    best = cmap.getBestCmap()
    glyphs = sorted(set(best.values()))
    for fmt, platform, encoding, mapping in (
            (0, 1, 0, {c: g for c, g in best.items() if c < 256}),
            (2, 1, 1, {c: g for c, g in best.items() if c < 128}),
            (6, 1, 2, {c: g for c, g in best.items() if 0x41 <= c <= 0x61}),
            (13, 3, 10, {0x4E00 + i: glyphs[i % len(glyphs)] for i in range(16)})):
        st = CmapSubtable.newSubtable(fmt)
        st.platformID, st.platEncID, st.language = platform, encoding, 0
        st.cmap = mapping
        cmap.tables.append(st)
    st = CmapSubtable.newSubtable(14)
    st.platformID, st.platEncID, st.language = 0, 5, 0xFF
    st.cmap = {}
    st.uvsDict = {0xFE00: [(0x41, None), (0x61, glyphs[1])]}
    cmap.tables.append(st)
    buf = io.BytesIO()
    font.save(buf)
    for flags in (0, 2):
        with open(os.path.join(out, "cmap-formats-%d.bin" % flags), "wb") as f:
            f.write(bytes([flags]) + buf.getvalue())
