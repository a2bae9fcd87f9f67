#!/usr/bin/python3
"""Makes the transparency fixture PDFs in a folder: transparency_fixtures.py DIR [NAME...].

Every page is 200 x 200 points, written with pikepdf: blend modes over a
coloured backdrop, soft masks, transparency groups, forms that inherit the
graphics state, and hostile groups and masks.
"""

import os
import sys
import zlib

import pikepdf

MODES = ["Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "ColorDodge", "ColorBurn",
         "HardLight", "SoftLight", "Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity"]

# Stripes of the backdrop: red, green, blue, yellow, grey, white, each 200 wide.
BACKDROP = "\n".join([
    "1 0 0 rg 0 0 200 34 re f",
    "0 0.7 0 rg 0 34 200 33 re f",
    "0.1 0.2 0.9 rg 0 67 200 33 re f",
    "1 0.9 0.1 rg 0 100 200 33 re f",
    "0.5 g 0 133 200 34 re f",
    "1 g 0 167 200 33 re f",
])


def new_page(pdf, content, resources=None, width=200, height=200):
    page = pdf.add_blank_page(page_size=(width, height))
    page.obj.Contents = pdf.make_stream(content.encode("latin-1"))
    if resources:
        page.obj.Resources = pikepdf.Dictionary(resources)
    return page


def form(pdf, content, bbox=(0, 0, 200, 200), group=None, resources=None, matrix=None):
    extra = {}
    if group is not None:
        g = {"/Type": pikepdf.Name.Group, "/S": pikepdf.Name.Transparency, "/CS": pikepdf.Name.DeviceRGB}
        g.update(group)
        extra["/Group"] = pikepdf.Dictionary(g)
    if resources:
        extra["/Resources"] = pikepdf.Dictionary(resources)
    if matrix:
        extra["/Matrix"] = pikepdf.Array(matrix)
    return pdf.make_stream(content.encode("latin-1"), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                           BBox=pikepdf.Array(list(bbox)), **{k[1:]: v for k, v in extra.items()})


def gs(**entries):
    d = {"/Type": pikepdf.Name.ExtGState}
    for k, v in entries.items():
        d["/" + k] = v
    return pikepdf.Dictionary(d)


def blend_mode(path, mode):
    """The mode's sources (cyan, magenta, orange, dark grey, light grey) across
    the stripes, at ca 1 on the left half and ca 0.5 on the right."""
    pdf = pikepdf.new()
    ops = [BACKDROP]
    colours = ["0 0.8 0.9", "0.9 0.1 0.8", "1 0.55 0", "0.25 0.25 0.25", "0.8 0.8 0.8"]
    for half, name in ((0, "/Full"), (100, "/Half")):
        ops.append("q %s gs" % name)
        for i, c in enumerate(colours):
            ops.append("%s rg %d 5 18 190 re f" % (c, half + 5 + i * 19))
        ops.append("Q")
    new_page(pdf, "\n".join(ops), {"/ExtGState": {
        "/Full": gs(BM=pikepdf.Name("/" + mode)),
        "/Half": gs(BM=pikepdf.Name("/" + mode), ca=0.5),
    }})
    pdf.save(path)


def blend_group(path):
    """An isolated group composited with Multiply at ca 0.7; inside, two opaque
    overlapping rectangles (the overlap is not darker)."""
    pdf = pikepdf.new()
    inner = "0 0.6 1 rg 20 20 110 160 re f 1 0.4 0.6 rg 70 40 110 120 re f"
    x = form(pdf, inner, group={"/I": True})
    new_page(pdf, BACKDROP + "\nq /M gs /X Do Q",
             {"/ExtGState": {"/M": gs(BM=pikepdf.Name.Multiply, ca=0.7)}, "/XObject": {"/X": x}})
    pdf.save(path)


def mask_group(pdf, content, rgb=True):
    return form(pdf, content, group={"/CS": pikepdf.Name.DeviceRGB if rgb else pikepdf.Name.DeviceGray})


