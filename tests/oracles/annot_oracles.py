#!/usr/bin/python3
"""Annotation and form facts from outside tools, in the probe's line format.

  annot_oracles.py annots FILE...   pikepdf: per page and "Annots" element
      that is a dictionary (or stream):
      PAGE<TAB>SUBTYPE<TAB>X1 Y1 X2 Y2<TAB>F<TAB>AS<TAB>N
  annot_oracles.py json FILE...     pikepdf: one JSON array per file, an object
      per annotation in the order of "annots" with the properties
      `pdfprobe annots --json` prints (the rules of each class applied to
      the dictionary as pikepdf reads it)
  annot_oracles.py fields FILE...   qpdf --json "acroform" "fields", one line
      per terminal field (the widget's object):
      OBJ<TAB>FULLNAME<TAB>KIND<TAB>FLAGS<TAB>VALUE<TAB>DEFAULT<TAB>AS<TAB>STATES
      KIND: Tx, Ch, Btn:check, Btn:radio, Btn:push, Sig or "-". VALUE and
      DEFAULT: text values joined by line breaks and trimmed as a field's
      text is (a text field's value cut to "MaxLen"); a check box's or radio button's state ("Off" for none); a
      choice field's values joined by "|" (for VALUE only those that are an
      option's export value, ASCII case ignored, unless the field is an
      editable combo box, and none of several on a single-select field). AS: the widget's "AS" ("-" for none). STATES:
      the "Opt" strings of the button field holding the value (padded with
      empty ones to its kids), "-" for none; pikepdf reads "Opt" and "AS".

Each file's lines follow a line "== FILE". Options: --password P.
A file the tool cannot read gives the line "!error".
"""
import decimal
import json
import math
import re
import struct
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


def page_annotations(pdf):
    """(page number from 1, annotation) for every "Annots" element that is a dictionary (or stream)."""
    for i, page in enumerate(pdf.pages):
        arr = page.obj.get("/Annots")
        if not isinstance(arr, pikepdf.Array):
            continue
        for a in arr:
            if is_dict(a):
                yield i + 1, a


def annots(path, password):
    with pikepdf.open(path, password=password) as pdf:
        for page, a in page_annotations(pdf):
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
            print("%d\t%s\t%s\t%d\t%s\t%s" % (page, subtype, " ".join(fixed2(v) for v in box), flags, as_, has_n))


# --- The property view ---------------------------------------------------------

ACTIONS = {"GoTo", "GoToR", "URI", "Named", "GoToE", "GoTo3DView", "Hide", "ImportData", "JavaScript", "Launch",
           "Rendition", "ResetForm", "SetOCGState", "Sound", "SubmitForm", "Thread", "Trans"}
CLASSES = {
    "Link": "TPDFLinkAnnotation", "Widget": "TPDFWidgetAnnotation", "FileAttachment": "TPDFFileAttachmentAnnotation",
    "Circle": "TPDFCircleAnnotation", "Square": "TPDFSquareAnnotation", "FreeText": "TPDFFreeTextAnnotation",
    "Redact": "TPDFRedactAnnotation", "Text": "TPDFTextAnnotation", "Stamp": "TPDFStampAnnotation",
    "Ink": "TPDFInkAnnotation", "Caret": "TPDFCaretAnnotation", "Movie": "TPDFMovieAnnotation",
    "Watermark": "TPDFWatermarkAnnotation", "Underline": "TPDFUnderlineAnnotation",
    "Squiggly": "TPDFSquigglyAnnotation", "StrikeOut": "TPDFStrikeOutAnnotation",
    "Highlight": "TPDFHighlightAnnotation", "Line": "TPDFLineAnnotation", "PolyLine": "TPDFPolyLineAnnotation",
    "Polygon": "TPDFPolygonAnnotation",
}
MARKUP = {"Text", "FreeText", "FileAttachment", "Redact", "Stamp", "Ink", "Caret", "Circle", "Square", "Underline",
          "Squiggly", "StrikeOut", "Highlight", "Line", "PolyLine", "Polygon"}
TEXT_MARKUP = {"Underline": "tmatUnderline", "Squiggly": "tmatSquiggly", "StrikeOut": "tmatStrikeOut",
               "Highlight": "tmatHighlight"}
