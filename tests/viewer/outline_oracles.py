#!/usr/bin/python3
"""Outline oracles and fixtures for the viewer's bookmark list, with pikepdf.

  outline_oracles.py walk FILE      one JSON object per bookmark in reading
                                    order: id, parent, page, section, title
  outline_oracles.py fixtures DIR   writes the outline fixtures (and five
                                    blank portrait pages) into DIR

The walk follows /First and /Next from the root's /First (each dictionary
once), takes /Dest or a GoTo action's /D, resolves names through the old
root /Dests dictionary and the /Names /Dests tree, and computes each
bookmark's section as the viewer describes it: the bookmark and its chain of
first children, each with its page and the pages up to the next bookmark's
page (the next sibling's, else the nearest ancestor's next sibling's, else
the end of the document).
"""
import json
import sys

import pikepdf


def _names(pdf):
    table = {}
    root = pdf.Root
    if "/Dests" in root:
        dests = root.Dests
        if isinstance(dests, pikepdf.Dictionary):
            for key in dests.keys():
                table[str(key)[1:]] = dests[key]
    if "/Names" in root and "/Dests" in root.Names:
        tree = pikepdf.NameTree(root.Names.Dests)
        for key in tree.keys():
            table.setdefault(str(key), tree[key])
    return table


def _page_of(pdf, pages, names, dest, depth=0):
    if dest is None or depth > 8:
        return 0
    if isinstance(dest, (pikepdf.Name, pikepdf.String)):
        key = str(dest)
        if isinstance(dest, pikepdf.Name):
            key = key[1:]
        return _page_of(pdf, pages, names, names.get(key), depth + 1)
    if isinstance(dest, pikepdf.Dictionary):
        return _page_of(pdf, pages, names, dest.get("/D"), depth + 1)
    if isinstance(dest, pikepdf.Array) and len(dest) > 0:
        target = dest[0]
        if isinstance(target, pikepdf.Dictionary):
            return pages.get(target.objgen, -1) + 1
        try:
            return int(target) + 1
        except (TypeError, ValueError):
            return 0
    return 0


def walk(path):
    pdf = pikepdf.open(path)
    pages = {p.obj.objgen: i for i, p in enumerate(pdf.pages)}
    count = len(pdf.pages)
    names = _names(pdf)
    items = []  # dicts with node, parent index, next-sibling index
    if "/Outlines" not in pdf.Root or "/First" not in pdf.Root.Outlines:
        return []
    seen = set()
    # Pre-order without recursion: (node, parent item index, previous sibling item index).
    stack = [(pdf.Root.Outlines.First, -1, -1)]
    while stack:
        node, parent, prev = stack.pop()
        if not isinstance(node, pikepdf.Dictionary):
            continue
        key = node.objgen if node.is_indirect else id(node)
        if key in seen:
            continue
        seen.add(key)
        index = len(items)
        dest = node.get("/Dest")
        if dest is None and "/A" in node and node.A.get("/S") == "/GoTo":
            dest = node.A.get("/D")
        items.append({"parent": parent, "next": -1, "first": -1, "page": _page_of(pdf, pages, names, dest),
                      "title": str(node.get("/Title", ""))})
        if prev >= 0:
            items[prev]["next"] = index
        elif parent >= 0:
            items[parent]["first"] = index
        if "/Next" in node:
            stack.append((node.Next, parent, index))
        if "/First" in node:
            stack.append((node.First, index, -1))

    def next_page(i):
        while i >= 0:
            if items[i]["next"] >= 0:
                return items[items[i]["next"]]["page"]
            i = items[i]["parent"]
        return count + 1

    out = []
    for i, item in enumerate(items):
        numbers = set()
        j = i
        while j >= 0:
            p = items[j]["page"]
            if p > 0:
                numbers.add(p)
                n = next_page(j)
                if n > 0:
                    if p < n:
                        numbers.update(range(p + 1, min(n - 1, count) + 1))
                    elif n < p:
                        numbers.update(range(n + 1, min(p - 1, count) + 1))
            j = items[j]["first"]
        runs = []
        for k in sorted(numbers):
            if runs and runs[-1][1] == k - 1:
                runs[-1][1] = k
            else:
                runs.append([k, k])
        section = ",".join(str(a) if a == b else f"{a}-{b}" for a, b in runs) or "-"
        out.append({"id": i + 1, "parent": item["parent"] + 1, "page": item["page"], "section": section,
                    "title": item["title"]})
    return out


