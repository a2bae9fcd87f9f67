#!/usr/bin/python3
"""Makes colour swatch pages with pikepdf: one row of 20 x 20 pt patches per
colour space, each painted with "/CSn cs c1 ... scn x y 20 20 re f" (the
device spaces also through g, rg and k).

    make_swatches.py OUTDIR [CORPUSDIR]

With CORPUSDIR only the rows of the corpus are made.

Writes OUTDIR/swatches.pdf, OUTDIR/swatches-alt.pdf (the same pages with
every ICCBased space replaced by its alternate, for renderers that would
apply the profile) and OUTDIR/swatches.txt, one line per patch:

    PAGE NAME X Y C1 C2 ...

PAGE counts from 1, NAME is the page's colour-space resource name (or the
device space a g, rg or k patch uses), X Y the patch centre in pixels at
72 dpi from the top left. With CORPUSDIR, the colour spaces of the corpus
pages and the one-input functions of their shadings (as tint transforms of
a Separation over the shading's space) get the rows.
"""

import glob
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name

ICC_DIR = "/usr/share/color/icc/ghostscript"
PAGE_W, PAGE_H = 520, 800
PATCH, STEP, ROWS_PER_PAGE = 20, 25, 30


class Swatches:
    def __init__(self):
        self.pdf = pikepdf.Pdf.new()
        self.alt = {}  # resource name -> alternate space (for the alt copy)
        self.rows = []  # (name or None, space object or device name, [component lists], operator)

    def stream(self, data, **entries):
        return self.pdf.make_stream(data, Dictionary(**entries))

    def function(self, kind, **entries):
        if kind in (0, 4):
            data = entries.pop("data")
            return self.pdf.make_indirect(self.stream(data, FunctionType=kind, **entries))
        return self.pdf.make_indirect(Dictionary(FunctionType=kind, **entries))

    def row(self, space, values, alternate=None, operator=None):
        self.rows.append((space, values, alternate, operator))

    def build(self, path, alt_path, list_path):
        lines = []
        pages = [self.rows[i:i + ROWS_PER_PAGE] for i in range(0, len(self.rows), ROWS_PER_PAGE)]
        for page_index, rows in enumerate(pages):
            page = self.pdf.add_blank_page(page_size=(PAGE_W, PAGE_H))
            spaces = Dictionary()
            content = []
            for r, (space, values, alternate, operator) in enumerate(rows):
                y = PAGE_H - 10 - (r + 1) * STEP
                name = "CS%d" % r
                if operator is None:
                    spaces[Name("/" + name)] = space
                    if alternate is not None:
                        self.alt[(page_index, name)] = alternate
                for i, components in enumerate(values):
                    x = 10 + i * STEP
                    numbers = " ".join("%.6g" % c for c in components)
                    if operator:
                        content.append("%s %s %d %d %d %d re f" % (numbers, operator, x, y, PATCH, PATCH))
                        listed = {"g": "DeviceGray", "rg": "DeviceRGB", "k": "DeviceCMYK"}[operator]
                    else:
                        content.append("/%s cs %s scn %d %d %d %d re f" % (name, numbers, x, y, PATCH, PATCH))
                        listed = name
                    lines.append("%d %s %d %d %s" % (page_index + 1, listed, x + PATCH // 2,
                                                     PAGE_H - (y + PATCH // 2), numbers))
            page.obj.Resources = Dictionary(ColorSpace=spaces)
            page.obj.Contents = self.pdf.make_stream("\n".join(content).encode())
        self.pdf.save(path)
        for (page_index, name), alternate in self.alt.items():
            self.pdf.pages[page_index].obj.Resources.ColorSpace[Name("/" + name)] = alternate
        self.pdf.save(alt_path)
        with open(list_path, "w") as f:
            f.write("\n".join(lines) + "\n")


def icc(s, filename, n, alternate=None, ranges=None):
    with open(os.path.join(ICC_DIR, filename), "rb") as f:
        data = f.read()
    entries = {"N": n}
    if alternate is not None:
        entries["Alternate"] = alternate
    if ranges is not None:
        entries["Range"] = Array(ranges)
    return s.pdf.make_indirect(s.stream(data, **entries))


def add_standard_rows(s):
    grays = [[0], [0.3], [0.5], [0.8], [1]]
    rgbs = [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0.2, 0.4, 0.6], [0.9, 0.7, 0.1], [1, 1, 1]]
    cmyks = [[0, 0, 0, 0], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1], [0.2, 0.4, 0.1, 0.3],
             [0.5, 0.5, 0.5, 0.5], [0.1, 0.9, 0.3, 0]]
    s.row(Name.DeviceGray, grays)
    s.row(Name.DeviceRGB, rgbs)
    s.row(Name.DeviceCMYK, cmyks)
    s.row(None, grays, operator="g")
    s.row(None, rgbs, operator="rg")
    s.row(None, cmyks, operator="k")

    # ICCBased, with and without an alternate and a range.
    s.row(Array([Name.ICCBased, icc(s, "srgb.icc", 3, Name.DeviceRGB)]), rgbs, Name.DeviceRGB)
    s.row(Array([Name.ICCBased, icc(s, "a98.icc", 3)]), rgbs, Name.DeviceRGB)
    s.row(Array([Name.ICCBased, icc(s, "default_cmyk.icc", 4)]), cmyks, Name.DeviceCMYK)
    s.row(Array([Name.ICCBased, icc(s, "default_cmyk.icc", 4, Name.DeviceCMYK, [0, 1, 0, 1, 0, 1, 0, 1])]),
          cmyks, Name.DeviceCMYK)
    s.row(Array([Name.ICCBased, icc(s, "default_gray.icc", 1, None, [0, 1])]), grays, Name.DeviceGray)

    # Indexed: hival 300 (read as 255) over a short table; a small table.
    table = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 40, 80, 120])
    s.row(Array([Name.Indexed, Name.DeviceRGB, 3, pikepdf.String(table)]), [[0], [1], [2], [3]])
    s.row(Array([Name.Indexed, Name.DeviceCMYK, 2, pikepdf.String(bytes([255, 0, 0, 0, 0, 128, 0, 0, 10, 20, 30, 40]))]),
          [[0], [1], [2]])

    # Away from the steps of floor, round and cvi: renderers that hold
    # components as fixed-point numbers land a hair below 0.1 x 10.
    tints = [[0], [0.034], [0.137], [0.272], [0.415], [0.583], [0.668], [0.787], [0.884], [1]]
    # Exponential.
    s.row(Array([Name.Separation, Name.Spot, Name.DeviceCMYK,
                 s.function(2, Domain=[0, 1], C0=[0, 0, 0, 0], C1=[0.1, 0.8, 0.6, 0.05], N=1)]), tints)
    s.row(Array([Name.Separation, Name.Spot2, Name.DeviceRGB,
                 s.function(2, Domain=[0, 1], C0=[1, 1, 1], C1=[0.2, 0.1, 0.6], N=2.2)]), tints)
    # Sampled, each sample size, with Encode and Decode.
    for bits in (1, 2, 4, 8, 12, 16, 24, 32):
        maximum = (1 << bits) - 1
        samples = [0, maximum // 3, maximum, maximum // 2, maximum // 5, maximum]  # 3 RGB entries... 2 per output
        # Size [3], three outputs: 9 samples.
        samples = [0, maximum, maximum // 2,
                   maximum // 3, 0, maximum,
                   maximum, maximum // 4, 0]
        bitstring = "".join(format(v, "0%db" % bits) for v in samples)
        bitstring += "0" * (-len(bitstring) % 8)
        data = int(bitstring, 2).to_bytes(len(bitstring) // 8, "big")
        fn = s.function(0, data=data, Domain=[0, 1], Range=[0, 1, 0, 1, 0, 1], Size=[3], BitsPerSample=bits,
                        Encode=[0, 2], Decode=[0, 1, 0, 1, 0, 1])
        s.row(Array([Name.Separation, Name("/Sampled%d" % bits), Name.DeviceRGB, fn]), tints)
    fn = s.function(0, data=bytes([0, 255, 128, 255, 0, 64]), Domain=[0, 1], Range=[0, 1, 0, 1, 0, 1], Size=[2],
                    BitsPerSample=8, Encode=[1, 0], Decode=[0.2, 0.9, 1, 0, 0, 0.5])
    s.row(Array([Name.Separation, Name.Reversed, Name.DeviceRGB, fn]), tints)
    # Stitching.
    parts = [s.function(2, Domain=[0, 1], C0=[1, 0, 0], C1=[0, 1, 0], N=1),
             s.function(2, Domain=[0, 1], C0=[0, 1, 0], C1=[0, 0, 1], N=1),
             s.function(2, Domain=[0, 1], C0=[0, 0, 1], C1=[1, 1, 0], N=0.5)]
    s.row(Array([Name.Separation, Name.Stitched, Name.DeviceRGB,
                 s.function(3, Domain=[0, 1], Functions=Array(parts), Bounds=[0.3, 0.7], Encode=[0, 1, 1, 0, 0, 1])]),
          tints)
    # Calculator programs, each operator used at least once.
    programs = [
        "{dup 0.5 le {2 mul} {1 exch sub 2 mul} ifelse dup 0.5 mul exch 1 exch sub 0.7}",
        "{360 mul dup sin abs exch cos abs 0.5}",
        "{dup 2 exp exch sqrt 2 copy add 2 div}",
        "{10 mul dup floor 10 div exch ceiling 10 div 2 copy sub abs}",
        "{100 mul cvi dup 3 idiv 40 div exch 7 mod 7 div 0.3}",
        "{100 mul round cvi dup 16 and 16 div exch 8 or 1 bitshift 255 div 0.2}",
        "{dup 0.3 gt exch dup 0.7 lt 3 -1 roll and {0.9} {0.1} ifelse 0.4 0.6}",
        "{dup 1 add ln exch 1 add log 0.5}",
        "{dup neg abs exch truncate cvr 0.5 add 0.33}",
        "{1 exch sub dup 0.5 ge {pop 0 1 0} {1 0 3 -1 roll} ifelse}",
        "{dup 0.5 eq {pop 1 1 1} {dup 0.5 ne {dup dup} {0 0} ifelse} ifelse}",
        "{dup 0.25 lt exch dup 0.75 ge 3 -1 roll or {0 1 0} {1 0 1} ifelse 4 -1 roll pop}",
        "{dup 100 mul cvi 5 xor 105 div exch dup 2 index atan 360 div exch 3 1 roll 1 index}",
        "{dup dup 3 copy pop pop 0.5 mul 2 index 3 1 roll exch pop 0 index}",
        "{true not {0} {1} ifelse 1 index 3 1 roll exch pop 0 eq {0.2} {0.8} ifelse 0.5}",
        "{0.5 mul 1 0 2 4 3 roll 3 index pop pop cvr}",
    ]
    for i, program in enumerate(programs):
        fn = s.function(4, data=program.encode(), Domain=[0, 1], Range=[0, 1, 0, 1, 0, 1])
        s.row(Array([Name.Separation, Name("/Calc%d" % i), Name.DeviceRGB, fn]), tints)
    # DeviceN over a calculator function.
    fn = s.function(4, data=b"{2 copy mul 3 1 roll 0.5 mul exch 0.3 mul 0}", Domain=[0, 1, 0, 1],
                    Range=[0, 1, 0, 1, 0, 1, 0, 1])
    s.row(Array([Name.DeviceN, Array([Name.Cyan, Name.Spot]), Name.DeviceCMYK, fn]),
          [[0, 0], [1, 0], [0, 1], [0.5, 0.5], [1, 1], [0.2, 0.9]])
    # Lab and CalRGB with D50 and D65 white points.
    d50, d65 = [0.9642, 1, 0.8249], [0.9505, 1, 1.089]
    labs = [[100, 0, 0], [50, 0, 0], [50, 40, -30], [70, -40, 50], [30, 20, 60], [90, -10, -10]]
    s.row(Array([Name.Lab, Dictionary(WhitePoint=d50, Range=[-100, 100, -100, 100])]), labs)
    s.row(Array([Name.Lab, Dictionary(WhitePoint=d65, Range=[-128, 127, -128, 127])]), labs)
    cal = [[1, 1, 1], [0.5, 0.5, 0.5], [1, 0, 0], [0, 1, 0], [0.2, 0.4, 0.8], [0.9, 0.6, 0.1]]
    matrix = [0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505]
    s.row(Array([Name.CalRGB, Dictionary(WhitePoint=d65, Gamma=[2.2, 2.2, 2.2], Matrix=matrix)]), cal)
    s.row(Array([Name.CalRGB, Dictionary(WhitePoint=d50, Gamma=[1.8, 1.8, 1.8],
                                         Matrix=[0.4361, 0.2225, 0.0139, 0.3851, 0.7169, 0.0971, 0.1431, 0.0606, 0.7141])]),
          cal)


def values_for(n):
    return [[v] * n for v in (0, 0.25, 0.5, 0.75, 1)] + [[(i + 1) / (n + 1) for i in range(n)]]


def without_icc(space):
    """The space with every [/ICCBased stream] replaced by its alternate."""
    if isinstance(space, pikepdf.Array) and len(space) > 0:
        if str(space[0]) == "/ICCBased" and len(space) == 2:
            profile = space[1]
            if "/Alternate" in profile:
                return without_icc(profile.Alternate)
            return {1: Name.DeviceGray, 4: Name.DeviceCMYK}.get(int(profile.get("/N", 3)), Name.DeviceRGB)
        return Array([without_icc(e) for e in space])
    return space


def corpus_values(space):
    family = str(space[0]) if isinstance(space, pikepdf.Array) else str(space)
    if family == "/Indexed":
        hival = int(space[2])
        return [[v] for v in sorted({0, hival // 3, hival // 2, hival})]
    if family == "/Lab":
        return [[100, 0, 0], [50, 20, -20], [70, -30, 40]]
    if family in ("/Separation", "/CalGray"):
        return values_for(1)
    if family in ("/DeviceN", "/NChannel"):
        return values_for(len(space[1]))
    if family == "/ICCBased":
        return values_for(int(space[1].get("/N", 3)))
    if family in ("/CalRGB", "/DeviceRGB"):
        return values_for(3)
    return None


def add_corpus_rows(s, corpus, limit=60):
    added = 0
    for path in sorted(glob.glob(os.path.join(corpus, "**", "*.pdf"), recursive=True)):
        if added >= limit:
            break
        try:
            source = pikepdf.open(path)
        except Exception:
            continue
        with source:
            seen = set()
            for page in source.pages[:5]:
                resources = page.obj.get("/Resources", Dictionary())
                spaces = resources.get("/ColorSpace", Dictionary())
                candidates = [spaces[k] for k in spaces.keys()]
                xobjects = resources.get("/XObject", Dictionary())
                for xobject in [xobjects[k] for k in xobjects.keys()]:
                    if isinstance(xobject, pikepdf.Stream) and xobject.get("/Subtype") == Name.Image:
                        if "/ColorSpace" in xobject:
                            candidates.append(xobject.ColorSpace)
                for space in candidates:
                    if not isinstance(space, pikepdf.Array) or len(space) < 2:
                        continue
                    ident = space.objgen if space.is_indirect else repr(space)[:300]
                    if ident in seen or added >= limit:
                        continue
                    seen.add(ident)
                    try:
                        values = corpus_values(space)
                    except Exception:
                        values = None
                    if not values:
                        continue
                    copied = s.pdf.copy_foreign(space if space.is_indirect else source.make_indirect(space))
                    alternate = without_icc(copied) if "/ICCBased" in repr(space) else None
                    s.row(copied, values, alternate)
                    added += 1
                shadings = resources.get("/Shading", Dictionary())
                for key in list(shadings.keys()):
                    shading = shadings[key]
                    if isinstance(shading, pikepdf.Stream):
                        shading = shading.stream_dict
                    fn = shading.get("/Function")
                    cs = shading.get("/ColorSpace")
                    if fn is None or cs is None or isinstance(fn, pikepdf.Array) or "/ICCBased" in repr(cs):
                        continue
                    if int(shading.get("/ShadingType", 0)) not in (2, 3):
                        continue
                    if not isinstance(cs, pikepdf.Name) or str(cs) not in ("/DeviceRGB", "/DeviceCMYK", "/DeviceGray"):
                        continue
                    if fn.objgen in seen:
                        continue
                    seen.add(fn.objgen)
                    s.row(Array([Name.Separation, Name.ShadingTint, cs, s.pdf.copy_foreign(fn)]), values_for(1))
                    added += 1


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    s = Swatches()
    if len(sys.argv) > 2:
        add_corpus_rows(s, sys.argv[2])
    else:
        add_standard_rows(s)
    s.build(os.path.join(out, "swatches.pdf"), os.path.join(out, "swatches-alt.pdf"),
            os.path.join(out, "swatches.txt"))


if __name__ == "__main__":
    main()
