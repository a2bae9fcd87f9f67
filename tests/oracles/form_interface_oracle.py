#!/usr/bin/python3
"""Oracles of the form interface, each printing what the test compares:

  flags FILE            per field dictionary of the tree (depth first from
                        "Fields"): FULLNAME FF ("-" without an own "Ff")
  names FILE            per terminal field of qpdf --json (a widget without
                        a partial name stands for its parent): OBJ FULLNAME,
                        for the kinds Tx, Btn, Ch and Sig, sorted by OBJ
  values FILE NAME...   per name, the value pikepdf reads from the field of
                        that full name: NAME=VALUE (a name object without its
                        slash, an array joined by "|", "-" for none)
  xfdf FILE             the XFDF's fields read with xml.etree: FULLNAME=VALUE
                        (values joined by "|"), in document order
  fdf FILE              the FDF's fields read by pikepdf as a PDF object
                        file, printed as for xfdf
  xml FILE              the XML form data's fields read with xml.etree
                        (an element per field, its name or xfdf:original),
                        printed as for xfdf
  txt FILE              the text form data read with Python's csv module
                        (tab-separated, a row of names, a row of values;
                        lines of a value joined by "|"; a dot or backslash
                        inside a partial name written with a backslash
                        before it), printed as for xfdf
  flatten IN OURS DIR   the rectangles of IN's widgets; IN through qpdf
                        --generate-appearances and --flatten-annotations=all
                        and OURS drawn by pdftoppm -r 100 -gray; per widget
                        rectangle the share of its pixels that are dark
                        (below 128) in both pictures or light in both:
                        PAGE X1 Y1 X2 Y2 AGREEMENT
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import pikepdf

KINDS = {"/Tx", "/Btn", "/Ch", "/Sig"}


def qpdf_fields(path):
    out = subprocess.run(["qpdf", "--json", "--json-key=acroform", path], capture_output=True, check=False).stdout
    return json.loads(out)["acroform"]["fields"]


def flags(path):
    with pikepdf.open(path) as pdf:
        stack = list(reversed(list(pdf.Root.AcroForm.get("/Fields", []))))
        seen = set()
        while stack:
            f = stack.pop()
            if f.is_indirect:
                if f.objgen in seen:
                    continue
                seen.add(f.objgen)
            print("%s\t%s" % (full_name(f), f.Ff if "/Ff" in f else "-"))
            stack.extend(reversed(list(f.get("/Kids", []))))


def names(path):
    seen = {}
    for f in qpdf_fields(path):
        if f["fieldtype"] not in KINDS:
            continue
        obj = f["object"] if f["partialname"] or not f["parent"] else f["parent"]
        seen[int(obj.split()[0])] = f["fullname"]
    for number in sorted(seen):
        print("%d\t%s" % (number, seen[number]))


def full_name(field):
    parts = []
    depth = 0
    while field is not None and depth < 64:
        if "/T" in field:
            parts.append(str(field.T))
        field = field.get("/Parent")
        depth += 1
    return ".".join(reversed(parts))


def value_text(v):
    if v is None:
        return "-"
    if isinstance(v, pikepdf.Name):
        return str(v)[1:]
    if isinstance(v, pikepdf.Array):
        return "|".join(value_text(x) for x in v)
    return str(v)


def values(path, wanted):
    found = {}
    with pikepdf.open(path) as pdf:
        stack = list(pdf.Root.AcroForm.Fields)
        while stack:
            f = stack.pop()
            name = full_name(f)
            if name in wanted and name not in found:
                v = f.get("/V")
                if v is None and "/Parent" in f and "/T" not in f:
                    v = f.Parent.get("/V")
                found[name] = value_text(v)
            stack.extend(f.get("/Kids", []))
    for name in wanted:
        print("%s=%s" % (name, found.get(name, "-")))


def xfdf(path):
    ns = "{http://ns.adobe.com/xfdf/}"
    root = ET.parse(path).getroot()
    assert root.tag == ns + "xfdf", root.tag

    def walk(element, prefix):
        for field in element.findall(ns + "field"):
            name = prefix + field.get("name")
            vs = [v.text or "" for v in field.findall(ns + "value")]
            if vs:
                print("%s=%s" % (name, "|".join(vs)))
            walk(field, name + ".")

    for fields in root.findall(ns + "fields"):
        walk(fields, "")


def fdf(path):
    with pikepdf.open(path) as pdf:
        def walk(fields, prefix):
            for field in fields:
                name = prefix + str(field.T)
                if "/V" in field:
                    print("%s=%s" % (name, value_text(field.V)))
                walk(field.get("/Kids", []), name + ".")

        walk(pdf.Root.FDF.get("/Fields", []), "")


def xml_data(path):
    original = "{http://ns.adobe.com/xfdf-transition/}original"
    root = ET.parse(path).getroot()
    assert root.tag == "fields", root.tag

    def walk(element, prefix):
        for field in element:
            if field.tag == "value" and field.get(original) is None:
                continue
            name = prefix + (field.get(original) or field.tag)
            listed = [v.text or "" for v in field if v.tag == "value" and v.get(original) is None]
            if listed:
                print("%s=%s" % (name, "|".join(listed)))
            elif len(field) == 0:
                print("%s=%s" % (name, field.text or ""))
            walk(field, name + ".")

    walk(root, "")


def txt(path):
    import csv
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = [r for r in csv.reader(f, delimiter="\t") if r]
    if not rows:
        return  # a form without fields
    assert len(rows) == 2, rows
    for name, value in zip(rows[0], rows[1]):
        name = re.sub(r"\\([.\\])", r"\1", name)
        print("%s=%s" % (name, value.replace("\r\n", "|")))


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    tokens = []
    i = 0
    while len(tokens) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] != b"\n":
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        tokens.append(data[i:j])
        i = j
    w, h = int(tokens[1]), int(tokens[2])
    return w, h, data[i + 1:]


def flatten(source, ours, folder):
    rects = []
    with pikepdf.open(source) as pdf:
        for n, page in enumerate(pdf.pages):
            box = [float(x) for x in page.mediabox]
            for a in page.get("/Annots", []):
                if a.get("/Subtype") == "/Widget" and "/Rect" in a:
                    r = [float(x) for x in a.Rect]
                    rects.append((n, box, min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])))
    generated = os.path.join(folder, "generated.pdf")
    theirs = os.path.join(folder, "theirs.pdf")
    subprocess.run(["qpdf", "--generate-appearances", source, generated], check=False)
    subprocess.run(["qpdf", "--flatten-annotations=all", generated, theirs], check=False)
    pictures = {}
    for tag, path in (("theirs", theirs), ("ours", ours)):
        prefix = os.path.join(folder, tag)
        subprocess.run(["pdftoppm", "-r", "100", "-gray", path, prefix], check=True)
        pictures[tag] = sorted(p for p in os.listdir(folder) if p.startswith(tag + "-") and p.endswith(".pgm"))
    scale = 100.0 / 72.0
    for n, box, x1, y1, x2, y2 in rects:
        images = [read_pgm(os.path.join(folder, pictures[t][n])) for t in ("theirs", "ours")]
        w, h, _ = images[0]
        same = total = 0
        for y in range(max(0, int((box[3] - y2) * scale)), min(h, int((box[3] - y1) * scale) + 1)):
            for x in range(max(0, int((x1 - box[0]) * scale)), min(w, int((x2 - box[0]) * scale) + 1)):
                a = images[0][2][y * w + x] < 128
                b = images[1][2][y * images[1][0] + x] < 128 if y < images[1][1] and x < images[1][0] else False
                same += a == b
                total += 1
        print("%d\t%.1f %.1f %.1f %.1f\t%.3f" % (n + 1, x1, y1, x2, y2, 1.0 if total == 0 else same / total))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "flags":
        flags(sys.argv[2])
    elif command == "names":
        names(sys.argv[2])
    elif command == "values":
        values(sys.argv[2], sys.argv[3:])
    elif command == "xfdf":
        xfdf(sys.argv[2])
    elif command == "fdf":
        fdf(sys.argv[2])
    elif command == "xml":
        xml_data(sys.argv[2])
    elif command == "txt":
        txt(sys.argv[2])
    elif command == "flatten":
        flatten(sys.argv[2], sys.argv[3], sys.argv[4])
