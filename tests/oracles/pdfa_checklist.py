#!/usr/bin/python3
"""PDF/A-3b checklist: the rules of ISO 19005-3 that can be checked on the
file's structure, read with pikepdf (and fontTools for the fonts).

Usage: pdfa_checklist.py FILE
Prints "PASS" and exits 0, or prints one "FAIL <rule>: <detail>" line per
broken rule and exits 1. The rules: header, trailer, metadata, intent,
colour, fonts, actions, annotations, filters, files, inline (an inline image
dictionary names each key once, abbreviations counted with their full names).
"""
import datetime
import io
import re
import sys

import pikepdf
from lxml import etree

NS = {
    "x": "adobe:ns:meta/",
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "pdfaid": "http://www.aiim.org/pdfa/ns/id/",
    "dc": "http://purl.org/dc/elements/1.1/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
}
ALLOWED_ACTIONS = {"GoTo", "GoToR", "GoToE", "Thread", "URI", "SubmitForm", "Named"}
ALLOWED_NAMED = {"NextPage", "PrevPage", "FirstPage", "LastPage"}
FORBIDDEN_ANNOTS = {"Sound", "Movie", "Screen", "3D", "RichMedia", "TrapNet"}

failures = []


def fail(rule, detail):
    failures.append(f"FAIL {rule}: {detail}")


def name(value):
    return str(value) if isinstance(value, pikepdf.Name) else None


def pdf_date(text):
    m = re.match(r"D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(Z|[+-]\d{2}'?\d{2}'?)?", text)
    if not m:
        return None
    parts = [int(p) if p else d for p, d in zip(m.groups()[:6], (0, 1, 1, 0, 0, 0))]
    tz = datetime.timezone.utc
    if m.group(7) and m.group(7) != "Z":
        s = m.group(7).replace("'", "")
        sign = -1 if s[0] == "-" else 1
        tz = datetime.timezone(sign * datetime.timedelta(hours=int(s[1:3]), minutes=int(s[3:5] or 0)))
    return datetime.datetime(*parts, tzinfo=tz)


def xmp_date(text):
    t = text.strip().replace("Z", "+00:00")
    try:
        d = datetime.datetime.fromisoformat(t)
    except ValueError:
        return None
    return d if d.tzinfo else d.replace(tzinfo=datetime.timezone.utc)


def check_header(raw):
    if not re.match(rb"%PDF-1\.[0-7]", raw[:8]):
        fail("header", "the file does not begin with %PDF-1.0 to %PDF-1.7")
    line2 = raw.split(b"\n", 2)[1] if b"\n" in raw[:64] else b""
    line2 = raw[raw.find(b"\n") + 1:].split(b"\n")[0].rstrip(b"\r")
    if not (line2.startswith(b"%") and len(line2) >= 5 and all(c > 127 for c in line2[1:5])):
        fail("header", "no binary comment of four bytes above 127 after the header")
    if not raw.rstrip(b"\r\n").endswith(b"%%EOF"):
        fail("trailer", "the file does not end with %%EOF")


def check_trailer(pdf):
    trailer = pdf.trailer
    if "/Encrypt" in trailer:
        fail("trailer", "the file is encrypted")
    ident = trailer.get("/ID")
    if ident is None or len(ident) != 2:
        fail("trailer", "no ID with two strings in the trailer")


