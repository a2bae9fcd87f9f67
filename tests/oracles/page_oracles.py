#!/usr/bin/python3
"""Outside views of a document's pages, in the line forms of pdfprobe.

  page_oracles.py pages FILE...      qpdf --show-npages and pdfinfo -box,
                                     normalised to "pages N" and
                                     "P media X1 Y1 X2 Y2 crop X1 Y1 X2 Y2
                                     rotate R userunit U size W H"; a file
                                     where qpdf and pdfinfo disagree on the
                                     count (or either fails) is "skip ...".
  page_oracles.py resources FILE...  pikepdf: per page and non-empty category
                                     "P CATEGORY NAME..." of the resources
                                     that apply to the page.
  page_oracles.py contents FILE      pikepdf: "P N..." the object numbers of
                                     each page's content streams.
Each file's lines follow a line "== FILE".
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pikepdf  # noqa: E402
from pikepdf_objects import name_text, raw_name  # noqa: E402

CATEGORIES = ["ColorSpace", "Font", "ExtGState", "Pattern", "Shading", "XObject"]


# An outside tool reads a file of a few megabytes in well under a second;
# one that runs for long is stuck in a loop of its own (pdfinfo on one corpus
# file) and the file is left out.
def run(args):
    try:
        p = subprocess.run(args, capture_output=True, timeout=15)
    except subprocess.TimeoutExpired:
        return None, b""
    return p.returncode, p.stdout


def fixed2(v: float) -> str:
    s = "%.2f" % v
    return "0.00" if s == "-0.00" else s


def plain(v: float) -> str:
    s = ("%.6f" % v).rstrip("0").rstrip(".")
    return s or "0"


def inherited(page, key):
    node = page
    seen = set()
    while node is not None and isinstance(node, pikepdf.Dictionary):
        og = node.objgen
        if og != (0, 0):
            if og in seen:
                return None
            seen.add(og)
        if key in node:
            return node[key]
        node = node.get("/Parent")
    return None


def user_units(path):
    try:
        with pikepdf.open(path) as pdf:
            out = []
            for page in pdf.pages:
                unit = 1.0
                node, seen = page.obj, set()
                while isinstance(node, pikepdf.Dictionary):
                    if node.objgen in seen:
                        break
                    seen.add(node.objgen)
                    value = node.get("/UserUnit")
                    if value is None:
                        unit = 1.0 if node is page.obj or node.objgen == page.obj.objgen else unit
                        break
                    try:
                        unit = float(value)
                    except (TypeError, ValueError):
                        unit = 1.0
                        break
                    if unit > 0:
                        break
                    node = node.get("/Parent")
                out.append(unit if unit > 0 else 1.0)
            return out
    except Exception:
        return None


BOX = re.compile(rb"^Page\s+(\d+) (MediaBox|CropBox):\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)")
ROT = re.compile(rb"^Page\s+(\d+) rot:\s+(-?\d+)")
SIZE = re.compile(rb"^Page\s+(\d+) size:\s+(\S+) x (\S+) pts")


def pages(path):
    rc, out = run(["qpdf", "--show-npages", path])
    if rc not in (0, 3) or not out.strip().isdigit():
        return ["skip qpdf"]
    n = int(out.strip())
    rc, info = run(["pdfinfo", path])
    m = re.search(rb"^Pages:\s+(\d+)", info or b"", re.M)
    if rc != 0 or not m or int(m.group(1)) != n:
        return ["skip count"]
    lines = ["pages %d" % n]
    if n == 0:
        return lines
    rc, info = run(["pdfinfo", "-box", "-f", "1", "-l", str(n), path])
    if rc != 0:
        return ["skip pdfinfo"]
    pg = {}
    for line in info.splitlines():
        b = BOX.match(line)
        if b:
            vals = [float(x) for x in b.groups()[2:]]
            x1, x2 = sorted((vals[0], vals[2]))
            y1, y2 = sorted((vals[1], vals[3]))
            pg.setdefault(int(b.group(1)), {})[b.group(2).decode()] = (x1, y1, x2, y2)
            continue
        r = ROT.match(line)
        if r:
            pg.setdefault(int(r.group(1)), {})["rot"] = int(r.group(2)) % 360
            continue
        s = SIZE.match(line)
        if s:
            pg.setdefault(int(s.group(1)), {})["size"] = (float(s.group(2)), float(s.group(3)))
    units = user_units(path)
    if units is not None and len(units) != n:
        units = None
    for p in range(1, n + 1):
        d = pg.get(p)
        if not d or "MediaBox" not in d or "CropBox" not in d:
            return ["skip boxes"]
        u = plain(units[p - 1]) if units else "?"
        w, h = d.get("size", (0, 0))
        if d.get("rot", 0) in (90, 270):  # pdfinfo prints the unrotated size
            w, h = h, w
        lines.append("%d media %s crop %s rotate %d userunit %s size %s %s" % (
            p, " ".join(fixed2(v) for v in d["MediaBox"]), " ".join(fixed2(v) for v in d["CropBox"]),
            d.get("rot", 0), u, fixed2(w), fixed2(h)))
    return lines


def present(obj):
    try:
        if obj is None:
            return False
        if isinstance(obj, pikepdf.Object) and obj.is_indirect and obj.objgen == (0, 0):
            return False
        return not (isinstance(obj, pikepdf.Object) and obj._type_code == pikepdf.ObjectType.null)
    except Exception:
        return False


def resources(path):
    lines = []
    with pikepdf.open(path) as pdf:
        for i, page in enumerate(pdf.pages, 1):
            res = inherited(page.obj, "/Resources")
            if not isinstance(res, pikepdf.Dictionary):
                continue
            for cat in CATEGORIES:
                sub = res.get("/" + cat)
                if not isinstance(sub, pikepdf.Dictionary):
                    continue
                names = []
                for key in sub.keys():
                    value = sub.get(key)
                    if not present(value):
                        continue
                    if cat == "XObject":
                        if not isinstance(value, pikepdf.Stream) or str(value.get("/Subtype")) not in ("/Image", "/Form"):
                            continue
                    names.append(raw_name(pikepdf.Name(key)))
                if names:
                    lines.append("%d %s %s" % (i, cat, " ".join(name_text(n) for n in sorted(names))))
    return lines


def contents(path):
    lines = []
    with pikepdf.open(path) as pdf:
        for i, page in enumerate(pdf.pages, 1):
            c = page.obj.get("/Contents")
            nums = []
            if isinstance(c, pikepdf.Stream):
                nums.append(c.objgen[0])
            elif isinstance(c, pikepdf.Array):
                for e in c:
                    if isinstance(e, pikepdf.Stream) and e.is_indirect:
                        nums.append(e.objgen[0])
            lines.append(" ".join([str(i)] + [str(n) for n in nums]))
    return lines


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("pages", "resources", "contents"):
        print(__doc__, file=sys.stderr)
        return 2
    what = {"pages": pages, "resources": resources, "contents": contents}[sys.argv[1]]
    for path in sys.argv[2:]:
        print("== " + path)
        try:
            lines = what(path)
        except Exception as e:  # noqa: BLE001 - a file the oracle cannot read is skipped
            lines = ["skip " + type(e).__name__]
        for line in lines:
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