ENDINGS = ["None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow",
           "Slash"]
BUTTONS = {"l": "bfsCircle", "4": "bfsCheck", "H": "bfsStar", "8": "bfsCross", "u": "bfsDiamond"}
POSITIONS = ["wtpNoIcon", "wtpNoCaption", "wtpCaptionBelowTheIcon", "wtpCaptionAboveTheIcon",
             "wtpCaptionToTheRightOfTheIcon", "wtpCaptionToTheLeftOfTheIcon", "wtpCaptionOverlaidDirectlyOnTheIcon"]


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0] if abs(v) < 3.4e38 else v


def is_num(o):
    return not isinstance(o, bool) and isinstance(o, (int, float, decimal.Decimal))


def num(o):
    """A number value (references pikepdf follows), finite; None otherwise."""
    if is_num(o):
        v = float(o)
        return v if math.isfinite(v) else None
    if isinstance(o, pikepdf.Object) and not isinstance(o, (pikepdf.Name, pikepdf.String, pikepdf.Array,
                                                             pikepdf.Dictionary, pikepdf.Stream)):
        try:
            if o._type_code in (pikepdf.ObjectType.integer, pikepdf.ObjectType.real):
                v = float(o)
                return v if math.isfinite(v) else None
        except Exception:
            return None
    return None


def nums(o):
    """The numbers of an array, every element a number; None otherwise."""
    if not isinstance(o, pikepdf.Array):
        return None
    out = []
    for e in o:
        v = num(e)
        if v is None:
            return None
        out.append(v)
    return out