def check_metadata(pdf):
    root = pdf.Root
    meta = root.get("/Metadata")
    if meta is None or not isinstance(meta, pikepdf.Stream):
        fail("metadata", "the catalog has no metadata stream")
        return
    if name(meta.get("/Type")) != "/Metadata" or name(meta.get("/Subtype")) != "/XML":
        fail("metadata", "the metadata stream is not /Type /Metadata /Subtype /XML")
    if "/Filter" in meta:
        fail("metadata", "the metadata stream is filtered")
    data = meta.read_bytes()
    if b'<?xpacket begin=' not in data or b"W5M0MpCehiHzreSzNTczkc9d" not in data:
        fail("metadata", "no XMP packet header")
    if re.search(rb"<\?xpacket[^>]*bytes=", data):
        fail("metadata", "the packet header has a bytes attribute")
    try:
        parser = etree.XMLParser(resolve_entities=False, no_network=True)
        tree = etree.parse(io.BytesIO(data), parser)
    except etree.XMLSyntaxError as error:
        fail("metadata", f"the XMP is not well-formed: {error}")
        return

    def values(path):
        out = [e.text or "" for e in tree.iterfind(path, NS)]
        for d in tree.iterfind(".//rdf:Description", NS):
            prefix, local = path.split("/")[-1].split(":")
            attr = d.get("{%s}%s" % (NS[prefix], local))
            if attr is not None:
                out.append(attr)
        return out

    part = values(".//pdfaid:part")
    conf = values(".//pdfaid:conformance")
    if part != ["3"]:
        fail("metadata", f"pdfaid:part is {part}, not 3")
    if conf != ["B"]:
        fail("metadata", f"pdfaid:conformance is {conf}, not B")
    info = pdf.trailer.get("/Info")
    if info is None:
        return
    pairs = [
        ("/Title", ".//dc:title/rdf:Alt/rdf:li"),
        ("/Author", ".//dc:creator/rdf:Seq/rdf:li"),
        ("/Subject", ".//dc:description/rdf:Alt/rdf:li"),
        ("/Keywords", ".//pdf:Keywords"),
        ("/Creator", ".//xmp:CreatorTool"),
        ("/Producer", ".//pdf:Producer"),
    ]
    for key, path in pairs:
        if key in info:
            text = str(info[key])
            found = values(path)
            if text not in found:
                fail("metadata", f"Info {key} {text!r} is not in the metadata ({found})")
    for key, path in (("/CreationDate", ".//xmp:CreateDate"), ("/ModDate", ".//xmp:ModifyDate")):
        if key in info:
            d = pdf_date(str(info[key]))
            found = [xmp_date(v) for v in values(path)]
            if d is None or d not in found:
                fail("metadata", f"Info {key} {str(info[key])!r} differs from the metadata")
    if "/Trapped" in info:
        fail("metadata", "Info /Trapped without its metadata property")


def intent_components(pdf):
    intents = pdf.Root.get("/OutputIntents")
    if intents is None:
        return 0, None
    profiles = []
    comps = 0
    for oi in intents:
        if name(oi.get("/S")) != "/GTS_PDFA1":
            continue
        prof = oi.get("/DestOutputProfile")
        if prof is None:
            fail("intent", "a GTS_PDFA1 intent has no DestOutputProfile")
            continue
        data = prof.read_bytes()
        profiles.append(data)
        space = data[16:20]
        comps = {b"RGB ": 3, b"CMYK": 4, b"GRAY": 1}.get(space, 0)
        if comps == 0:
            fail("intent", f"the output profile's colour space {space!r} is not grey, RGB or CMYK")
        if data[36:40] != b"acsp":
            fail("intent", "the output profile is no ICC profile")
        if data[12:16] not in (b"prtr", b"mntr"):
            fail("intent", f"the output profile's class {data[12:16]!r} is not prtr or mntr")
        if int(prof.get("/N", 0)) != comps:
            fail("intent", "the output profile's /N does not match its colour space")
    if len(set(profiles)) > 1:
        fail("intent", "the GTS_PDFA1 intents have different profiles")
    return comps, profiles[0] if profiles else None


def walk_objects(pdf):
    seen = set()
    for obj in pdf.objects:
        if obj is None:
            continue
        yield obj


def walk_values(value, depth=0, path=()):
    """Every dictionary and array inside a value (not following references)."""
    if depth > 64:
        return
    if isinstance(value, (pikepdf.Dictionary, pikepdf.Stream)):
        yield value
        try:
            keys = list(value.keys())
        except UnicodeDecodeError:
            # A key that is no UTF-8 text: pikepdf cannot name it.
            keys = []
        for k in keys:
            v = value.get(k) if isinstance(value, pikepdf.Dictionary) else value.stream_dict.get(k)
            if isinstance(v, (pikepdf.Dictionary, pikepdf.Array)) and not v.is_indirect:
                yield from walk_values(v, depth + 1)
    elif isinstance(value, pikepdf.Array):
        yield value
        for v in value:
            if isinstance(v, (pikepdf.Dictionary, pikepdf.Array)) and not v.is_indirect:
                yield from walk_values(v, depth + 1)


