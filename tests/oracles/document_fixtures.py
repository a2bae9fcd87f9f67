#!/usr/bin/python3
"""Fixtures of the document-model tests, made with pikepdf and qpdf.

  document_fixtures.py DIR   writes the files below into DIR (made when missing).
"""
import os
import re
import subprocess
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, Pdf, String


def blank(n=3):
    pdf = Pdf.new()
    for _ in range(n):
        pdf.add_blank_page(page_size=(612, 792))
    return pdf


def plain(path):
    pdf = blank(3)
    p = pdf.pages
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    p[0].obj.Resources = Dictionary(Font=Dictionary(F1=font))
    p[2].obj.CropBox = Array([0, 100, 612, 892])
    p[2].obj.MediaBox = Array([0, 0, 612, 992])
    pdf.Root.Names = Dictionary(Dests=Dictionary(Names=Array([
        String("chap1"), Array([p[0].obj, Name.XYZ, 100, 700, 0]),
        String("chap2"), Array([p[1].obj, Name.FitH, 500]),
        String("fitr"), Array([p[2].obj, Name.FitR, 300, 400, 100, 200]),
        String("nulls"), Array([p[0].obj, Name.XYZ, None, None, None]),
    ])))
    with pdf.open_outline() as outline:
        b = pikepdf.OutlineItem("B", 1)
        b.children.append(pikepdf.OutlineItem("B1", 2))
        b.children.append(pikepdf.OutlineItem("B2", 0))
        b.is_closed = True
        outline.root.extend([pikepdf.OutlineItem("A", 0), b, pikepdf.OutlineItem("C \u00e9", 2)])
    pdf.docinfo["/Title"] = "Hello"
    pdf.docinfo["/Author"] = "\u00c4nne"
    pdf.docinfo["/Subject"] = "Sub"
    pdf.docinfo["/Keywords"] = "k1, k2"
    pdf.docinfo["/Creator"] = "Writer"
    pdf.docinfo["/Producer"] = "Press"
    pdf.docinfo["/CreationDate"] = "D:20240131235959+01'00'"
    pdf.docinfo["/ModDate"] = "D:2024"
    pdf.attachments["note.txt"] = pikepdf.AttachedFileSpec(pdf, b"hello world\n", filename="note.txt",
                                                           mime_type="text/plain")
    pdf.save(path)


def startxref_off(src, path, delta):
    data = open(src, "rb").read()
    m = list(re.finditer(rb"startxref\s+(\d+)", data))[-1]
    value = int(m.group(1)) + delta
    data = data[:m.start(1)] + str(value).encode() + data[m.end(1):]
    open(path, "wb").write(data)


def prev_cycle(path):
    # A classic table whose trailer's "Prev" names its own section.
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        b"<< /Title (Cycle) >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 5\n0000000000 65535 f \n"
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (xref, xref)
    open(path, "wb").write(bytes(out))


def outline_item(pdf, title, page=None, **extra):
    d = Dictionary(Title=String(title), **extra)
    if page is not None:
        d.Dest = Array([page.obj, Name.Fit])
    return pdf.make_indirect(d)


def hostile_outlines(path, kind):
    pdf = blank(2)
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines))
    pdf.Root.Outlines = root
    a = outline_item(pdf, "A", pdf.pages[0], Parent=root)
    b = outline_item(pdf, "B", pdf.pages[1], Parent=root)
    c = outline_item(pdf, "C", pdf.pages[0], Parent=root)
    root.First, root.Last = a, c
    if kind == "self":
        a.First = a
        a.Next = b
        b.Next = c
    elif kind == "nextloop":
        a.Next, b.Next, c.Next = b, c, a
    elif kind == "prev":
        a.Prev = c
        a.Next, b.Next = b, c
    elif kind == "deep":
        parent = a
        for i in range(5000):
            child = outline_item(pdf, "D%d" % i, pdf.pages[i % 2], Parent=parent)
            parent.First = parent.Last = child
            parent.Count = 1
            parent = child
        a.Next, b.Next = b, c
    pdf.save(path)


