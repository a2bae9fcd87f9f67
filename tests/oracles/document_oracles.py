#!/usr/bin/python3
"""Outside views of a document's information, outlines, named destinations
and attachments, in the line forms of pdfprobe.

  document_oracles.py [--password P] info FILE...         pdfinfo -isodates
  document_oracles.py [--password P] outlines FILE...     qpdf --json outlines
  document_oracles.py [--password P] dests FILE...        pdfinfo -dests
  document_oracles.py [--password P] attachments FILE...  qpdf --json attachments
                                                          and --show-attachment
Each file's lines follow a line "== FILE"; a file the tool cannot read is
"skip REASON".
"""
import hashlib
import json
import re
import subprocess
import sys

INFO_KEYS = ["Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"]


# An outside tool reads a file of a few megabytes in well under a second;
# one that runs for long is stuck in a loop of its own (pdfinfo on one corpus
# file) and the file is left out.
def run(args, timeout=15):
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return p.returncode, p.stdout, p.stderr


def line_text(text):
    return "".join(" " if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def info(path, password):
    args = ["pdfinfo", "-isodates", "-enc", "UTF-8"]
    if password is not None:
        args += ["-upw", password]
    code, out, _ = run(args + [path])
    if code != 0:
        return ["skip pdfinfo failed"]
    values = {}
    for raw in out.decode("utf-8", "replace").split("\n"):
        m = re.match(r"^([A-Za-z ]+):\s?(.*)$", raw)
        if not m:
            continue
        key = m.group(1)
        if key in values:
            continue
        # Control characters (a trailing NUL of a UTF-16 text) as spaces, the ends trimmed.
        values[key] = line_text(m.group(2)).strip()
    lines = []
    for key in INFO_KEYS:
        v = values.get(key, "")
        if key in ("CreationDate", "ModDate") and v:
            # pdfinfo adds the zone ("+01", "Z"); the clock time is the first 19 characters.
            m = re.match(r"^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})", v)
            v = m.group(1) if m else "?" + v
        lines.append("%s: %s" % (key, v))
    lines.append("Pages: %s" % values.get("Pages", ""))
    lines.append("Encrypted: %s" % values.get("Encrypted", "").split(" ")[0])
    lines.append("PDF version: %s" % values.get("PDF version", ""))
    return lines


def qpdf_json(path, key, password):
    args = ["qpdf", "--json", "--json-key=" + key]
    if password is not None:
        args.append("--password=" + password)
    code, out, _ = run(args + [path])
    # 3: warnings; the data are still what qpdf read.
    if code not in (0, 3) or not out:
        return None
    try:
        return json.loads(out.decode("utf-8"))
    except ValueError:
        return None


def named_pages(path, password):
    """Named destination -> page from 1, through pikepdf (qpdf's JSON leaves names unresolved)."""
    try:
        import pikepdf
        pdf = pikepdf.open(path, password=password or "")
    except Exception:
        return {}
    pages = {}
    for i, page in enumerate(pdf.pages):
        pages.setdefault(page.obj.objgen, i + 1)

    def page_of(value):
        try:
            if isinstance(value, pikepdf.Dictionary):
                value = value.get("/D")
            if isinstance(value, pikepdf.Array) and len(value) > 0 and isinstance(value[0], pikepdf.Dictionary):
                return pages.get(value[0].objgen, 0)
        except Exception:
            pass
        return 0

    result = {}
    try:
        names = pdf.Root.get("/Names")
        if names is not None and "/Dests" in names:
            for key, value in pikepdf.NameTree(names.Dests).items():
                result.setdefault(str(key), page_of(value))
    except Exception:
        pass
    try:
        old = pdf.Root.get("/Dests")
        if isinstance(old, pikepdf.Dictionary):
            for key in old.keys():
                result.setdefault(key[1:], page_of(old[key]))
    except Exception:
        pass
    return result


def outlines(path, password):
    data = qpdf_json(path, "outlines", password)
    if data is None:
        return ["skip qpdf failed"]
    lines = []
    named = None
    page_numbers = None

    def unresolved_page(dest):
        # qpdf leaves a named destination unresolved, or resolved to its "D" dictionary.
        nonlocal named, page_numbers
        if isinstance(dest, dict):
            dest = dest.get("/D")
        if isinstance(dest, list) and dest and isinstance(dest[0], str) and dest[0].endswith(" R"):
            if page_numbers is None:
                pages = qpdf_json(path, "pages", password) or {}
                page_numbers = {}
                for i, pg in enumerate(pages.get("pages") or []):
                    page_numbers.setdefault(pg.get("object"), i + 1)
            return page_numbers.get(dest[0], 0)
        if isinstance(dest, str) and (dest[:2] == "u:" or dest.startswith("/")):
            if named is None:
                named = named_pages(path, password)
            return named.get(dest[2:] if dest[:2] == "u:" else dest[1:], 0)
        return 0

    def walk(items, depth):
        for item in items:
            kids = item.get("kids") or []
            state = "-" if not kids else ("open" if item.get("open") else "closed")
            page = item.get("destpageposfrom1") or 0
            dest = item.get("dest")
            if not page:
                page = unresolved_page(dest)
            lines.append("%d\t%s\t%d\t%s" % (depth, state, page, line_text(item.get("title") or "")))
            walk(kids, depth + 1)

    walk(data.get("outlines") or [], 0)
    return lines


DEST_LINE = re.compile(r'^\s*(\d+)\s+\[\s*(\w+)\s*(.*?)\s*\]\s+"(.*)"\s*$')


def dests(path, password):
    args = ["pdfinfo", "-dests"]
    if password is not None:
        args += ["-upw", password]
    code, out, _ = run(args + [path])
    if code != 0:
        return ["skip pdfinfo failed"]
    lines = []
    for raw in out.decode("utf-8", "replace").split("\n")[1:]:
        m = DEST_LINE.match(raw)
        if not m:
            continue
        page, kind, params, name = m.groups()
        lines.append("%s\t%s\t%s\t%s" % (line_text(name), page, kind, " ".join(params.split())))
    lines.sort(key=lambda l: l.split("\t")[0].encode("utf-8"))
    return lines


def attachments(path, password):
    data = qpdf_json(path, "attachments", password)
    if data is None:
        return ["skip qpdf failed"]
    lines = []
    items = data.get("attachments") or {}
    for key in sorted(items, key=lambda k: k.encode("utf-8")):
        item = items[key]
        args = ["qpdf", "--show-attachment=" + key]
        if password is not None:
            args.append("--password=" + password)
        code, content, _ = run(args + [path])
        if code not in (0, 3):
            lines.append("%s\t?" % line_text(key))
            continue
        streams = item.get("streams") or {}
        stream = streams.get("/F") or streams.get("/DOS") or streams.get("/Unix") or {}
        mime = stream.get("mimetype") or "-"
        lines.append("%s\t%s\t%d\t%s\t%s" % (line_text(key), line_text(item.get("preferredname") or ""), len(content),
                                             hashlib.sha256(content).hexdigest(), line_text(mime)))
    return lines


def main():
    args = sys.argv[1:]
    password = None
    if len(args) >= 2 and args[0] == "--password":
        password = args[1]
        args = args[2:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    what = {"info": info, "outlines": outlines, "dests": dests, "attachments": attachments}.get(args[0])
    if what is None:
        print(__doc__, file=sys.stderr)
        return 2
    for path in args[1:]:
        print("== " + path)
        for line in what(path, password):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