def all_dicts(pdf):
    for obj in walk_objects(pdf):
        if isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream, pikepdf.Array)):
            for v in walk_values(obj):
                yield v


def check_colour(pdf, comps):
    used = set()
    group_without_cs = False
    default_spaces = set()

    def note_space(cs):
        if isinstance(cs, pikepdf.Name):
            n = str(cs)
            if n in ("/DeviceRGB", "/DeviceCMYK", "/DeviceGray"):
                used.add(n)
        elif isinstance(cs, pikepdf.Array) and len(cs) > 0:
            kind = str(cs[0])
            if kind == "/Indexed" and len(cs) > 1:
                note_space(cs[1])
            elif kind in ("/Separation", "/DeviceN") and len(cs) > 2:
                note_space(cs[2])

    for d in all_dicts(pdf):
        if isinstance(d, pikepdf.Array):
            continue
        if "/ColorSpace" in d:
            cs = d.get("/ColorSpace")
            if isinstance(cs, pikepdf.Dictionary):
                for k in cs.keys():
                    if k in ("/DefaultRGB", "/DefaultCMYK", "/DefaultGray"):
                        default_spaces.add(k)
                    else:
                        note_space(cs[k])
            else:
                note_space(cs)
        if name(d.get("/Type")) == "/Group" or name(d.get("/S")) == "/Transparency":
            if name(d.get("/S")) == "/Transparency":
                if "/CS" in d:
                    note_space(d.get("/CS"))
                else:
                    group_without_cs = True
    for page in pdf.pages:
        streams = [page]
        try:
            for operands, op in pikepdf.parse_content_stream(page):
                o = str(op)
                if o in ("g", "G"):
                    used.add("/DeviceGray")
                elif o in ("rg", "RG"):
                    used.add("/DeviceRGB")
                elif o in ("k", "K"):
                    used.add("/DeviceCMYK")
                elif o in ("cs", "CS") and operands:
                    note_space(operands[0])
        except pikepdf.PdfError:
            pass
        del streams
    covered = {1: {"/DeviceGray"}, 3: {"/DeviceRGB", "/DeviceGray"}, 4: {"/DeviceCMYK", "/DeviceGray"}}.get(comps, set())
    for space in sorted(used):
        default = "/Default" + space[len("/Device"):]
        if space not in covered and default not in default_spaces:
            fail("colour", f"{space} is used, but the output intent does not cover it")
    if group_without_cs and comps == 0:
        fail("colour", "a transparency group without /CS and no output intent")


def fonts_of(pdf):
    seen = {}
    for d in all_dicts(pdf):
        if isinstance(d, pikepdf.Array):
            continue
        if name(d.get("/Type")) == "/Font" and name(d.get("/Subtype")) not in ("/CIDFontType0", "/CIDFontType2"):
            key = d.objgen if d.is_indirect else id(d)
            seen[key] = d
    return list(seen.values())


