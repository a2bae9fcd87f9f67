#!/usr/bin/python3
"""Link fixtures for the viewer's tests, and pikepdf's view of a file's links.

  link_fixtures.py make OUT.pdf     a five-page document whose first page holds
                                    links of every kind the viewer follows (explicit,
                                    named and GoTo destinations, named actions, URIs,
                                    a cycle of Next actions), two notes and four
                                    file attachments with awkward names
  link_fixtures.py hostile OUT.pdf  one page whose notes, link and attachment carry
                                    text that looks like markup (tags, a table, an
                                    image of a local file), CR and CR LF line breaks
                                    and a contents entry of a million characters
  link_fixtures.py dump IN.pdf      one JSON object per annotation: page, subtype,
                                    rect, T, Contents, URI, named action, and the
                                    destination pikepdf resolves (page index,
                                    top or null, mode)
"""
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def page_box(i):
    # Page 2 has a crop box away from the origin.
    return [50, 60, 562, 752] if i == 2 else [0, 0, 612, 792]


def make(out):
    pdf = pikepdf.new()
    for i in range(5):
        box = page_box(i)
        content = pdf.make_stream(
            ("BT /F1 24 Tf %d %d Td (Page %d) Tj ET" % (box[0] + 72, box[3] - 72, i + 1)).encode())
        page = Dictionary(Type=Name.Page, MediaBox=Array([0, 0, 612, 792]), Contents=content,
                          Resources=Dictionary(Font=Dictionary(F1=Dictionary(
                              Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))))
        if i == 2:
            page.CropBox = Array(box)
        pdf.pages.append(pikepdf.Page(page))
    pages = [p.obj for p in pdf.pages]

    def xyz(p, x, y, z=None):
        return Array([pages[p], Name.XYZ, x, y, z])

    # Named destinations in the name tree and in the old dictionary.
    pdf.Root.Names = Dictionary(Dests=Dictionary(Names=Array([String("chapter"), xyz(3, 50, 700, 1.5)])))
    pdf.Root.Dests = pdf.make_indirect(Dictionary(chapter2=Array([pages[1], Name.Fit])))

    def action(**entries):
        return pdf.make_indirect(Dictionary(Type=Name.Action, **entries))

    cycle_a = action(S=Name.Named, N=Name.NextPage)
    cycle_b = action(S=Name.Named, N=Name.NextPage, Next=cycle_a)
    cycle_a.Next = cycle_b
    links = [
        dict(Dest=xyz(2, 100, 500)),                                # explicit, on the cropped page
        dict(Dest=String("chapter")),                               # named (tree), zoom 1.5
        dict(A=action(S=Name.GoTo, D=Name.chapter2)),               # GoTo by name (dictionary), Fit
        dict(A=action(S=Name.Named, N=Name.NextPage)),
        dict(A=action(S=Name.Named, N=Name.nextpage)),              # not a name the viewer knows
        dict(A=action(S=Name.Named, N=Name.LastPage)),
        dict(A=action(S=Name.URI, URI=String("https://example.org/a?b=1"))),
        dict(A=action(S=Name.URI, URI=String("javascript:alert(1)"))),
        dict(A=action(S=Name.URI, URI=String("file:///etc/passwd"))),
        dict(A=action(S=Name.URI, URI=String("mailto:someone@example.org"))),
        dict(A=cycle_a),                                            # A -> B -> A: two pages on
        dict(Dest=xyz(4, 100, None)),                               # XYZ with only X: the whole page
        dict(Dest=Array([5, Name.XYZ, 0, 700, None])),              # the page after the last
    ]
    annots = []
    for n, entries in enumerate(links):
        y = 740 - n * 40
        annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link,
                                                   Rect=Array([72, y, 272, y + 24]),
                                                   Border=Array([0, 0, 1]), **entries)))
    annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([400, 700, 424, 724]),
                                               T=String("Reviewer"), Contents=String("Check the stamp"))))
    annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([400, 640, 424, 664]),
                                               T=String("Silent"), Contents=String(""))))
    for n, name in enumerate(["report.txt", "../../x.desktop", "a/b", "evil\x01\nname.txt"]):
        data = pdf.make_stream(("attachment %d\n" % n).encode())
        data.Type = Name.EmbeddedFile
        spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String(name), UF=String(name),
                                            EF=Dictionary(F=data)))
        y = 560 - n * 40
        annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.FileAttachment,
                                                   Rect=Array([400, y, 424, y + 24]), FS=spec,
                                                   Contents=String("File " + str(n)))))
    pages[0].Annots = Array(annots)
    pdf.save(out)


