#!/usr/bin/python3
"""Outside views of a PDF for comparing a document before and after a save.

  writer_oracles.py summary FILE [PASSWORD]   one JSON object: pages (boxes,
      rotation, content operators by pikepdf.parse_content_stream, resources
      with their decoded data, annotations), catalog entries, Info without
      "ModDate", the first ID element, and from qpdf --json the outlines,
      the form fields and the attachments (bytes by --show-attachment).
      Object numbers, filters and the shape of the page tree do not show.
  writer_oracles.py pages FILE [PASSWORD]     the pages of the summary
      without their annotations.
  writer_oracles.py fixture OUT        a document with a two-level page tree,
      inherited boxes, rotation and resources, an outline, a text field named
      "Total" (its font in the form's resources), an attachment, a named
      destination with an outline item going there, page labels, output
      intents and Info.
"""
import hashlib
import json
import struct
import subprocess
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

SKIP_KEYS = {"/Parent", "/P", "/Length", "/Filter", "/DecodeParms", "/Pages", "/Kids", "/Count",
             "/StructParents", "/First", "/Last", "/Next", "/Prev"}


def single(number):
    """A number as the nearest single-precision value: the engine reads real
    numbers in single precision and writes them with six decimals."""
    return struct.unpack("f", struct.pack("f", float(number)))[0]


def canon(obj, pages, depth=0, stack=None):
    stack = stack or set()
    if depth > 14:
        return "<deep>"
    if isinstance(obj, pikepdf.Object) and obj.is_indirect:
        key = obj.objgen
        if key in pages:
            return "page#%d" % pages[key]
        if key in stack:
            return "<cycle>"
        stack = stack | {key}
    if isinstance(obj, pikepdf.Stream):
        try:
            data = hashlib.sha256(obj.read_bytes()).hexdigest()
        except pikepdf.PdfError:
            data = hashlib.sha256(obj.read_raw_bytes()).hexdigest()
        return {"dict": {k: canon(obj[k], pages, depth + 1, stack) for k in sorted(obj.keys()) if k not in SKIP_KEYS},
                "data": data}
    if isinstance(obj, Dictionary):
        return {k: canon(obj[k], pages, depth + 1, stack) for k in sorted(obj.keys()) if k not in SKIP_KEYS}
    if isinstance(obj, Array):
        return [canon(v, pages, depth + 1, stack) for v in obj]
    if isinstance(obj, Name):
        return str(obj)
    if isinstance(obj, String):
        return "s:" + bytes(obj).hex()
    if isinstance(obj, bool):
        return obj
    if isinstance(obj, (int, float)) or type(obj).__name__ == "Decimal":
        return single(obj)
    try:
        return single(obj)
    except (TypeError, ValueError):
        return str(obj)


def inherited(page, key):
    node = page
    for _ in range(64):
        if key in node:
            return node[key]
        if "/Parent" not in node:
            return None
        node = node.Parent
    return None


def operators(page):
    out = []
    for operands, op in pikepdf.parse_content_stream(page):
        if isinstance(operands, pikepdf.PdfInlineImage) or any(isinstance(o, pikepdf.PdfInlineImage) for o in operands):
            images = [o for o in operands if isinstance(o, pikepdf.PdfInlineImage)]
            out.append([str(op)] + [hashlib.sha256(i.unparse()).hexdigest() for i in images])
            continue
        out.append([str(op)] + [str(canon(o, {})) for o in operands])
    return out


def qpdf_json(path, password):
    args = ["qpdf", "--json", "--json-key=outlines", "--json-key=acroform", "--json-key=attachments"]
    if password:
        args.append("--password=" + password)
    run = subprocess.run(args + [path], capture_output=True, check=False)
    try:
        data = json.loads(run.stdout)
    except ValueError:
        # Some damaged files make qpdf write JSON it cannot finish.
        return {"qpdf-json": "unreadable"}

    def outlines(items):
        return [{"title": i.get("title"), "destpage": i.get("destpageposfrom1"), "kids": outlines(i.get("kids", []))}
                for i in items]

    fields = sorted((f.get("fullname"), f.get("fieldtype"), str(f.get("value")), f.get("pageposfrom1"))
                    for f in data.get("acroform", {}).get("fields", []))
    attachments = {}
    for key, value in sorted(data.get("attachments", {}).items()):
        args = ["qpdf", "--show-attachment=" + key] + (["--password=" + password] if password else []) + [path]
        blob = subprocess.run(args, capture_output=True, check=False).stdout
        attachments[key] = {"filename": value.get("preferredname"), "sha": hashlib.sha256(blob).hexdigest()}
    return {"outlines": outlines(data.get("outlines", [])), "fields": fields, "attachments": attachments}