def name_trees(path):
    pdf = blank(3)
    p = pdf.pages
    leaf = lambda *pairs: pdf.make_indirect(Dictionary(Names=Array(list(pairs))))
    l1 = leaf(String("a"), Array([p[0].obj, Name.Fit]), String("b"), Array([p[1].obj, Name.Fit]),
              String("odd"))
    l2 = leaf(String("a"), Array([p[2].obj, Name.Fit]), String("c"), Array([p[2].obj, Name.FitV, 20]))
    mid = pdf.make_indirect(Dictionary(Kids=Array([l2])))
    top = pdf.make_indirect(Dictionary(Kids=Array([l1, mid, 7])))
    mid.Kids.append(top)  # a loop back to the top
    deep = leaf(String("d"), Array([p[1].obj, Name.XYZ, 1, 2, 3]))
    node = deep
    for _ in range(3):
        node = pdf.make_indirect(Dictionary(Kids=Array([node])))
    l2.Names.extend([String("e"), Array([p[0].obj, Name.FitBH, 10, 20, 30, 40])])
    top.Kids.append(node)
    pdf.Root.Names = Dictionary(Dests=top)
    pdf.save(path)


def catalog_entries(path):
    pdf = blank(2)
    pdf.Root.OpenAction = Array([pdf.pages[1].obj, Name.FitH, 50, 60, 70, 80])
    pdf.Root.Metadata = pdf.make_stream(b"<x:xmpmeta><unclosed>", Type=Name.Metadata, Subtype=Name.XML)
    pdf.Root.PageMode = Name.UseOutlines
    pdf.Root.Dests = Dictionary(old=Array([pdf.pages[1].obj, Name.XYZ, 5, 6, 0]),
                                olddict=Dictionary(D=Array([pdf.pages[0].obj, Name.Fit])))
    # Saved as it stands: pikepdf would replace the broken packet.
    pdf.save(path, fix_metadata_version=False)


def actions(path):
    pdf = blank(3)
    p = pdf.pages
    pdf.Root.Names = Dictionary(Dests=Dictionary(Names=Array([String("there"), Array([p[2].obj, Name.Fit])])))
    nxt = pdf.make_indirect(Dictionary(S=Name.Named, N=Name.NextPage))
    uri = lambda u: pdf.make_indirect(Dictionary(S=Name.URI, URI=String(u)))
    goto = pdf.make_indirect(Dictionary(S=Name.GoTo, D=String("there"), Next=Array([nxt, nxt])))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines))
    items = [
        Dictionary(Title=String("named"), A=nxt),
        Dictionary(Title=String("print"), A=Dictionary(S=Name.Named, N=Name.Print)),
        Dictionary(Title=String("goto"), A=goto),
        Dictionary(Title=String("web"), A=uri("https://example.org/a?b=c")),
        Dictionary(Title=String("js"), A=uri("javascript:alert(1)")),
        Dictionary(Title=String("file"), A=uri("file:///etc/passwd")),
        Dictionary(Title=String("mail"), A=uri("mailto:someone@example.org")),
        Dictionary(Title=String("launch"), A=Dictionary(S=Name.Launch, F=String("/bin/sh"))),
    ]
    made = [pdf.make_indirect(d) for d in items]
    for i, d in enumerate(made):
        d.Parent = root
        if i + 1 < len(made):
            d.Next = made[i + 1]
        if i > 0:
            d.Prev = made[i - 1]
    root.First, root.Last = made[0], made[-1]
    pdf.Root.Outlines = root
    pdf.Root.OpenAction = goto
    pdf.save(path)