def used_codes(pdf):
    """The bytes each simple font shows in page and form content: {font key: set of codes}."""
    used = {}

    def key(font):
        return font.objgen if font.is_indirect else id(font)

    def walk(content, resources, depth, seen):
        if depth > 8:
            return
        fonts = resources.get("/Font", {}) if resources is not None else {}
        xobjects = resources.get("/XObject", {}) if resources is not None else {}
        try:
            ops = pikepdf.parse_content_stream(content)
        except pikepdf.PdfError:
            return
        try:
            walk_ops(ops, fonts, xobjects, resources, depth, seen)
        except pikepdf.PdfError:
            # An inline image that pikepdf cannot take (a key named twice)
            # is the inline rule's to report.
            return

    def walk_ops(ops, fonts, xobjects, resources, depth, seen):
        current = None
        for operands, op in ops:
            o = str(op)
            if o == "Tf" and operands:
                current = fonts.get(str(operands[0])) if fonts is not None else None
            elif o in ("Tj", "'", '"', "TJ") and current is not None and operands:
                target = used.setdefault(key(current), set())
                items = operands[-1] if o != "TJ" else operands[0]
                strings = [items] if o != "TJ" else [x for x in items if isinstance(x, pikepdf.String)]
                for text in strings:
                    target.update(bytes(text))
            elif o == "Do" and operands and xobjects is not None:
                xo = xobjects.get(str(operands[0]))
                if xo is not None and name(xo.get("/Subtype")) == "/Form" and xo.objgen not in seen:
                    walk(xo, xo.get("/Resources", resources), depth + 1, seen | {xo.objgen})

    for page in pdf.pages:
        walk(page.obj, page.obj.get("/Resources"), 0, frozenset())
    return used


def check_fonts(pdf):
    from fontTools import agl
    from fontTools.ttLib import TTFont

    shown = used_codes(pdf)

    for font in fonts_of(pdf):
        subtype = name(font.get("/Subtype"))
        base = str(font.get("/BaseFont", "?"))
        if subtype == "/Type3":
            continue
        program = font
        if subtype == "/Type0":
            desc = font.get("/DescendantFonts")
            if not desc:
                fail("fonts", f"{base}: composite font without descendant")
                continue
            program = desc[0]
        fd = program.get("/FontDescriptor")
        if fd is None or not any(k in fd for k in ("/FontFile", "/FontFile2", "/FontFile3")):
            fail("fonts", f"{base} is not embedded")
            continue
        if subtype in ("/TrueType",) and "/FontFile2" in fd and "/Widths" in font:
            try:
                tt = TTFont(io.BytesIO(fd.FontFile2.read_bytes()), lazy=True)
                upm = tt["head"].unitsPerEm
                hmtx = tt["hmtx"].metrics
                tables = {(t.platformID, t.platEncID): t for t in tt["cmap"].tables}
                first = int(font.get("/FirstChar", 0))
                widths = [float(w) for w in font.Widths]
                codes = shown.get(font.objgen if font.is_indirect else id(font), set())
                encoding = font.get("/Encoding")
                base_encoding = encoding if isinstance(encoding, pikepdf.Name) else (
                    encoding.get("/BaseEncoding") if isinstance(encoding, pikepdf.Dictionary) else None)
                codec = "mac_roman" if str(base_encoding) == "/MacRomanEncoding" else "cp1252"
                differences = {}
                if isinstance(encoding, pikepdf.Dictionary) and "/Differences" in encoding:
                    code = 0
                    for item in encoding.Differences:
                        if isinstance(item, pikepdf.Name):
                            differences[code] = str(item)[1:]
                            code += 1
                        else:
                            code = int(item)

                def glyph_of(code):
                    if (3, 0) in tables:
                        t = tables[(3, 0)].cmap
                        return t.get(0xF000 + code) or t.get(code)
                    if (3, 1) in tables:
                        if code in differences:
                            text = agl.toUnicode(differences[code])
                        else:
                            text = bytes([code]).decode(codec, errors="ignore")
                        return tables[(3, 1)].cmap.get(ord(text[0])) if len(text) == 1 else None
                    if (1, 0) in tables:
                        return tables[(1, 0)].cmap.get(code)
                    return None

                for i, w in enumerate(widths):
                    code = first + i
                    if code not in codes or w == 0:
                        continue
                    gname = glyph_of(code)
                    if gname is None or gname not in hmtx:
                        continue
                    adv = hmtx[gname][0] * 1000.0 / upm
                    if abs(adv - w) > 1.0:
                        fail("fonts", f"{base}: code {code} width {w} but the program's advance is {adv:.1f}")
                        break
            except Exception as error:  # noqa: BLE001
                fail("fonts", f"{base}: the embedded program cannot be read ({error})")


def forbidden_action(a):
    if not isinstance(a, pikepdf.Dictionary):
        return False
    s = name(a.get("/S"))
    if s is None:
        return False
    s = s[1:]
    if s not in ALLOWED_ACTIONS:
        return True
    return s == "Named" and str(a.get("/N", ""))[1:] not in ALLOWED_NAMED