MASK_CONTENT = "\n".join([
    # Grey steps, a colour whose luminosity differs from its blue, white.
    "0.2 g 0 0 50 200 re f",
    "0.6 g 50 0 50 200 re f",
    "0 0 1 rg 100 0 50 100 re f",
    "1 1 0 rg 100 100 50 100 re f",
    "1 g 150 0 50 200 re f",
])

MASKED = "0.9 0 0.1 rg 0 0 200 200 re f"


def smask_luminosity(path, bc=None, tr=None, content=MASK_CONTENT, bbox=(0, 0, 200, 200)):
    pdf = pikepdf.new()
    g = form(pdf, content, bbox=bbox, group={"/CS": pikepdf.Name.DeviceRGB})
    m = {"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Luminosity, "/G": g}
    if bc is not None:
        m["/BC"] = pikepdf.Array(bc)
    if tr is not None:
        m["/TR"] = tr(pdf)
    new_page(pdf, BACKDROP + "\nq /M gs " + MASKED + " Q",
             {"/ExtGState": {"/M": gs(SMask=pikepdf.Dictionary(m))}})
    pdf.save(path)


def inverse(pdf):
    return pdf.make_indirect(pikepdf.Dictionary({"/FunctionType": 2, "/Domain": [0, 1], "/C0": [1], "/C1": [0],
                                                 "/N": 1}))


def square(pdf):
    return pdf.make_indirect(pikepdf.Dictionary({"/FunctionType": 2, "/Domain": [0, 1], "/C0": [0], "/C1": [1],
                                                 "/N": 2}))


def smask_alpha(path, tr=None):
    pdf = pikepdf.new()
    content = "\n".join([
        "/A gs 0 0 1 rg 10 10 60 180 re f",
        "/B gs 1 0 0 rg 70 10 60 180 re f",
        "/C gs 0 1 0 rg 130 10 60 180 re f",
    ])
    g = form(pdf, content, group={"/CS": pikepdf.Name.DeviceRGB},
             resources={"/ExtGState": {"/A": gs(ca=0.3), "/B": gs(ca=0.65), "/C": gs(ca=1)}})
    m = {"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Alpha, "/G": g}
    if tr is not None:
        m["/TR"] = tr(pdf)
    new_page(pdf, BACKDROP + "\nq /M gs 0 0 0 rg 0 0 200 200 re f Q",
             {"/ExtGState": {"/M": gs(SMask=pikepdf.Dictionary(m))}})
    pdf.save(path)


def smask_objects(path):
    """A stroke, an image and a group under one luminosity mask (a horizontal ramp)."""
    pdf = pikepdf.new()
    ramp = "\n".join("%.3f g %d 0 10 200 re f" % (i / 19.0, i * 10) for i in range(20))
    g = form(pdf, ramp, group={"/CS": pikepdf.Name.DeviceGray})
    m = pikepdf.Dictionary({"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Luminosity, "/G": g})
    data = bytes(v for y in range(16) for x in range(16) for v in ((x * 16) % 256, (y * 16) % 256, 128))
    image = pdf.make_stream(zlib.compress(data), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=16,
                            Height=16, BitsPerComponent=8, ColorSpace=pikepdf.Name.DeviceRGB,
                            Filter=pikepdf.Name.FlateDecode)
    grp = form(pdf, "0 0.5 0 rg 10 150 180 40 re f 0 0 0.5 rg 30 140 140 30 re f", group={})
    content = "\n".join([
        BACKDROP,
        "q /M gs",
        "0 0 0 RG 12 w 10 20 m 190 20 l S",
        "q 180 0 0 80 10 45 cm /Im Do Q",
        "/G Do",
        "Q",
    ])
    new_page(pdf, content, {"/ExtGState": {"/M": gs(SMask=m)}, "/XObject": {"/Im": image, "/G": grp}})
    pdf.save(path)


def smask_text(path):
    pdf = pikepdf.new()
    ramp = "\n".join("%.3f g %d 0 10 200 re f" % (i / 19.0, i * 10) for i in range(20))
    g = form(pdf, ramp, group={"/CS": pikepdf.Name.DeviceGray})
    m = pikepdf.Dictionary({"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Luminosity, "/G": g})
    font = pikepdf.Dictionary({"/Type": pikepdf.Name.Font, "/Subtype": pikepdf.Name.Type1,
                               "/BaseFont": pikepdf.Name.Helvetica})
    content = "q /M gs 0 0 0.6 rg BT /F 40 Tf 10 120 Td (WMWMW) Tj 0 -70 Td (HHHHH) Tj ET Q"
    new_page(pdf, content, {"/ExtGState": {"/M": gs(SMask=m)}, "/Font": {"/F": font}})
    pdf.save(path)


GROUP_CONTENT = "\n".join([
    "/Mul gs 0 0.6 1 rg 20 20 110 160 re f",
    "/Half gs 1 0.4 0.6 rg 70 40 110 120 re f",
])


def group_page(path, isolated, knockout, alpha):
    pdf = pikepdf.new()
    x = form(pdf, GROUP_CONTENT, group={"/I": isolated, "/K": knockout},
             resources={"/ExtGState": {"/Mul": gs(BM=pikepdf.Name.Multiply), "/Half": gs(ca=0.5)}})
    new_page(pdf, BACKDROP + "\nq /A gs /X Do Q", {"/ExtGState": {"/A": gs(ca=alpha)}, "/XObject": {"/X": x}})
    pdf.save(path)


def knockout_page(path):
    """Overlapping half-transparent discs in a knockout group: the later one
    knocks out the earlier where they overlap."""
    pdf = pikepdf.new()
    def disc(cx, cy, r):
        k = 0.5523 * r
        return ("%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c f"
                % (cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                   cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))
    inner = "/H gs 0 0 1 rg " + disc(80, 100, 60) + " 1 0 0 rg " + disc(120, 100, 60) + " 0 0.6 0 rg 60 20 80 30 re f"
    x = form(pdf, inner, group={"/K": True, "/I": True}, resources={"/ExtGState": {"/H": gs(ca=0.5)}})
    new_page(pdf, "1 1 0.6 rg 0 0 200 200 re f /X Do", {"/XObject": {"/X": x}})
    pdf.save(path)


def form_inherit(path, group):
    """Forms that fill and stroke with the colour and line width the page set."""
    pdf = pikepdf.new()
    inner = "20 20 70 70 re f 20 150 m 180 150 l S 110 20 m 180 90 l S"
    x = form(pdf, inner, group={"/I": True} if group else None)
    content = "1 0 0 rg 0 0 1 RG 8 w q /A gs /X Do Q q 1 0 0 1 0 -10 cm 0.2 0.6 0.2 rg 14 w /X Do Q"
    new_page(pdf, "1 1 0.8 rg 0 0 200 200 re f " + content, {"/XObject": {"/X": x}, "/ExtGState": {"/A": gs(ca=0.6)}})
    pdf.save(path)


def form_alpha_nogroup(path):
    """A form without a group drawn at ca 0.5: each object is half transparent
    on its own, so the overlap is darker."""
    pdf = pikepdf.new()
    x = form(pdf, "0 0 1 rg 20 20 110 160 re f 70 40 110 120 re f")
    new_page(pdf, BACKDROP + "\nq /A gs /X Do Q", {"/ExtGState": {"/A": gs(ca=0.5)}, "/XObject": {"/X": x}})
    pdf.save(path)


def smask_in_groups(path):
    """Three groups of different boxes, each setting the same mask with the
    same matrix: the mask is rendered once."""
    pdf = pikepdf.new()
    ramp = "\n".join("%.3f g %d 0 10 200 re f" % (i / 19.0, i * 10) for i in range(20))
    g = form(pdf, ramp, group={"/CS": pikepdf.Name.DeviceGray})
    state = pdf.make_indirect(gs(SMask=pikepdf.Dictionary({"/Type": pikepdf.Name.Mask,
                                                          "/S": pikepdf.Name.Luminosity, "/G": g})))
    xs = {}
    for i in range(3):
        xs["/X%d" % i] = form(pdf, "/M gs 0 0 0.8 rg %d 10 50 180 re f" % (10 + 60 * i),
                              bbox=(5 + 60 * i, 5, 65 + 60 * i, 195), group={"/I": True},
                              resources={"/ExtGState": {"/M": state}})
    new_page(pdf, BACKDROP + "\nq /A gs /X0 Do /X1 Do /X2 Do Q",
             {"/ExtGState": {"/A": gs(ca=0.8)}, "/XObject": xs})
    pdf.save(path)


# --- Hostile ----------------------------------------------------------------------------

def hostile_self_group(path):
    pdf = pikepdf.new()
    x = form(pdf, "0 0 1 rg 10 10 50 50 re f /A gs /X Do", group={"/I": True})
    x.Resources = pikepdf.Dictionary({"/XObject": {"/X": x}, "/ExtGState": {"/A": gs(ca=0.9)}})
    new_page(pdf, "q /A gs /X Do Q", {"/XObject": {"/X": x}, "/ExtGState": {"/A": gs(ca=0.5)}})
    pdf.save(path)


def hostile_self_mask(path):
    """A mask whose group sets the same mask again, and draws a form that does."""
    pdf = pikepdf.new()
    g = form(pdf, "/M gs 1 g 0 0 200 200 re f /Y Do", group={"/CS": pikepdf.Name.DeviceGray})
    m = pdf.make_indirect(pikepdf.Dictionary({"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Luminosity, "/G": g}))
    state = pdf.make_indirect(gs(SMask=m))
    y = form(pdf, "/M gs 0.5 g 50 50 100 100 re f", group={})
    y.Resources = pikepdf.Dictionary({"/ExtGState": {"/M": state}})
    g.Resources = pikepdf.Dictionary({"/ExtGState": {"/M": state}, "/XObject": {"/Y": y}})
    new_page(pdf, "q /M gs 1 0 0 rg 0 0 200 200 re f /Y Do Q", {"/ExtGState": {"/M": state}, "/XObject": {"/Y": y}})
    pdf.save(path)


def hostile_huge_bbox(path):
    pdf = pikepdf.new()
    big = (-1e9, -1e9, 1e9, 1e9)
    g = form(pdf, "0.5 g -1000000 -1000000 2000000 2000000 re f", bbox=big, group={"/CS": pikepdf.Name.DeviceGray})
    m = pikepdf.Dictionary({"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Luminosity, "/G": g})
    x = form(pdf, "0 0 1 rg -1000000 -1000000 2000000 2000000 re f", bbox=big, group={"/I": True},
             matrix=[100000, 0, 0, 100000, 0, 0])
    new_page(pdf, "q /A gs /X Do Q q /M gs 1 0 0 rg 0 0 100 100 re f Q",
             {"/XObject": {"/X": x}, "/ExtGState": {"/A": gs(ca=0.5, BM=pikepdf.Name.Multiply), "/M": gs(SMask=m)}})
    pdf.save(path)


def hostile_deep_groups(path, depth=400):
    """Groups inside groups (each a different form), and many masks."""
    pdf = pikepdf.new()
    inner = form(pdf, "0 0 1 rg 10 10 30 30 re f", group={"/I": True})
    for i in range(depth):
        inner = form(pdf, "q /A gs /X Do Q 1 0 0 rg %d 100 2 2 re f" % (i % 190), group={"/I": True},
                     resources={"/XObject": {"/X": inner}, "/ExtGState": {"/A": gs(ca=0.99)}})
    masks = {}
    ops = ["q /A gs /X Do Q"]
    for i in range(600):
        g = form(pdf, "%.3f g 0 0 200 200 re f" % ((i % 10) / 10.0), group={"/CS": pikepdf.Name.DeviceGray})
        masks["/M%d" % i] = gs(SMask=pikepdf.Dictionary({"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Luminosity,
                                                         "/G": g}))
        ops.append("q /M%d gs 0 0 0 rg %d %d 8 8 re f Q" % (i, (i * 7) % 190, (i * 13) % 190))
    masks["/A"] = gs(ca=0.99)
    new_page(pdf, "\n".join(ops), {"/XObject": {"/X": inner}, "/ExtGState": masks})
    pdf.save(path)


def hostile_many_masked(path, count=20000):
    """Many small objects under one mask: the mask is rendered once."""
    pdf = pikepdf.new()
    g = form(pdf, "\n".join("%.2f g %d 0 20 200 re f" % (i / 9.0, i * 20) for i in range(10)),
             group={"/CS": pikepdf.Name.DeviceGray})
    m = pikepdf.Dictionary({"/Type": pikepdf.Name.Mask, "/S": pikepdf.Name.Luminosity, "/G": g})
    ops = ["q /M gs 0 0 0.5 rg"]
    for i in range(count):
        ops.append("%d %d 2 2 re f" % ((i * 7) % 198, (i * 11) % 198))
    ops.append("Q")
    new_page(pdf, "\n".join(ops), {"/ExtGState": {"/M": gs(SMask=m)}})
    pdf.save(path)


def all_fixtures():
    f = {}
    for mode in MODES:
        f["blend-" + mode] = lambda p, mode=mode: blend_mode(p, mode)
    f["blend-group"] = blend_group
    f["smask-luminosity"] = lambda p: smask_luminosity(p)
    f["smask-luminosity-bc"] = lambda p: smask_luminosity(p, bc=[1, 1, 1],
                                                          content="0 g 20 20 80 160 re f 0.5 g 110 20 70 70 re f")
    f["smask-luminosity-bc-gray"] = lambda p: smask_luminosity(p, bc=[0.6, 0.6, 0.6],
                                                               content="1 g 20 20 80 160 re f")
    # A group box smaller than the page: outside it the mask is the backdrop colour's.
    f["smask-bbox-bc"] = lambda p: smask_luminosity(p, bc=[1, 1, 1], content="0 g 20 20 80 80 re f",
                                                    bbox=(10, 10, 120, 120))
    f["smask-bbox"] = lambda p: smask_luminosity(p, content="1 g 20 20 80 80 re f", bbox=(10, 10, 120, 120))
    f["smask-luminosity-tr"] = lambda p: smask_luminosity(p, tr=inverse)
    f["smask-luminosity-tr-square"] = lambda p: smask_luminosity(p, tr=square)
    f["smask-alpha"] = lambda p: smask_alpha(p)
    f["smask-alpha-tr"] = lambda p: smask_alpha(p, tr=inverse)
    f["smask-objects"] = smask_objects
    f["smask-text"] = smask_text
    f["smask-in-groups"] = smask_in_groups
    f["group-isolated"] = lambda p: group_page(p, True, False, 1)
    f["group-non-isolated"] = lambda p: group_page(p, False, False, 1)
    f["group-isolated-alpha"] = lambda p: group_page(p, True, False, 0.6)
    f["group-non-isolated-alpha"] = lambda p: group_page(p, False, False, 0.6)
    f["group-knockout"] = knockout_page
    f["group-knockout-blend"] = lambda p: group_page(p, False, True, 1)
    f["form-inherit"] = lambda p: form_inherit(p, False)
    f["form-inherit-group"] = lambda p: form_inherit(p, True)
    f["form-alpha-nogroup"] = form_alpha_nogroup
    f["hostile-self-group"] = hostile_self_group
    f["hostile-self-mask"] = hostile_self_mask
    f["hostile-huge-bbox"] = hostile_huge_bbox
    f["hostile-deep-groups"] = hostile_deep_groups
    f["hostile-many-masked"] = hostile_many_masked
    return f


def main(argv):
    folder = argv[1]
    wanted = set(argv[2:])
    os.makedirs(folder, exist_ok=True)
    for name, make in all_fixtures().items():
        if not wanted or name in wanted:
            make(os.path.join(folder, name + ".pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