def catalog_write(path):
    """Three pages with what the catalog models and what it does not."""
    pdf = blank(3)
    p = pdf.pages
    with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
        meta["dc:title"] = "Alt"
        meta["pdfaid:part"] = "3"
        meta["pdfaid:conformance"] = "B"
        meta["xmpMM:DocumentID"] = "uuid:keep-me"
    pdf.docinfo["/Title"] = "Alt"
    pdf.docinfo["/Author"] = "Ann"
    pdf.docinfo["/CreationDate"] = "D:20200102030405+01'00'"
    pdf.docinfo["/Trapped"] = Name("/False")
    pdf.Root.PageLabels = Dictionary(Nums=Array([0, Dictionary(S=Name.r)]))
    pdf.Root.OutputIntents = Array([Dictionary(Type=Name.OutputIntent, S=Name.GTS_PDFA1,
                                               OutputConditionIdentifier=String("sRGB"))])
    pdf.Root.ViewerPreferences = Dictionary(DisplayDocTitle=True)
    pdf.Root.Lang = String("de-DE")
    pdf.Root.MarkInfo = Dictionary(Marked=True)
    pdf.Root.PageMode = Name.UseOutlines
    pdf.Root.OpenAction = Array([p[1].obj, Name.Fit])
    js = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String("app.alert(1)")))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines))
    items = [pdf.make_indirect(Dictionary(Title=String("One"), Dest=Array([p[0].obj, Name.Fit]))),
             pdf.make_indirect(Dictionary(Title=String("Two"), Dest=Array([p[1].obj, Name.Fit]))),
             pdf.make_indirect(Dictionary(Title=String("Script"), A=js)),
             pdf.make_indirect(Dictionary(Title=String("Named"), Dest=String("third")))]
    for i, d in enumerate(items):
        d.Parent = root
        if i + 1 < len(items):
            d.Next = items[i + 1]
        if i > 0:
            d.Prev = items[i - 1]
    root.First, root.Last, root.Count = items[0], items[-1], len(items)
    pdf.Root.Outlines = root
    pdf.Root.Names = Dictionary(
        Dests=Dictionary(Names=Array([String("first"), Array([p[0].obj, Name.Fit]),
                                      String("second"), Array([p[1].obj, Name.Fit]),
                                      String("third"), Array([p[2].obj, Name.XYZ, 10, 20, 0])])),
        JavaScript=Dictionary(Names=Array([String("init"), js])))
    pdf.attachments["a.txt"] = pikepdf.AttachedFileSpec(pdf, b"first file\n", filename="a.txt", mime_type="text/plain")
    pdf.save(path)


def qpdf(*args):
    subprocess.run(["qpdf"] + list(args), check=False, capture_output=True)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    j = lambda name: os.path.join(out, name)
    plain(j("plain.pdf"))
    startxref_off(j("plain.pdf"), j("startxref_off7.pdf"), 7)
    prev_cycle(j("prev_cycle.pdf"))
    qpdf("--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--", j("plain.pdf"), j("rc4_128_empty.pdf"))
    qpdf("--encrypt", "user", "owner", "256", "--", j("plain.pdf"), j("aes256.pdf"))
    for kind in ("self", "nextloop", "prev", "deep"):
        hostile_outlines(j("outlines_%s.pdf" % kind), kind)
    name_trees(j("name_trees.pdf"))
    catalog_entries(j("catalog_entries.pdf"))
    actions(j("actions.pdf"))
    catalog_write(j("catalog_write.pdf"))
    # Attachments with hostile names, added by qpdf.
    payload = j("payload.txt")
    with open(payload, "wb") as f:
        f.write(b"payload\n")
    names = ["../../evil", "/etc/passwd", "a\\b\\c.txt", "..", "CON", "ok.txt"]
    args = []
    for i, name in enumerate(names):
        args += ["--add-attachment", payload, "--key=k%d" % i, "--filename=" + name, "--mimetype=text/plain", "--"]
    qpdf(j("plain.pdf"), j("attachments.pdf"), *args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