def check_actions(pdf):
    root = pdf.Root
    names = root.get("/Names")
    if names is not None and "/JavaScript" in names:
        fail("actions", "the name dictionary has JavaScript")
    form = root.get("/AcroForm")
    if form is not None:
        if "/XFA" in form:
            fail("actions", "the form has XFA")
        if bool(form.get("/NeedAppearances", False)):
            fail("actions", "the form has NeedAppearances true")
    if "/NeedsRendering" in root and bool(root.NeedsRendering):
        fail("actions", "the catalog has NeedsRendering")
    for d in all_dicts(pdf):
        if isinstance(d, pikepdf.Array):
            continue
        if "/AA" in d:
            fail("actions", "an additional-actions dictionary (AA)")
        actions = []
        if name(d.get("/Type")) == "/Action":
            actions.append(d)
        for key in ("/A", "/OpenAction", "/Next"):
            v = d.get(key)
            if isinstance(v, pikepdf.Dictionary):
                actions.append(v)
            elif isinstance(v, pikepdf.Array) and key == "/Next":
                actions.extend(a for a in v if isinstance(a, pikepdf.Dictionary))
        for a in actions:
            if forbidden_action(a):
                fail("actions", f"a forbidden action /S {a.get('/S')}")


def check_annotations(pdf):
    for number, page in enumerate(pdf.pages, 1):
        for annot in page.get("/Annots", []):
            if not isinstance(annot, pikepdf.Dictionary):
                continue
            sub = name(annot.get("/Subtype")) or ""
            if sub[1:] in FORBIDDEN_ANNOTS:
                fail("annotations", f"page {number}: a {sub} annotation")
                continue
            flags = int(annot.get("/F", -1))
            if sub != "/Popup" and flags == -1:
                fail("annotations", f"page {number}: {sub} annotation without F")
            elif flags != -1 and (not flags & 4 or flags & (1 | 2 | 32 | 256)):
                fail("annotations", f"page {number}: {sub} annotation flags {flags}")
            rect = [float(v) for v in annot.get("/Rect", [0, 0, 0, 0])]
            degenerate = len(rect) == 4 and (rect[0] == rect[2] or rect[1] == rect[3])
            ap = annot.get("/AP")
            if ap is not None and any(k != "/N" for k in ap.keys()):
                fail("annotations", f"page {number}: {sub} appearance dictionary with more than N")
            if sub not in ("/Popup", "/Link") and not degenerate and (ap is None or "/N" not in ap):
                fail("annotations", f"page {number}: {sub} annotation without appearance")


INLINE_KEYS = {"BPC": "BitsPerComponent", "CS": "ColorSpace", "D": "Decode", "DP": "DecodeParms", "F": "Filter",
               "H": "Height", "IM": "ImageMask", "I": "Interpolate", "W": "Width", "L": "Length"}
INLINE_TOKEN = re.compile(rb"/[^\s/\[\]<>()%]*|\[[^\]]*\]|<<.*?>>|\((?:[^()\\]|\\.)*\)|<[^>]*>|[^\s/\[\]<>()%]+", re.S)


def check_inline(pdf):
    streams = [obj for obj in walk_objects(pdf)
               if isinstance(obj, pikepdf.Stream) and name(obj.get("/Subtype")) == "/Form"]
    for page in pdf.pages:
        contents = page.obj.get("/Contents")
        streams += list(contents) if isinstance(contents, pikepdf.Array) else [contents] if contents is not None else []
    seen = set()
    for obj in streams:
        if not isinstance(obj, pikepdf.Stream) or obj.objgen in seen:
            continue
        seen.add(obj.objgen)
        try:
            data = obj.read_bytes()
        except pikepdf.PdfError:
            continue
        for m in re.finditer(rb"(?:^|\s)BI\s(.*?)\sID\s", data, re.S):
            tokens = INLINE_TOKEN.findall(m.group(1))
            keys = [t[1:].decode("latin-1") for t in tokens[0::2] if t.startswith(b"/")]
            full = [INLINE_KEYS.get(k, k) for k in keys]
            for k in sorted(set(k for k in full if full.count(k) > 1)):
                fail("inline", f"object {obj.objgen[0]}: an inline image names /{k} twice")