def _item(pdf, title, page=None, **extra):
    d = pikepdf.Dictionary(Title=pikepdf.String(title), **extra)
    if page is not None:
        target = pdf.pages[page].obj if isinstance(page, int) and page < len(pdf.pages) else page
        d.Dest = pikepdf.Array([target, pikepdf.Name.Fit])
    return pdf.make_indirect(d)


def _link(pdf, parent, children):
    for a, b in zip(children, children[1:]):
        a.Next = b
        b.Prev = a
    for c in children:
        c.Parent = parent
    parent.First = children[0]
    parent.Last = children[-1]
    parent.Count = len(children)


def _document(pages):
    pdf = pikepdf.new()
    for _ in range(pages):
        pdf.add_blank_page(page_size=(595, 842))
    return pdf


def fixtures(folder):
    # tree.pdf: 12 pages; A (page 1, red, bold) with B (page 2) and C (no
    # destination); D (page 3); E (page 7, by a GoTo action); F (page 9).
    pdf = _document(12)
    root = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Outlines))
    a = _item(pdf, "A", 0, C=pikepdf.Array([1, 0, 0]), F=2)
    b = _item(pdf, "B", 1, F=1)
    c = _item(pdf, "C")
    d = _item(pdf, "D", 2)
    e = _item(pdf, "E")
    e.A = pikepdf.Dictionary(S=pikepdf.Name.GoTo, D=pikepdf.Array([pdf.pages[6].obj, pikepdf.Name.Fit]))
    f = _item(pdf, "F", 8)
    _link(pdf, a, [b, c])
    _link(pdf, root, [a, d, e, f])
    pdf.Root.Outlines = root
    pdf.save(f"{folder}/tree.pdf")

    # damaged.pdf: A, B, then a /Next that is no dictionary.
    pdf = _document(3)
    root = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Outlines))
    a = _item(pdf, "A", 0)
    b = _item(pdf, "B", 1)
    _link(pdf, root, [a, b])
    b.Next = pdf.make_indirect(pikepdf.Object.parse(b"7"))
    pdf.Root.Outlines = root
    pdf.save(f"{folder}/damaged.pdf")

    # loop.pdf: A -> B -> A by /Next, and B's child is A again.
    pdf = _document(3)
    root = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Outlines))
    a = _item(pdf, "A", 0)
    b = _item(pdf, "B", 1)
    _link(pdf, root, [a, b])
    b.Next = a
    b.First = a
    b.Last = a
    pdf.Root.Outlines = root
    pdf.save(f"{folder}/loop.pdf")

    # farpage.pdf: a destination given as page number 999999999 of 3 pages, then one on page 2.
    pdf = _document(3)
    root = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Outlines))
    a = _item(pdf, "Far")
    a.Dest = pikepdf.Array([999999999, pikepdf.Name.Fit])
    b = _item(pdf, "Near", 1)
    _link(pdf, root, [a, b])
    pdf.Root.Outlines = root
    pdf.save(f"{folder}/farpage.pdf")

    # texts.pdf: titles as documents write them: a line break in CR LF, one in
    # CR alone, and one of 5,000 characters.
    pdf = _document(3)
    root = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Outlines))
    _link(pdf, root, [_item(pdf, "Two\r\nlines", 0), _item(pdf, "Old\rMac", 1), _item(pdf, "x" * 5000, 2)])
    pdf.Root.Outlines = root
    pdf.save(f"{folder}/texts.pdf")

    # five.pdf: five portrait pages (for the rotate-pages dialog).
    _document(5).save(f"{folder}/five.pdf")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "walk":
        for entry in walk(sys.argv[2]):
            print(json.dumps(entry, ensure_ascii=False))
    elif len(sys.argv) == 3 and sys.argv[1] == "fixtures":
        fixtures(sys.argv[2])
    else:
        sys.exit(__doc__)