HOSTILE_MARKUP = '<img src="file:///etc/passwd"><table><tr><td>cell</td></tr></table>&amp;'


def hostile(out):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0].obj
    big = ("<b>" + "x" * 997) * 1000  # a million characters, tags all through
    data = pdf.make_stream(b"attached\n")
    data.Type = Name.EmbeddedFile
    spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("<i>list</i>.txt"), UF=String("<i>list</i>.txt"),
                                        Desc=String(HOSTILE_MARKUP), EF=Dictionary(F=data)))
    annots = [
        Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([72, 700, 96, 724]), T=String("<b>Reviewer</b>"),
                   Contents=String(HOSTILE_MARKUP + "\r\nsecond\rthird\nfourth")),
        Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([72, 600, 96, 624]), T=String("Big"),
                   Contents=String(big)),
        Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([72, 500, 272, 524]), Border=Array([0, 0, 0]),
                   A=Dictionary(S=Name.URI, URI=String("https://example.org/<h1>big</h1>"))),
        Dictionary(Type=Name.Annot, Subtype=Name.FileAttachment, Rect=Array([72, 400, 96, 424]), FS=spec,
                   T=String("<u>t</u>"), Contents=String("<s>c</s>")),
    ]
    page.Annots = Array([pdf.make_indirect(a) for a in annots])
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=Array([String("<i>list</i>.txt"), spec])))
    pdf.save(out)


def dump(path):
    pdf = pikepdf.open(path)
    index = {p.objgen: i for i, p in enumerate(pdf.pages)}
    tree = None
    if "/Names" in pdf.Root and "/Dests" in pdf.Root.Names:
        tree = pikepdf.NameTree(pdf.Root.Names.Dests)
    old = pdf.Root.get("/Dests")

    def resolve(d):
        if isinstance(d, (pikepdf.String, pikepdf.Name)):
            key = str(d)[1:] if isinstance(d, pikepdf.Name) else str(d)
            if tree is not None and key in tree:
                d = tree[key]
            elif old is not None and ("/" + key) in old:
                d = old["/" + key]
            else:
                return None
        if isinstance(d, pikepdf.Dictionary):
            d = d.get("/D")
        if not isinstance(d, pikepdf.Array) or len(d) < 2:
            return None
        target = d[0]
        if isinstance(target, pikepdf.Dictionary):
            page = index.get(target.objgen)
        else:
            page = int(target)
        mode = str(d[1])
        top = None
        if mode == "/XYZ" and len(d) > 3 and d[2] is not None and d[3] is not None:
            top = float(d[3])
        return {"page": page, "mode": mode, "top": top}

    for i, p in enumerate(pdf.pages):
        for a in p.obj.get("/Annots", []) or []:
            entry = {"page": i, "subtype": str(a.get("/Subtype")), "rect": [float(v) for v in a.Rect],
                     "T": str(a.get("/T", "")), "Contents": str(a.get("/Contents", ""))}
            act = a.get("/A")
            if "/Dest" in a:
                entry["dest"] = resolve(a.Dest)
            if act is not None:
                s = str(act.get("/S"))
                if s == "/URI":
                    entry["uri"] = str(act.URI)
                elif s == "/GoTo":
                    entry["dest"] = resolve(act.D)
                elif s == "/Named":
                    entry["named"] = str(act.N)[1:]
            print(json.dumps(entry))


if __name__ == "__main__":
    {"make": make, "hostile": hostile, "dump": dump}[sys.argv[1]](sys.argv[2])