def check_filters(pdf):
    for obj in walk_objects(pdf):
        if isinstance(obj, pikepdf.Stream):
            filters = obj.get("/Filter")
            flist = [filters] if isinstance(filters, pikepdf.Name) else list(filters or [])
            if any(str(f) in ("/LZWDecode", "/LZW") for f in flist):
                fail("filters", f"object {obj.objgen[0]} is LZW-compressed")
            for k in ("/F", "/FFilter", "/FDecodeParms"):
                if k in obj.stream_dict:
                    fail("filters", f"object {obj.objgen[0]} refers to external data ({k})")
            sub = name(obj.get("/Subtype"))
            if sub == "/Image":
                if bool(obj.get("/Interpolate", False)):
                    fail("filters", f"image {obj.objgen[0]} has Interpolate true")
                for k in ("/Alternates", "/OPI"):
                    if k in obj:
                        fail("filters", f"image {obj.objgen[0]} has {k}")
            if sub == "/Form" and ("/OPI" in obj or "/PS" in obj or name(obj.get("/Subtype2")) == "/PS"):
                fail("filters", f"form {obj.objgen[0]} has OPI or PostScript")
            if sub == "/PS":
                fail("filters", f"a PostScript XObject {obj.objgen[0]}")
    for d in all_dicts(pdf):
        if isinstance(d, pikepdf.Array):
            continue
        if name(d.get("/Type")) == "/ExtGState" or ("/TR2" in d and "/S" not in d):
            if "/TR" in d:
                fail("filters", "an ExtGState with TR")
            if "/TR2" in d and name(d.get("/TR2")) != "/Default":
                fail("filters", "an ExtGState with TR2 other than Default")
            if "/HTO" in d:
                fail("filters", "an ExtGState with HTO")


def check_files(pdf):
    root = pdf.Root
    associated = set()
    for spec in root.get("/AF", []):
        associated.add(spec.objgen if spec.is_indirect else id(spec))
    names = root.get("/Names")
    tree = names.get("/EmbeddedFiles") if names is not None else None
    if tree is None:
        return
    entries = []
    stack = [tree]
    while stack:
        node = stack.pop()
        arr = node.get("/Names")
        if arr is not None:
            for i in range(0, len(arr) - 1, 2):
                entries.append((str(arr[i]), arr[i + 1]))
        stack.extend(node.get("/Kids", []))
    for key, spec in entries:
        if "/F" not in spec or "/UF" not in spec:
            fail("files", f"{key}: file specification without F and UF")
        if "/AFRelationship" not in spec:
            fail("files", f"{key}: no AFRelationship")
        ef = spec.get("/EF")
        stream = ef.get("/F") if ef is not None else None
        if stream is None:
            fail("files", f"{key}: no embedded file stream")
            continue
        if "/Subtype" not in stream:
            fail("files", f"{key}: the embedded file has no MIME type (Subtype)")
        params = stream.get("/Params")
        if params is None or "/ModDate" not in params:
            fail("files", f"{key}: the embedded file has no Params ModDate")
        ident = spec.objgen if spec.is_indirect else id(spec)
        if ident not in associated:
            fail("files", f"{key}: not associated with the document (catalog AF)")


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        raw = f.read()
    check_header(raw)
    try:
        pdf = pikepdf.open(path)
    except pikepdf.PasswordError:
        fail("trailer", "the file is encrypted")
        print("\n".join(failures))
        return 1
    check_trailer(pdf)
    check_metadata(pdf)
    comps, _ = intent_components(pdf)
    check_colour(pdf, comps)
    check_fonts(pdf)
    check_actions(pdf)
    check_annotations(pdf)
    check_filters(pdf)
    check_files(pdf)
    check_inline(pdf)
    if failures:
        print("\n".join(failures))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
