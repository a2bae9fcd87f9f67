#!/usr/bin/python3
"""Annotation and form facts from outside tools, in the probe's line format.

  annot_oracles.py annots FILE...   pikepdf: per page and "Annots" element
      that is a dictionary (or stream):
      PAGE<TAB>SUBTYPE<TAB>X1 Y1 X2 Y2<TAB>F<TAB>AS<TAB>N
  annot_oracles.py fields FILE...   qpdf --json "acroform" "fields", one line
      per terminal field (the widget's object): OBJ<TAB>FULLNAME<TAB>TYPE<TAB>FLAGS<TAB>VALUE<TAB>DEFAULT
      (values joined by line breaks and trimmed as a field's text is)

Each file's lines follow a line "== FILE". Options: --password P.
A file the tool cannot read gives the line "!error".
"""
import json
import re
import subprocess
import sys

import pikepdf


def name_text(b):
    return "".join("?" if c < 0x20 or c == 0x7F else chr(c) for c in b) if b else "-"


def number(o):
    if isinstance(o, bool) or isinstance(o, (str, bytes)) or isinstance(o, (pikepdf.Name, pikepdf.String)):
        return None
    try:
        v = float(o)
    except (TypeError, ValueError):
        return None
    return v if v == v and abs(v) != float("inf") else None


def fixed2(v):
    s = "%.2f" % v
    return "0.00" if s == "-0.00" else s


def is_dict(o):
    return isinstance(o, (pikepdf.Dictionary, pikepdf.Stream))


def annots(path, password):
    with pikepdf.open(path, password=password) as pdf:
        for i, page in enumerate(pdf.pages):
            arr = page.obj.get("/Annots")
            if not isinstance(arr, pikepdf.Array):
                continue
            for a in arr:
                if not is_dict(a):
                    continue
                st = a.get("/Subtype")
                subtype = name_text(bytes(st.unparse()[1:])) if isinstance(st, pikepdf.Name) else "-"
                if isinstance(st, pikepdf.String):
                    subtype = name_text(bytes(st))
                r = a.get("/Rect")
                box = [0.0, 0.0, 0.0, 0.0]
                if isinstance(r, pikepdf.Array) and len(r) >= 4:
                    nums = [number(x) for x in r]
                    if all(n is not None for n in nums):
                        x1, y1, x2, y2 = [float(n) for n in nums[:4]]
                        box = [min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)]
                f = a.get("/F")
                fv = number(f)
                flags = (int(round(fv)) & 0xFFFF) if fv is not None else 0
                s = a.get("/AS")
                as_ = "-"
                if isinstance(s, pikepdf.Name):
                    as_ = name_text(s.unparse()[1:])
                elif isinstance(s, pikepdf.String):
                    as_ = name_text(bytes(s))
                has_n = "no"
                apd = a.get("/AP")
                if isinstance(apd, pikepdf.Dictionary):
                    n = apd.get("/N")
                    if isinstance(n, pikepdf.Stream):
                        has_n = "yes"
                    elif isinstance(n, pikepdf.Dictionary) and any(isinstance(n.get(k), pikepdf.Stream) for k in n.keys()):
                        has_n = "yes"
                print("%d\t%s\t%s\t%d\t%s\t%s" % (i + 1, subtype, " ".join(fixed2(v) for v in box), flags, as_, has_n))


def text_of(v):
    if isinstance(v, str) and re.match(r"^\d+ \d+ R$", v):
        return ""  # a dictionary (a signature) is no text
    if isinstance(v, str):
        if v.startswith("u:"):
            return v[2:]
        if v.startswith("b:"):
            return bytes.fromhex(v[2:]).decode("latin-1")
        if v.startswith("/"):
            return v[1:]
        return v
    if isinstance(v, list):
        return "\n".join(text_of(x) for x in v if isinstance(x, str))
    return ""


def prepare(s):
    s = re.sub(r"\r\n|\r", "\n", s)
    i, j = 0, len(s)
    while i < j and ord(s[i]) <= 32:
        i += 1
    while j > i and ord(s[j - 1]) <= 32:
        j -= 1
    return s[i:j]


def shown(s):
    return "".join("\\n" if c == "\n" else (" " if ord(c) < 0x20 or ord(c) == 0x7F else c) for c in s)


def fields(path, password):
    # qpdf writes no complete JSON for a document without a form.
    with pikepdf.open(path, password=password) as pdf:
        if not isinstance(pdf.Root.get("/AcroForm"), pikepdf.Dictionary):
            return
    args = ["qpdf", "--json", "--json-key=acroform"]
    if password is not None:
        args.append("--password=" + password)
    args += [path, "-"]
    p = subprocess.run(args, capture_output=True)
    if p.returncode not in (0, 3):
        print("!error")
        return
    data = json.loads(p.stdout.decode("utf-8", "replace"))
    # Widgets qpdf finds only on pages are no part of the field tree.
    unreachable = set(int(m) for m in re.findall(r"object (\d+) \d+ at offset \d+: this widget annotation is not reachable",
                                                p.stderr.decode("utf-8", "replace")))
    seen = set(unreachable)
    for f in data.get("acroform", {}).get("fields", []):
        # The terminal field's own dictionary: the widget (qpdf names the
        # parent field when a widget kid has no name of its own).
        obj = int(((f.get("annotation") or {}).get("object") or f["object"]).split()[0])
        if obj in seen or int(f["object"].split()[0]) in unreachable:
            continue
        seen.add(obj)
        ft = (f.get("fieldtype") or "")[1:] if (f.get("fieldtype") or "").startswith("/") else ""
        if ft not in ("Tx", "Btn", "Ch", "Sig"):
            ft = "-"
        print("%d\t%s\t%s\t%d\t%s\t%s" % (obj, shown(f.get("fullname", "")), ft, int(f.get("fieldflags", 0)) & 0xFFFFFFFF,
                                          shown(prepare(text_of(f.get("value")))),
                                          shown(prepare(text_of(f.get("defaultvalue"))))))


def main():
    what = sys.argv[1]
    rest = sys.argv[2:]
    password = None
    if "--password" in rest:
        k = rest.index("--password")
        password = rest[k + 1]
        del rest[k:k + 2]
    for path in rest:
        print("== " + path)
        sys.stdout.flush()
        try:
            (annots if what == "annots" else fields)(path, password if password is not None else "")
        except Exception:
            print("!error")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