def summary(path, password=""):
    pdf = pikepdf.open(path, password=password)
    pages = {p.obj.objgen: i for i, p in enumerate(pdf.pages)}
    result = {"pages": []}
    for page in pdf.pages:
        obj = page.obj
        entry = {
            # A page without a media box is written with US Letter, the size it is shown at.
            "mediabox": canon(inherited(obj, "/MediaBox") or Array([0, 0, 612, 792]), pages),
            "cropbox": canon(inherited(obj, "/CropBox"), pages),
            "rotate": int(inherited(obj, "/Rotate") or 0),
            "operators": operators(page),
            # A page without resources is written with an empty dictionary (they are required).
            "resources": canon(inherited(obj, "/Resources") or Dictionary(), pages),
            "annotations": [canon(a, pages) for a in obj.get("/Annots", [])],
        }
        result["pages"].append(entry)
    root = pdf.Root
    result["catalog"] = {k: canon(root[k], pages) for k in sorted(root.keys())
                         if k not in ("/Pages", "/Outlines", "/AcroForm", "/Names", "/Metadata")}
    info = pdf.trailer.get("/Info")
    result["info"] = {k: canon(info[k], pages) for k in sorted(info.keys()) if k != "/ModDate"} if info else {}
    ident = pdf.trailer.get("/ID")
    result["id0"] = bytes(ident[0]).hex() if ident is not None and len(ident) > 0 else ""
    result.update(qpdf_json(path, password))
    return result


def fixture(out):
    pdf = pikepdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    resources = Dictionary(Font=Dictionary(F1=font))
    node = pdf.make_indirect(Dictionary(Type=Name.Pages, Kids=Array(), Count=0, MediaBox=[0, 0, 300, 400],
                                        Rotate=90, Resources=resources))
    root_pages = pdf.Root.Pages
    root_pages.Kids.append(node)
    pages = []
    for i in range(3):
        text = b"BT /F1 12 Tf 20 %d Td (Page %d) Tj ET" % (100 + i, i + 1)
        page = pdf.make_indirect(Dictionary(Type=Name.Page, Parent=node, Contents=pdf.make_stream(text)))
        node.Kids.append(page)
        pages.append(page)
    node.Count = 3
    root_pages.Count = 3
    widget = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("Total"),
                                          V=String("42"), Rect=[10, 10, 100, 30], P=pages[0]))
    pages[0].Annots = Array([widget])
    widget.DA = String("/Helv 0 Tf 0 g")
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    pdf.Root.AcroForm = Dictionary(Fields=Array([widget]), DA=String("/Helv 0 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=helv)))
    with pdf.open_outline() as outline:
        outline.root.append(pikepdf.OutlineItem("Start", 0))
        outline.root.append(pikepdf.OutlineItem("End", 2))
    # A named destination ("Middle", page 2) and an outline item going there by name.
    pdf.Root.Names = Dictionary(Dests=Dictionary(Names=Array([String("Middle"), Array([pages[1], Name.Fit])])))
    outlines = pdf.Root.Outlines
    last = outlines.Last
    named = pdf.make_indirect(Dictionary(Title=String("Named"), Parent=outlines, Prev=last, Dest=String("Middle")))
    last.Next = named
    outlines.Last = named
    outlines.Count = int(outlines.Count) + 1
    pdf.attachments["note.txt"] = pikepdf.AttachedFileSpec(pdf, b"attached bytes\n", mime_type="text/plain")
    pdf.Root.PageLabels = Dictionary(Nums=Array([0, Dictionary(S=Name.r)]))
    pdf.Root.OutputIntents = Array([Dictionary(Type=Name.OutputIntent, S=Name.GTS_PDFA1,
                                               OutputConditionIdentifier=String("sRGB"))])
    pdf.docinfo["/Title"] = "Writer fixture"
    pdf.docinfo["/CreationDate"] = "D:20240102030405Z"
    pdf.save(out)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "pages":
        pages = summary(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")["pages"]
        for page in pages:
            page.pop("annotations")
        print(json.dumps(pages, sort_keys=True))
    elif len(sys.argv) >= 3 and sys.argv[1] == "summary":
        print(json.dumps(summary(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""), sort_keys=True))
    elif len(sys.argv) == 3 and sys.argv[1] == "fixture":
        fixture(sys.argv[2])
    else:
        sys.exit(__doc__)