def name_bytes(n):
    raw = bytes(n.unparse())[1:]
    return re.sub(rb"#([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), raw)


def raw_bytes(o):
    """A string's or name's bytes; None for anything else."""
    if isinstance(o, pikepdf.Name):
        return name_bytes(o)
    if isinstance(o, pikepdf.String):
        return bytes(o)
    return None


def utf16(b):
    units = [(b[i] << 8) | b[i + 1] for i in range(0, len(b) - 1, 2)]
    return "".join(chr(u) for u in units)


def text_bytes(o):
    """What a text getter reads: a string's or name's bytes, or the string
    elements of an array that starts with one joined by CR LF."""
    b = raw_bytes(o)
    if b is not None:
        return b
    if isinstance(o, pikepdf.Array) and len(o) > 0 and raw_bytes(o[0]) is not None:
        parts = []
        n = len(o)
        for i, e in enumerate(o):
            eb = raw_bytes(e)
            if eb is None:
                continue
            parts.append(eb)
            if i != n - 1:
                parts.append(b"\r\n")
        return b"".join(parts)
    return b""


def text(o):
    b = text_bytes(o)
    if b[:2] == b"\xfe\xff":
        return utf16(b[2:])
    return b.decode("pdfdoc", errors="replace")


def plain_text(o):
    b = text_bytes(o)
    if b[:2] == b"\xfe\xff":
        return utf16(b[2:])
    return b.decode("cp1252", errors="replace")


def name_or_text(o):
    if isinstance(o, pikepdf.Name):
        return name_bytes(o).decode("latin-1")
    if isinstance(o, pikepdf.String):
        return text(o)
    return ""


def direct_string(d, key):
    """Bytes of a name or string stored directly under the key."""
    if key not in d:
        return None
    try:
        o = d.get(key)
    except Exception:
        return None
    if o is not None and getattr(o, "is_indirect", False):
        return None
    return raw_bytes(o)


def integer(d, key, default):
    o = d.get(key)
    v = num(o)
    if v is None:
        return default
    r = float(round(v))  # ties to even
    if r >= 2147483647.0:
        return 2147483647
    if r <= -2147483648.0:
        return -2147483648
    return int(r)


def color(o):
    if not isinstance(o, pikepdf.Array) or len(o) not in (1, 3, 4):
        return []
    out = []
    for e in o:
        if not is_num(e) or getattr(e, "is_indirect", False):
            return []
        out.append(min(1.0, max(0.0, float(e))))
    return out


def dictionary_of(o):
    return o if isinstance(o, pikepdf.Dictionary) else None


def boolean(d, key, default=False):
    o = d.get(key)
    return o if isinstance(o, bool) else default


def border_style(a, widget):
    bs = dictionary_of(a.get("/BS"))
    if bs is None:
        return {"Width": 1.0, "Style": "bsSolid"} if widget else None
    w = bs.get("/W")
    width = float(w) if is_num(w) and not getattr(w, "is_indirect", False) else 1.0
    if not (math.isfinite(width) and width >= 0):
        width = 1.0
    width = f32(width)
    s = direct_string(bs, "/S")
    name = s.decode("latin-1") if s else "S"
    pattern = nums(bs.get("/D")) or []
    if any(p < 0 for p in pattern):
        pattern = []
    if not any(p > 0 for p in pattern):
        pattern = []
    if name == "B":
        style = "bsBeveled"
    elif name == "I":
        style = "bsInset"
    elif name == "U":
        style = "bsUnderline"
    elif name != "D":
        style = "bsSolid"
    elif len(pattern) == 2:
        style = "bsDot" if abs(pattern[0] - width) <= 1e-6 * max(1.0, abs(pattern[0])) else "bsDash"
    elif len(pattern) == 4:
        style = "bsDashDot"
    elif len(pattern) == 6:
        style = "bsDashDotDot"
    else:
        style = "bsDash"
    return {"Width": width, "Style": style}


def action_type(a):
    act = a.get("/A")
    if not isinstance(act, pikepdf.Dictionary):
        return ""
    t = direct_string(act, "/Type")
    if t is not None and t not in (b"Action", b"A"):
        return ""
    s = direct_string(act, "/S")
    s = s.decode("latin-1") if s is not None else ""
    return s if s in ACTIONS else ""


def border_effect(a):
    be = dictionary_of(a.get("/BE"))
    if be is None:
        return None
    s = direct_string(be, "/S")
    i = num(be.get("/I"))
    return {"Style": "esCloudy" if s == b"C" else "esNo", "Intensity": min(2.0, max(0.0, i)) if i is not None else 0.0}


def padding(a, rect):
    rd = nums(a.get("/RD"))
    if rd is None or len(rd) != 4:
        return []
    m = [f32(min(max(v, 0.0), 1e9)) for v in rd]
    w = max(rect[2] - rect[0], 0.0) if rect else 0.0
    h = max(rect[3] - rect[1], 0.0) if rect else 0.0
    if m[0] + m[2] > w and m[0] + m[2] > 0:
        f = w / (m[0] + m[2])
        m[0] *= f
        m[2] *= f
    if m[1] + m[3] > h and m[1] + m[3] > 0:
        f = h / (m[1] + m[3])
        m[1] *= f
        m[3] *= f
    return m


def points(o):
    n = nums(o)
    if n is None or len(n) % 2:
        return []
    return [[f32(n[i]), f32(n[i + 1])] for i in range(0, len(n), 2)]


def line_endings(a):
    start, finish = "lesNone", "lesNone"
    le = a.get("/LE")
    def style(b):
        s = b.decode("latin-1")
        return "les" + s if s in ENDINGS[1:] else "lesNone"
    if isinstance(le, pikepdf.Array) and len(le) == 2:
        for k in (0, 1):
            e = le[k]
            b = raw_bytes(e) if not getattr(e, "is_indirect", False) else None
            if b is not None:
                if k == 0:
                    start = style(b)
                else:
                    finish = style(b)
    elif isinstance(le, pikepdf.Name):
        finish = style(name_bytes(le))
    return start, finish


def number_format_ok(f):
    if not isinstance(f, (pikepdf.Dictionary, pikepdf.Stream)):
        return False
    if num(f.get("/C")) is None:
        return False
    kind = direct_string(f, "/F")
    if kind == b"D":
        p = integer(f, "/D", 100)
        return p == 1 or (p > 0 and p % 10 == 0)
    if kind == b"F":
        return integer(f, "/D", 16) >= 0
    return True


def formats(m, key):
    """None for malformed, else whether there is a list."""
    arr = m.get(key)
    if not isinstance(arr, pikepdf.Array):
        return False
    for e in arr:
        if not number_format_ok(e):
            return None
    return len(arr) > 0


def measure(a):
    m = dictionary_of(a.get("/Measure"))
    if m is None:
        return None
    ratio = text(m.get("/R"))
    have = {}
    for key in ("/X", "/D", "/A"):
        have[key] = formats(m, key)
        if have[key] is None:
            return None
    subtype = direct_string(m, "/Subtype")
    if (subtype is not None and subtype != b"RL") or not ratio or not all(have.values()):
        return {"ScaleRatio": ratio}
    for key in (["/Y"] if "/Y" in m else []) + ["/T", "/S"]:
        if formats(m, key) is None:
            return None
    return {"ScaleRatio": ratio}


def appearance_names(a, rect):
    """The state names of "N" (None without a normal appearance)."""
    ap = a.get("/AP")
    if isinstance(ap, pikepdf.Stream):
        return [""]
    if not isinstance(ap, pikepdf.Dictionary):
        return None
    n = ap.get("/N")
    if isinstance(n, pikepdf.Stream):
        return [""]
    if isinstance(n, pikepdf.Dictionary):
        names = []
        for k in n.keys():
            v = n.get(k)
            if isinstance(v, pikepdf.Stream) and v.get("/Subtype") != pikepdf.Name.Image:
                names.append(name_bytes(pikepdf.Name(k)).decode("latin-1"))
        return names or [""]
    return [""] if rect else None


def on_name(names):
    if not names:
        return "Off"
    if len(names) == 1:
        return names[0]
    return names[1] if names[0] == "Off" else names[0]


def view(a, page):
    st = a.get("/Subtype")
    stb = raw_bytes(st) if "/Subtype" in a else None
    subtype = stb.decode("latin-1") if stb is not None else None
    cls = CLASSES.get(subtype, "TPDFCustomAnnotation") if stb else "TPDFCustomAnnotation"
    if not stb:
        subtype = None
    v = {"Page": page, "Subtype": subtype, "Class": cls}
    r = nums(a.get("/Rect"))
    rect = None
    if r is not None and len(r) >= 4:
        x1, y1, x2, y2 = [f32(x) for x in r[:4]]
        rect = [min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)]
        if all(abs(x) < 1e-6 for x in rect):
            rect = None
    v["Rect"] = rect or []
    v["Flags"] = integer(a, "/F", 0) & 0xFFFF
    v["Contents"] = text(a.get("/Contents"))
    v["Color"] = color(a.get("/C"))
    v["AppearanceState"] = plain_text(a.get("/AS"))
    border = [0.0, 0.0, 1.0]
    b = a.get("/Border")
    if isinstance(b, pikepdf.Array) and len(b) > 2:
        first = [num(b[i]) for i in range(3)]
        if all(x is not None and x >= 0 for x in first):
            border = first
    v["Border"] = border
    v["BorderStyle"] = border_style(a, cls == "TPDFWidgetAnnotation")
    if cls in ("TPDFLinkAnnotation", "TPDFWidgetAnnotation"):
        v["ActionType"] = action_type(a)
    if cls == "TPDFLinkAnnotation":
        act = a.get("/A")
        v["Hint"] = ""
        if action_type(a) == "URI":
            u = act.get("/URI")
            v["Hint"] = (text_bytes(u) or b"").decode("latin-1")
    if subtype in MARKUP:
        v["Title"] = text(a.get("/T"))
        v["Subject"] = text(a.get("/Subj"))
        ca = num(a.get("/CA"))
        v["Opacity"] = f32(ca) if ca is not None else 1.0
        v["Intent"] = name_or_text(a.get("/IT"))
        v["Hint"] = v["Title"] + "\r\n" + v["Contents"] if v["Contents"] else ""
    if subtype in ("Text", "FreeText"):
        v["IsOpened"] = boolean(a, "/Open")
        v["IconName"] = name_or_text(a.get("/Name")) or "None"
        v["State"] = text(a.get("/State"))
        v["StateModel"] = text(a.get("/StateModel"))
    if subtype == "FreeText":
        q = integer(a, "/Q", 0)
        v["TextJustify"] = q if q in (1, 2) else 0
        it = v["Intent"]
        v["FreeTextIntent"] = ("aiFreeTextCallout" if it == "FreeTextCallout" else
                               "aiFreeTextTypeWriter" if it in ("FreeTextTypewriter", "FreeTextTypeWriter") else
                               "aiFreeText")
        v["DefaultStyle"] = text(a.get("/DS"))
        cl = nums(a.get("/CL"))
        v["Callout"] = [f32(x) for x in cl] if cl is not None and len(cl) in (4, 6) else []
        v["Padding"] = padding(a, rect)
    if subtype == "FileAttachment":
        v["IconName"] = name_or_text(a.get("/Name")) or "PushPin"
        v["Description"] = text(a.get("/Desc"))
    if subtype in ("Square", "Circle"):
        v["InteriorColor"] = color(a.get("/IC"))
        v["BorderEffect"] = border_effect(a)
        v["Padding"] = padding(a, rect)
    if subtype == "Ink":
        inks = []
        lst = a.get("/InkList")
        if isinstance(lst, pikepdf.Array):
            for e in lst:
                n = nums(e)
                if n is not None and len(n) % 2 == 0:
                    inks.append([f32(x) for x in n])
        v["Inks"] = inks
    if cls == "TPDFWidgetAnnotation":
        if "/H" not in a:
            mode = "ahmInvert"
        else:
            h = direct_string(a, "/H")
            mode = {b"N": "ahmNone", b"I": "ahmInvert", b"O": "ahmOutline", b"P": "ahmPush", b"T": "ahmToggle",
                    b"Y": "ahmToggle"}.get(h, "ahmNone")
        v["HighlightingMode"] = mode
        v["RotationAngle"] = integer(a, "/R", None) if num(a.get("/R")) is not None else None
        mk = dictionary_of(a.get("/MK"))
        caption, bc, bg, rot, tp = "", [], [], 0, 0
        if mk is not None:
            caption = text(mk.get("/CA"))
            bc = color(mk.get("/BC"))
            bg = color(mk.get("/BG"))
            rot = (integer(mk, "/R", 0) % 360) // 90 * 90
            tp = integer(mk, "/TP", 0)
            tp = tp if 0 <= tp <= 6 else 0
        v["AppearanceCharacteristics"] = {"Caption": caption, "BorderColor": bc, "BackgroundColor": bg,
                                          "RotationAngle": rot, "TextPosition": POSITIONS[tp]}
        bw = v["BorderStyle"]["Width"]
        v["BorderWidth"] = bw
        w = f32(rect[2] - rect[0]) if rect else 0.0
        hgt = f32(rect[3] - rect[1]) if rect else 0.0
        if rot in (90, 270):
            w, hgt = hgt, w
        v["AppearanceBBox"] = [0.0, 0.0, w, hgt]
        right = w - bw if w - bw > bw else 1 + bw
        top = abs(hgt) - bw if abs(hgt) - bw > bw else 1 + bw
        v["AppearanceContentRectangle"] = [bw, bw, right, top]
        v["OnAppearanceName"] = on_name(appearance_names(a, rect))
        v["ButtonStyle"] = BUTTONS.get(caption, "bfsSquare")
    if subtype in TEXT_MARKUP:
        v["MarkupType"] = TEXT_MARKUP[subtype]
        n = nums(a.get("/QuadPoints"))
        v["QuadArray"] = [[f32(x) for x in n[i:i + 8]] for i in range(0, len(n), 8)] if n and len(n) % 8 == 0 else []
    if subtype in ("Line", "PolyLine", "Polygon"):
        v["Vertices"] = points(a.get("/L" if subtype == "Line" else "/Vertices"))
        v["InteriorColor"] = color(a.get("/IC"))
        v["Measure"] = measure(a)
        if subtype != "Polygon":
            v["StartLineEnding"], v["FinishLineEnding"] = line_endings(a)
        else:
            v["BorderEffect"] = border_effect(a)
    if subtype == "Line":
        for key, name in (("/LL", "LeaderLinesLength"), ("/LLE", "LeaderLineExtensionsLength"),
                          ("/LLO", "LeaderLineOffset")):
            x = num(a.get(key))
            v[name] = f32(x) if x is not None else None
        v["ShowCaption"] = boolean(a, "/Cap")
        it = v["Intent"]
        v["LineIntent"] = "liArrow" if it == "LineArrow" else "liDimension" if it == "LineDimension" else "liNone"
        v["CaptionPosition"] = "cpTop" if direct_string(a, "/CP") == b"Top" else "cpInline"
        co = a.get("/CO")
        off = [0.0, 0.0]
        if isinstance(co, pikepdf.Array):
            for k in (0, 1):
                if len(co) > k and num(co[k]) is not None:
                    off[k] = f32(num(co[k]))
        v["CaptionOffset"] = off
    if subtype == "PolyLine":
        v["PolyLineIntent"] = "pliDimension" if v["Intent"] == "PolyLineDimension" else "pliNone"
    return v


def json_view(path, password):
    with pikepdf.open(path, password=password) as pdf:
        print(json.dumps([view(a, page) for page, a in page_annotations(pdf)]))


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


def ascii_lower(t):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in t)


def choice_options(d):
    """Export values of "Opt" of the field or its nearest parent with one."""
    depth = 0
    while d is not None and depth < 64:
        opt = d.get("/Opt")
        if opt is not None:
            if not isinstance(opt, pikepdf.Array):
                return []
            result = []
            for e in opt:
                if isinstance(e, (pikepdf.String, pikepdf.Name)):
                    result.append(name_or_text(e))
                elif isinstance(e, pikepdf.Array):
                    if len(e) >= 2 and all(isinstance(x, (pikepdf.String, pikepdf.Name)) for x in (e[0], e[1])):
                        result.append(name_or_text(e[0]))
                else:
                    result.append(result[-1] if result else "")
            return result
        d = d.get("/Parent")
        depth += 1
    return []


def kid_states(provider):
    opt = provider.get("/Opt")
    if not isinstance(opt, pikepdf.Array) or len(opt) == 0:
        return "-"
    states = [bytes(e).decode("latin-1") if isinstance(e, pikepdf.String) else "" for e in opt]
    kids = provider.get("/Kids")
    if isinstance(kids, pikepdf.Array):
        states += [""] * (len(kids) - len(states))
    return shown("|".join(states))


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
            flags = int(f.get("fieldflags", 0)) & 0xFFFFFFFF
            value = prepare(text_of(f.get("value")))
            default = prepare(text_of(f.get("defaultvalue")))
            widget = pdf.get_object((obj, 0))
            states = "-"
            if ft == "Tx":
                # A text field holds at most "MaxLen" characters (inherited).
                d, depth, maxlen = widget, 0, 0
                while d is not None and depth < 64:
                    if "/MaxLen" in d:
                        m = d.get("/MaxLen")
                        maxlen = int(m) if isinstance(m, int) and not isinstance(m, bool) else 0
                        break
                    d = d.get("/Parent")
                    depth += 1
                if maxlen > 0:
                    value = prepare(value[:maxlen])
            if ft == "Btn":
                ft = "Btn:push" if flags & 0x10000 else ("Btn:radio" if flags & 0x8000 else "Btn:check")
                # A button's default state is "Off" without "DV".
                default = default or "Off"
                if ft != "Btn:push":
                    value = value or "Off"
                    default = default or "Off"
                    provider = widget if "/T" in widget or "/Parent" not in widget else widget.Parent
                    states = kid_states(provider)
            elif ft == "Ch":
                values = value.split("\n") if value else []
                if not flags & 0x200000 and len(values) > 1:
                    values = []
                options = set(ascii_lower(o) for o in choice_options(widget))
                # An editable combo box keeps what was typed in.
                keep = (flags & 0x60000) == 0x60000
                value = "|".join(v for v in values if keep or ascii_lower(v) in options)
                default = "|".join(default.split("\n")) if default else ""
            as_bytes = raw_bytes(widget.get("/AS")) if "/AS" in widget else None
            print("%d\t%s\t%s\t%d\t%s\t%s\t%s\t%s" % (obj, shown(f.get("fullname", "")), ft, flags, shown(value),
                                                      shown(default), name_text(as_bytes), states))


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
            {"annots": annots, "json": json_view, "fields": fields}[what](path, password if password is not None else "")
        except Exception:
            print("!error")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
