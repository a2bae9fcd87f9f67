#!/usr/bin/python3
"""PDF/A-3b checklist: the rules of ISO 19005-3 that can be checked on the
file's structure, read with pikepdf (and fontTools for the fonts).

Usage: pdfa_checklist.py FILE
Prints "PASS" and exits 0, or prints one "FAIL <rule>: <detail>" line per
broken rule and exits 1. The rules: header, trailer, metadata, intent,
pages (every leaf of the page tree is a /Type /Page with dictionary resources), colour, fonts,
actions, annotations, filters, files, inline (an inline image
dictionary names each key once, abbreviations counted with their full names),
streams (every stream decodes strictly through standard filters), content
(every content stream parses: strings and arrays closed, hexadecimal strings
valid, only the operators of PDF) and names (every name is UTF-8 text).
A rule that meets something it cannot read reports that as its failure: the
checklist never ends with a traceback on a file it opens.
"""
import datetime
import io
import re
import sys
import zlib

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
ANNOT_KINDS = {"Text", "Link", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine", "Highlight", "Underline",
               "Squiggly", "StrikeOut", "Stamp", "Caret", "Ink", "Popup", "FileAttachment", "Sound", "Movie", "Widget",
               "Screen", "PrinterMark", "TrapNet", "Watermark", "3D", "Redact", "RichMedia", "Projection"}
STANDARD_FILTERS = {"/ASCIIHexDecode", "/ASCII85Decode", "/LZWDecode", "/FlateDecode", "/RunLengthDecode",
                    "/CCITTFaxDecode", "/JBIG2Decode", "/DCTDecode", "/JPXDecode", "/Crypt"}
OPERATORS = set("b B b* B* BDC BI BMC BT BX c cm CS cs d d0 d1 Do DP EI EMC ET EX f F f* G g gs h i ID j J K k l m M "
                "MP n q Q re RG rg ri s S SC sc SCN scn sh T* Tc Td TD Tf Tj TJ TL Tm Tr Ts Tw Tz v w W W* y ' \"".split())
# Decoded data read at most (a larger stream is judged on what was read).
CAP = 256 << 20

failures = []


def fail(rule, detail):
    line = f"FAIL {rule}: {detail}"
    if line not in failures:
        failures.append(line)


def guarded(rule, check, *args):
    """Runs one rule; what it cannot read is that rule's failure, never a traceback."""
    try:
        return check(*args)
    except RecursionError:
        fail(rule, "the structure nests too deeply to be read")
    except Exception as error:  # noqa: BLE001
        fail(rule, f"cannot be read: {type(error).__name__}: {error}")
    return None


def name(value):
    try:
        return str(value) if isinstance(value, pikepdf.Name) else None
    except UnicodeDecodeError:
        return None


def number(value, default=0.0):
    try:
        return float(value)
    except (TypeError, ValueError):
        return default


def ident(obj):
    return obj.objgen if obj.is_indirect else id(obj)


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
    try:
        return datetime.datetime(*parts, tzinfo=tz)
    except ValueError:
        return None


def xmp_date(text):
    t = text.strip().replace("Z", "+00:00")
    try:
        d = datetime.datetime.fromisoformat(t)
    except ValueError:
        return None
    return d if d.tzinfo else d.replace(tzinfo=datetime.timezone.utc)


# --- Tokens ------------------------------------------------------------------------------------------

WHITE = b" \t\r\n\f\0"
DELIMS = b"()<>[]{}/%"
HEX = b"0123456789abcdefABCDEF"


def name_bytes(raw):
    """The bytes of a name token (without "/"), #xx escapes decoded."""
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i] == 0x23 and i + 2 < len(raw) and raw[i + 1] in HEX and raw[i + 2] in HEX:
            out.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def tokens(data, problems, content=True):
    """Yields (kind, bytes) of the tokens of `data`; problems gets what does not parse.

    Kinds: name, string, hex, number, op, open, close, dopen, dclose, image (inline image data).
    """
    n = len(data)
    i = 0
    while i < n:
        c = data[i]
        if c in WHITE:
            i += 1
        elif c == 0x25:  # %
            while i < n and data[i] not in b"\r\n":
                i += 1
        elif c == 0x2F:  # /
            j = i + 1
            while j < n and data[j] not in WHITE and data[j] not in DELIMS:
                j += 1
            yield "name", data[i + 1:j]
            i = j
        elif c == 0x28:  # (
            depth = 0
            j = i
            while j < n:
                if data[j] == 0x5C:
                    j += 2
                    continue
                if data[j] == 0x28:
                    depth += 1
                elif data[j] == 0x29:
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            if j >= n:
                problems.append("a literal string is not closed")
                return
            yield "string", data[i:j + 1]
            i = j + 1
        elif c == 0x3C and i + 1 < n and data[i + 1] == 0x3C:
            yield "dopen", b"<<"
            i += 2
        elif c == 0x3E and i + 1 < n and data[i + 1] == 0x3E:
            yield "dclose", b">>"
            i += 2
        elif c == 0x3C:
            j = data.find(b">", i)
            if j < 0:
                problems.append("a hexadecimal string is not closed")
                return
            body = bytes(b for b in data[i + 1:j] if b not in WHITE)
            if any(b not in HEX for b in body):
                problems.append(f"an invalid hexadecimal string <{data[i + 1:j][:40].decode('latin-1')}>")
            elif len(body) % 2:
                problems.append(f"a hexadecimal string of an odd number of digits <{body[:40].decode('latin-1')}>")
            yield "hex", data[i:j + 1]
            i = j + 1
        elif c == 0x5B:
            yield "open", b"["
            i += 1
        elif c == 0x5D:
            yield "close", b"]"
            i += 1
        elif c in b"{}>)":
            problems.append(f"a stray {chr(c)!r}")
            i += 1
        else:
            j = i
            while j < n and data[j] not in WHITE and data[j] not in DELIMS:
                j += 1
            word = data[i:j]
            i = j
            if re.fullmatch(rb"[+-]?(\d+\.?\d*|\.\d+)", word):
                yield "number", word
                continue
            yield "op", word
            if content and word == b"ID":
                # The image data up to an "EI" between white space.
                k = i + 1
                while k + 2 < n and not (data[k] in WHITE and data[k + 1:k + 3] == b"EI" and
                                         (k + 3 >= n or data[k + 3] in WHITE)):
                    k += 1
                if k + 2 >= n:
                    problems.append("an inline image without EI")
                    return
                yield "image", data[i:k]
                i = k + 3
                yield "op", b"EI"


def check_names_in(data, where, content):
    """Every name of the tokens is UTF-8 text; content also parses (operators of PDF only)."""
    problems = []
    depth = 0
    for kind, raw in tokens(data, problems, content):
        if kind == "name":
            try:
                name_bytes(raw).decode("utf-8")
            except UnicodeDecodeError:
                fail("names", f"{where}: the name /{raw.decode('latin-1')} is no UTF-8 text")
            if b"\0" in name_bytes(raw):
                fail("names", f"{where}: the name /{raw.decode('latin-1')} holds a NUL byte")
            if content and re.search(rb"#(?![0-9A-Fa-f]{2})", raw):
                fail("names", f"{where}: the name /{raw.decode('latin-1')} holds a # that is no escape")
        elif content and kind in ("open", "dopen"):
            depth += 1
        elif content and kind in ("close", "dclose"):
            depth -= 1
            if depth < 0:
                problems.append(f"a stray {raw.decode()!r}")
                depth = 0
        elif content and kind == "op" and raw not in (b"true", b"false", b"null"):
            op = raw.decode("latin-1")
            if op not in OPERATORS:
                problems.append(f"the operator {op[:40]!r} is not one of PDF")
    if content and depth:
        problems.append("an array or dictionary is not closed")
    if content:
        for p in dict.fromkeys(problems):
            fail("content", f"{where}: {p}")


# --- Strict decoding ---------------------------------------------------------------------------------

class DecodeError(Exception):
    pass


def flate(data):
    if not data.strip(WHITE):
        return b""  # no data at all: nothing to decode (qpdf reads it so too)
    d = zlib.decompressobj()
    try:
        out = d.decompress(data, CAP)
    except zlib.error as error:
        raise DecodeError(f"the Flate data are damaged ({error})")
    if not d.eof and not d.unconsumed_tail:
        raise DecodeError("the Flate data end before their end")
    return out


def lzw(data, early):
    out = bytearray()
    table = [bytes([i]) for i in range(256)] + [b"", b""]
    width, bits, count, prev = 9, 0, 0, None
    for byte in data:
        bits = (bits << 8) | byte
        count += 8
        while count >= width:
            count -= width
            code = (bits >> count) & ((1 << width) - 1)
            if code == 256:
                table = table[:258]
                width, prev = 9, None
                continue
            if code == 257:
                return bytes(out)
            if code < len(table) and (code < 256 or code > 257):
                entry = table[code]
                if prev is not None:
                    table.append(prev + entry[:1])
            elif code == len(table) and prev is not None:
                entry = prev + prev[:1]
                table.append(entry)
            else:
                raise DecodeError(f"the LZW data hold the invalid code {code}")
            out += entry
            if len(out) > CAP:
                return bytes(out)
            prev = entry
            if len(table) + early >= (1 << width) and width < 12:
                width += 1
    return bytes(out)


def ascii_hex(data):
    end = data.find(b">")
    body = bytes(b for b in (data if end < 0 else data[:end]) if b not in WHITE)
    if any(b not in HEX for b in body):
        raise DecodeError("the ASCIIHex data hold a byte that is no hexadecimal digit")
    if len(body) % 2:
        body += b"0"
    return bytes.fromhex(body.decode())


def ascii85(data):
    end = data.find(b"~>")
    body = bytes(b for b in (data if end < 0 else data[:end]) if b not in WHITE)
    if body.startswith(b"<~"):
        body = body[2:]
    out = bytearray()
    group = []
    for b in body:
        if b == ord("z") and not group:
            out += b"\0\0\0\0"
            continue
        if not 33 <= b <= 117:
            raise DecodeError(f"the ASCII85 data hold the byte {b}")
        group.append(b - 33)
        if len(group) == 5:
            value = 0
            for g in group:
                value = value * 85 + g
            if value > 0xFFFFFFFF:
                raise DecodeError("an ASCII85 group is larger than 32 bits")
            out += value.to_bytes(4, "big")
            group = []
    if len(group) == 1:
        raise DecodeError("the ASCII85 data end with a single character")
    if group:
        k = len(group)
        value = 0
        for g in group + [84] * (5 - k):
            value = value * 85 + g
        out += (value & 0xFFFFFFFF).to_bytes(4, "big")[:k - 1]
    return bytes(out)


def run_length(data):
    out = bytearray()
    i = 0
    while i < len(data):
        length = data[i]
        if length == 128:
            break
        if length < 128:
            out += data[i + 1:i + 2 + length]
            i += 2 + length
        else:
            out += data[i + 1:i + 2] * (257 - length)
            i += 2
        if len(out) > CAP:
            break
    return bytes(out)


def predictor(data, parms):
    p = int(number(parms.get("/Predictor", 1), 1)) if parms is not None else 1
    if p == 1:
        return data
    if p != 2 and not 10 <= p <= 15:
        raise DecodeError(f"the predictor {p} is not one of PDF")
    colours = int(number(parms.get("/Colors", 1), 1))
    bpc = int(number(parms.get("/BitsPerComponent", 8), 8))
    columns = int(number(parms.get("/Columns", 1), 1))
    if colours < 1 or columns < 1 or bpc not in (1, 2, 4, 8, 16):
        raise DecodeError(f"the predictor's Colors {colours}, BitsPerComponent {bpc}, Columns {columns}")
    row = (colours * bpc * columns + 7) // 8
    if row > 1 << 28:
        raise DecodeError(f"a predictor row of {row} bytes")
    if p == 2:
        return data
    for start in range(0, len(data), row + 1):
        if data[start] > 4:
            raise DecodeError(f"a PNG predictor row has the filter type {data[start]}")
    return data


def jpeg_header(data):
    if data[:2] != b"\xff\xd8":
        raise DecodeError("the DCT data do not begin with a JPEG start of image")
    i, frame = 2, False
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            raise DecodeError("the DCT data hold no JPEG marker where one belongs")
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1
            continue
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            i += 2
            continue
        if marker == 0xDA:
            if not frame:
                raise DecodeError("the DCT data have no frame header before their scan")
            return
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            frame = True
        i += 2 + int.from_bytes(data[i + 2:i + 4], "big")
    raise DecodeError("the DCT data end before their first scan")


def filters_of(obj):
    filters = obj.get("/Filter")
    parms = obj.get("/DecodeParms")
    flist = [filters] if isinstance(filters, pikepdf.Name) else list(filters) if isinstance(filters, pikepdf.Array) else []
    plist = [parms] if not isinstance(parms, pikepdf.Array) else list(parms)
    plist += [None] * (len(flist) - len(plist))
    return flist, plist


def decode_strictly(obj):
    """The stream's data through its filters up to the first image filter; raises DecodeError."""
    flist, plist = filters_of(obj)
    data = obj.read_raw_bytes()
    for f, parms in zip(flist, plist):
        f = name(f)
        parms = parms if isinstance(parms, pikepdf.Dictionary) else None
        if f not in STANDARD_FILTERS:
            raise DecodeError(f"the filter {f} is not one of PDF")
        if f == "/FlateDecode":
            data = predictor(flate(data), parms)
        elif f == "/LZWDecode":
            early = int(number(parms.get("/EarlyChange", 1), 1)) if parms is not None else 1
            data = predictor(lzw(data, early), parms)
        elif f == "/ASCIIHexDecode":
            data = ascii_hex(data)
        elif f == "/ASCII85Decode":
            data = ascii85(data)
        elif f == "/RunLengthDecode":
            data = run_length(data)
        elif f == "/DCTDecode":
            jpeg_header(data)
            return None
        elif f == "/JPXDecode":
            if not (data[:4] == b"\xff\x4f\xff\x51" or data[4:8] == b"jP  "):
                raise DecodeError("the JPX data are neither a JPEG 2000 file nor a code stream")
            return None
        else:
            return None
    return data


# --- The rules ---------------------------------------------------------------------------------------

def check_header(raw):
    if not re.match(rb"%PDF-1\.[0-7]", raw[:8]):
        fail("header", "the file does not begin with %PDF-1.0 to %PDF-1.7")
    line2 = raw[raw.find(b"\n") + 1:].split(b"\n")[0].rstrip(b"\r")
    if not (line2.startswith(b"%") and len(line2) >= 5 and all(c > 127 for c in line2[1:5])):
        fail("header", "no binary comment of four bytes above 127 after the header")
    if not raw.rstrip(b"\r\n").endswith(b"%%EOF"):
        fail("trailer", "the file does not end with %%EOF")


def check_trailer(pdf):
    trailer = pdf.trailer
    if "/Encrypt" in trailer:
        fail("trailer", "the file is encrypted")
    ident_ = trailer.get("/ID")
    if ident_ is None or len(ident_) != 2:
        fail("trailer", "no ID with two strings in the trailer")


def check_pages(pdf):
    """Every leaf of the page tree says /Type /Page, and its resources (its own or inherited) are
    a dictionary."""
    for number, page in enumerate(pdf.pages, 1):
        d = page.obj
        if name(get(d, "/Type")) != "/Page":
            fail("pages", f"page {number}: its /Type is {name(get(d, '/Type')) or 'missing'}, not /Page")
        node, depth = d, 0
        while isinstance(node, pikepdf.Dictionary) and "/Resources" not in node and depth < 64:
            node, depth = get(node, "/Parent"), depth + 1
        resources = get(node, "/Resources") if isinstance(node, pikepdf.Dictionary) else None
        if not isinstance(resources, pikepdf.Dictionary):
            fail("pages", f"page {number}: its resources are no dictionary")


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
    for obj in pdf.objects:
        if obj is None:
            continue
        yield obj


def safe_keys(value):
    try:
        return list(value.keys())
    except UnicodeDecodeError:
        # A key that is no UTF-8 text: pikepdf cannot name it (the names rule reports it).
        return []


def walk_values(value, depth=0):
    """Every dictionary and array inside a value (not following references)."""
    if depth > 64:
        return
    if isinstance(value, (pikepdf.Dictionary, pikepdf.Stream)):
        yield value
        for k in safe_keys(value):
            try:
                v = value.get(k) if isinstance(value, pikepdf.Dictionary) else value.stream_dict.get(k)
            except UnicodeDecodeError:
                continue
            if isinstance(v, (pikepdf.Dictionary, pikepdf.Array)) and not v.is_indirect:
                yield from walk_values(v, depth + 1)
    elif isinstance(value, pikepdf.Array):
        yield value
        for i in range(len(value)):
            try:
                v = value[i]
            except UnicodeDecodeError:
                continue
            if isinstance(v, (pikepdf.Dictionary, pikepdf.Array)) and not v.is_indirect:
                yield from walk_values(v, depth + 1)


_all_dicts = None


def all_dicts(pdf):
    global _all_dicts
    if _all_dicts is None:
        found = []
        for obj in walk_objects(pdf):
            if isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream, pikepdf.Array)):
                found.extend(v for v in walk_values(obj) if not isinstance(v, pikepdf.Array))
        _all_dicts = found
    return _all_dicts


def get(d, key, default=None):
    try:
        return d.get(key, default)
    except (UnicodeDecodeError, pikepdf.PdfError):
        return default


_content_streams = None


def content_streams(pdf):
    """(stream, resources, where) of every content stream: pages (their parts joined), forms,
    tiling patterns, Type 3 glyphs; a page's parts as one entry of bytes."""
    global _content_streams
    if _content_streams is not None:
        return _content_streams
    found = []
    for index, page in enumerate(pdf.pages, 1):
        contents = get(page.obj, "/Contents")
        parts = list(contents) if isinstance(contents, pikepdf.Array) else [contents] if contents is not None else []
        data = b""
        for part in parts:
            if not isinstance(part, pikepdf.Stream):
                fail("content", f"page {index}: its Contents hold a {type(part).__name__} that is no stream")
                continue
            try:
                data += (decode_strictly(part) or b"") + b"\n"
            except DecodeError:
                pass  # the streams rule reports it
        found.append((data, get(page.obj, "/Resources"), f"page {index}"))
    for obj in walk_objects(pdf):
        if not isinstance(obj, pikepdf.Stream):
            continue
        sub = name(get(obj, "/Subtype"))
        if sub == "/Form" or int(number(get(obj, "/PatternType", 0))) == 1:
            try:
                data = decode_strictly(obj) or b""
            except DecodeError:
                continue
            found.append((data, get(obj, "/Resources"), f"object {obj.objgen[0]}"))
    for d in all_dicts(pdf):
        procs = get(d, "/CharProcs") if name(get(d, "/Subtype")) == "/Type3" else None
        if isinstance(procs, pikepdf.Dictionary):
            for k in safe_keys(procs):
                proc = get(procs, k)
                if isinstance(proc, pikepdf.Stream) and name(get(proc, "/Subtype")) != "/Form":
                    try:
                        found.append((decode_strictly(proc) or b"", get(d, "/Resources"), f"object {proc.objgen[0]}"))
                    except DecodeError:
                        pass
    _content_streams = found
    return found


def check_colour(pdf, comps):
    used = set()
    group_without_cs = False
    default_spaces = set()

    def note_space(cs):
        if isinstance(cs, pikepdf.Name):
            n = name(cs)
            if n in ("/DeviceRGB", "/DeviceCMYK", "/DeviceGray"):
                used.add(n)
        elif isinstance(cs, pikepdf.Array) and len(cs) > 0:
            kind = name(cs[0])
            if kind == "/Indexed" and len(cs) > 1:
                note_space(cs[1])
            elif kind in ("/Separation", "/DeviceN") and len(cs) > 2:
                note_space(cs[2])

    for d in all_dicts(pdf):
        if "/ColorSpace" in d:
            cs = get(d, "/ColorSpace")
            if isinstance(cs, pikepdf.Dictionary):
                for k in safe_keys(cs):
                    if k in ("/DefaultRGB", "/DefaultCMYK", "/DefaultGray"):
                        default_spaces.add(k)
                    else:
                        note_space(get(cs, k))
            else:
                note_space(cs)
        if name(get(d, "/Type")) == "/Group" or name(get(d, "/S")) == "/Transparency":
            if name(get(d, "/S")) == "/Transparency":
                if "/CS" in d:
                    note_space(get(d, "/CS"))
                else:
                    group_without_cs = True
    inline_spaces = {b"G": "/DeviceGray", b"RGB": "/DeviceRGB", b"CMYK": "/DeviceCMYK", b"DeviceGray": "/DeviceGray",
                     b"DeviceRGB": "/DeviceRGB", b"DeviceCMYK": "/DeviceCMYK"}
    for data, _, _ in content_streams(pdf):
        problems = []
        previous = None
        in_image = False
        for kind, raw in tokens(data, problems):
            if kind == "op":
                if raw in (b"g", b"G"):
                    used.add("/DeviceGray")
                elif raw in (b"rg", b"RG"):
                    used.add("/DeviceRGB")
                elif raw in (b"k", b"K"):
                    used.add("/DeviceCMYK")
                elif raw in (b"cs", b"CS") and previous is not None and previous[0] == "name":
                    space = inline_spaces.get(previous[1])
                    if space and previous[1].startswith(b"Device"):
                        used.add(space)
                elif raw == b"BI":
                    in_image = True
                elif raw == b"ID":
                    in_image = False
            elif kind == "name" and in_image and raw in inline_spaces:
                used.add(inline_spaces[raw])
            previous = (kind, raw)
    covered = {1: {"/DeviceGray"}, 3: {"/DeviceRGB", "/DeviceGray"}, 4: {"/DeviceCMYK", "/DeviceGray"}}.get(comps, set())
    for space in sorted(used):
        default = "/Default" + space[len("/Device"):]
        if space not in covered and default not in default_spaces:
            fail("colour", f"{space} is used, but the output intent does not cover it")
    if group_without_cs and comps == 0:
        fail("colour", "a transparency group without /CS and no output intent")


def font_resources(pdf):
    """Every value of a resources /Font dictionary and every dictionary that says /Type /Font."""
    seen = {}
    for d in all_dicts(pdf):
        fonts = get(d, "/Font")
        if isinstance(fonts, pikepdf.Dictionary):
            for k in safe_keys(fonts):
                value = get(fonts, k)
                if value is not None:
                    seen.setdefault(ident(value), (value, k))
        if isinstance(d, pikepdf.Dictionary) and name(get(d, "/Type")) == "/Font" and \
                name(get(d, "/Subtype")) not in ("/CIDFontType0", "/CIDFontType2"):
            seen.setdefault(ident(d), (d, None))
    return list(seen.values())


def used_codes(pdf):
    """The bytes each font shows in page and form content: {font key: set of codes (simple: bytes,
    composite with Identity-H: two-byte codes)}."""
    used = {}

    def walk(data, resources, depth, seen):
        # Resources that are no dictionary are the pages rule's failure.
        if depth > 8 or not isinstance(resources, pikepdf.Dictionary):
            return
        fonts = get(resources, "/Font")
        xobjects = get(resources, "/XObject")
        current = None
        stack = []
        problems = []
        for kind, raw in tokens(data, problems):
            if kind == "op":
                if raw == b"Tf" and len(stack) >= 2 and stack[-2][0] == "name" and isinstance(fonts, pikepdf.Dictionary):
                    current = get(fonts, "/" + name_bytes(stack[-2][1]).decode("utf-8", "replace"))
                elif raw in (b"Tj", b"'", b'"', b"TJ") and current is not None:
                    target = used.setdefault(ident(current), set())
                    for k2, v in stack:
                        if k2 == "string":
                            target.add(literal(v))
                        elif k2 == "hex":
                            body = bytes(b for b in v[1:-1] if b in HEX)
                            target.add(bytes.fromhex((body + b"0" * (len(body) % 2)).decode()))
                elif raw == b"Do" and stack and stack[-1][0] == "name" and isinstance(xobjects, pikepdf.Dictionary):
                    xo = get(xobjects, "/" + name_bytes(stack[-1][1]).decode("utf-8", "replace"))
                    if isinstance(xo, pikepdf.Stream) and name(get(xo, "/Subtype")) == "/Form" and \
                            xo.objgen not in seen:
                        try:
                            inner = decode_strictly(xo) or b""
                        except DecodeError:
                            inner = b""
                        walk(inner, get(xo, "/Resources", resources), depth + 1, seen | {xo.objgen})
                stack = []
            elif kind not in ("open", "close"):
                stack.append((kind, raw))

    for data, resources, where in content_streams(pdf):
        if where.startswith("page"):
            walk(data, resources, 0, frozenset())
    return used


def literal(raw):
    out = bytearray()
    body = raw[1:-1]
    i = 0
    escapes = {ord("n"): 10, ord("r"): 13, ord("t"): 9, ord("b"): 8, ord("f"): 12}
    while i < len(body):
        c = body[i]
        if c == 0x5C and i + 1 < len(body):
            e = body[i + 1]
            if e in escapes:
                out.append(escapes[e])
                i += 2
            elif 0x30 <= e <= 0x37:
                j = i + 1
                while j < len(body) and j < i + 4 and 0x30 <= body[j] <= 0x37:
                    j += 1
                out.append(int(body[i + 1:j], 8) & 0xFF)
                i = j
            elif e in b"\r\n":
                i += 2 + (e == 13 and i + 2 < len(body) and body[i + 2] == 10)
            else:
                out.append(e)
                i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def check_fonts(pdf):
    shown = used_codes(pdf)
    for font, key in font_resources(pdf):
        where = f"{key} " if key else ""
        if not isinstance(font, pikepdf.Dictionary) or isinstance(font, pikepdf.Stream):
            fail("fonts", f"the font resource {where}is a {type(font).__name__}, no font dictionary")
            continue
        subtype = name(get(font, "/Subtype"))
        base = str(name(get(font, "/BaseFont")) or "?")
        if name(get(font, "/Type")) != "/Font":
            fail("fonts", f"{where}{base}: the font dictionary has no /Type /Font")
        if subtype == "/Type3":
            for k in ("/FontBBox", "/FontMatrix", "/CharProcs", "/Encoding", "/FirstChar", "/LastChar", "/Widths"):
                if k not in font:
                    fail("fonts", f"{where}Type 3 font without {k}")
            continue
        if subtype not in ("/Type1", "/MMType1", "/TrueType", "/Type0"):
            fail("fonts", f"{where}{base}: the font has the subtype {subtype}")
            continue
        if "/BaseFont" not in font:
            fail("fonts", f"{where}the font has no BaseFont")
        program = font
        if subtype == "/Type0":
            for k in ("/Encoding", "/DescendantFonts"):
                if k not in font:
                    fail("fonts", f"{base}: composite font without {k}")
            desc = get(font, "/DescendantFonts")
            if not isinstance(desc, pikepdf.Array) or len(desc) != 1 or not isinstance(desc[0], pikepdf.Dictionary):
                fail("fonts", f"{base}: composite font without one descendant font")
                continue
            program = desc[0]
            psub = name(get(program, "/Subtype"))
            if psub not in ("/CIDFontType0", "/CIDFontType2"):
                fail("fonts", f"{base}: the descendant font has the subtype {psub}")
                continue
            for k in ("/BaseFont", "/CIDSystemInfo", "/FontDescriptor"):
                if k not in program:
                    fail("fonts", f"{base}: the descendant font has no {k}")
            if psub == "/CIDFontType2" and "/CIDToGIDMap" not in program:
                fail("fonts", f"{base}: the embedded CIDFontType2 font has no CIDToGIDMap")
        else:
            for k in ("/FirstChar", "/LastChar", "/Widths", "/FontDescriptor"):
                if k not in font:
                    fail("fonts", f"{where}{base}: the font dictionary has no {k}")
            widths = get(font, "/Widths")
            if isinstance(widths, pikepdf.Array) and "/FirstChar" in font and "/LastChar" in font and \
                    len(widths) != int(number(font.LastChar)) - int(number(font.FirstChar)) + 1:
                fail("fonts", f"{where}{base}: Widths has {len(widths)} entries for FirstChar to LastChar")
        fd = get(program, "/FontDescriptor")
        if not isinstance(fd, pikepdf.Dictionary):
            fail("fonts", f"{base} is not embedded")
            continue
        files = [k for k in ("/FontFile", "/FontFile2", "/FontFile3") if isinstance(get(fd, k), pikepdf.Stream)]
        if not files:
            fail("fonts", f"{base} is not embedded")
            continue
        codes = shown.get(ident(font), set())
        if subtype != "/Type0":
            widths = [number(w) for w in get(font, "/Widths", [])]
            first = int(number(get(font, "/FirstChar", 0)))
            bytes_shown = {b for code in codes for b in code}
            shown_widths = [widths[c - first] for c in bytes_shown if 0 <= c - first < len(widths)]
            # Type 1 fonts of arrow heads and accents may show glyphs without width on purpose.
            if shown_widths and not any(shown_widths) and files[0] == "/FontFile2":
                fail("fonts", f"{base}: every code shown has the width 0")
        try:
            check_widths(font, program, fd, files[0], codes, base)
        except Exception as error:  # noqa: BLE001
            fail("fonts", f"{base}: the embedded program cannot be read ({type(error).__name__}: {error})")


def check_widths(font, program, fd, key, codes, base):
    """The widths of the codes shown agree with the embedded TrueType program's advances."""
    from fontTools import agl
    from fontTools.ttLib import TTFont

    if key != "/FontFile2":
        return
    data = get(fd, key).read_bytes()
    tt = TTFont(io.BytesIO(data), lazy=True)
    upm = tt["head"].unitsPerEm
    hmtx = tt["hmtx"].metrics
    if program is not font:
        # A composite font over Identity-H: two-byte codes are CIDs, CIDToGIDMap gives the glyphs.
        if name(get(font, "/Encoding")) != "/Identity-H":
            return
        order = tt.getGlyphOrder()
        gidmap = get(program, "/CIDToGIDMap")
        table = gidmap.read_bytes() if isinstance(gidmap, pikepdf.Stream) else None
        w = {}
        items = list(get(program, "/W", []))
        i = 0
        while i + 1 < len(items):
            if isinstance(items[i + 1], pikepdf.Array):
                for k, v in enumerate(items[i + 1]):
                    w[int(items[i]) + k] = number(v)
                i += 2
            elif i + 2 < len(items):
                for c in range(int(items[i]), int(items[i + 1]) + 1):
                    w[c] = number(items[i + 2])
                    if len(w) > 70000:
                        break
                i += 3
            else:
                break
        dw = number(get(program, "/DW", 1000), 1000)
        for code in codes:
            for j in range(0, len(code) - 1, 2):
                cid = code[j] << 8 | code[j + 1]
                gid = cid if table is None else (int.from_bytes(table[2 * cid:2 * cid + 2], "big")
                                                 if 2 * cid + 2 <= len(table) else 0)
                if gid == 0 or gid >= len(order):
                    continue
                adv = hmtx[order[gid]][0] * 1000.0 / upm
                width = w.get(cid, dw)
                if abs(adv - width) > 1.0:
                    fail("fonts", f"{base}: CID {cid} width {width} but the program's advance is {adv:.1f}")
                    return
        return
    if "/Widths" not in font:
        return
    tables = {(t.platformID, t.platEncID): t for t in tt["cmap"].tables}
    first = int(number(get(font, "/FirstChar", 0)))
    widths = [number(w) for w in font.Widths]
    encoding = get(font, "/Encoding")
    base_encoding = encoding if isinstance(encoding, pikepdf.Name) else (
        get(encoding, "/BaseEncoding") if isinstance(encoding, pikepdf.Dictionary) else None)
    codec = "mac_roman" if name(base_encoding) == "/MacRomanEncoding" else "cp1252"
    differences = {}
    if isinstance(encoding, pikepdf.Dictionary) and "/Differences" in encoding:
        code = 0
        for item in encoding.Differences:
            if isinstance(item, pikepdf.Name):
                differences[code] = (name(item) or "/")[1:]
                code += 1
            else:
                code = int(number(item))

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

    bytes_shown = {b for code in codes for b in code}
    for i, w in enumerate(widths):
        code = first + i
        if code not in bytes_shown or w == 0:
            continue
        gname = glyph_of(code)
        if gname is None or gname not in hmtx:
            continue
        adv = hmtx[gname][0] * 1000.0 / upm
        if abs(adv - w) > 1.0:
            fail("fonts", f"{base}: code {code} width {w} but the program's advance is {adv:.1f}")
            break


def forbidden_action(a):
    if not isinstance(a, pikepdf.Dictionary):
        return False
    s = name(get(a, "/S"))
    if s is None:
        return False
    s = s[1:]
    if s not in ALLOWED_ACTIONS:
        return True
    return s == "Named" and str(name(get(a, "/N")) or "")[1:] not in ALLOWED_NAMED


def check_actions(pdf):
    root = pdf.Root
    names = get(root, "/Names")
    if isinstance(names, pikepdf.Dictionary) and "/JavaScript" in names:
        fail("actions", "the name dictionary has JavaScript")
    form = get(root, "/AcroForm")
    if isinstance(form, pikepdf.Dictionary):
        if "/XFA" in form:
            fail("actions", "the form has XFA")
        if bool(get(form, "/NeedAppearances", False)):
            fail("actions", "the form has NeedAppearances true")
    if "/NeedsRendering" in root and bool(root.NeedsRendering):
        fail("actions", "the catalog has NeedsRendering")
    for d in all_dicts(pdf):
        if "/AA" in d:
            fail("actions", "an additional-actions dictionary (AA)")
        actions = []
        if name(get(d, "/Type")) == "/Action":
            actions.append(d)
        for key in ("/A", "/OpenAction", "/Next"):
            v = get(d, key)
            if isinstance(v, pikepdf.Dictionary):
                actions.append(v)
            elif isinstance(v, pikepdf.Array) and key == "/Next":
                actions.extend(a for a in v if isinstance(a, pikepdf.Dictionary))
        for a in actions:
            if forbidden_action(a):
                fail("actions", f"a forbidden action /S {get(a, '/S')}")


def check_annotations(pdf):
    """Every annotation the file holds, on a page or not (structure and field trees reach them too)."""
    on_page = {}
    for number_, page in enumerate(pdf.pages, 1):
        annots = get(page.obj, "/Annots", [])
        for annot in annots if isinstance(annots, pikepdf.Array) else []:
            if isinstance(annot, pikepdf.Dictionary):
                on_page.setdefault(ident(annot), (annot, f"page {number_}"))
    for d in all_dicts(pdf):
        if isinstance(d, pikepdf.Dictionary) and (name(get(d, "/Subtype")) or "/")[1:] in ANNOT_KINDS and \
                "/Rect" in d and ident(d) not in on_page:
            on_page[ident(d)] = (d, f"object {d.objgen[0]}" if d.is_indirect else "a direct annotation off the pages")
    for annot, where in on_page.values():
        sub = name(get(annot, "/Subtype")) or ""
        if sub[1:] in FORBIDDEN_ANNOTS:
            fail("annotations", f"{where}: a {sub} annotation")
            continue
        flags = int(number(get(annot, "/F", -1), -1))
        if sub != "/Popup" and flags == -1:
            fail("annotations", f"{where}: {sub} annotation without F")
        elif flags != -1 and (not flags & 4 or flags & (1 | 2 | 32 | 256)):
            fail("annotations", f"{where}: {sub} annotation flags {flags}")
        rect = [number(v) for v in get(annot, "/Rect", [0, 0, 0, 0])]
        # Only a rectangle of no width and no height needs no appearance.
        zero = len(rect) == 4 and rect[0] == rect[2] and rect[1] == rect[3]
        ap = get(annot, "/AP")
        if isinstance(ap, pikepdf.Dictionary) and any(k != "/N" for k in safe_keys(ap)):
            fail("annotations", f"{where}: {sub} appearance dictionary with more than N")
        normal = get(ap, "/N") if isinstance(ap, pikepdf.Dictionary) else None
        if sub not in ("/Popup", "/Link") and not zero and not isinstance(normal, (pikepdf.Stream, pikepdf.Dictionary)):
            fail("annotations", f"{where}: {sub} annotation without appearance")


INLINE_KEYS = {"BPC": "BitsPerComponent", "CS": "ColorSpace", "D": "Decode", "DP": "DecodeParms", "F": "Filter",
               "H": "Height", "IM": "ImageMask", "I": "Interpolate", "W": "Width", "L": "Length"}
INLINE_TOKEN = re.compile(rb"/[^\s/\[\]<>()%]*|\[[^\]]*\]|<<.*?>>|\((?:[^()\\]|\\.)*\)|<[^>]*>|[^\s/\[\]<>()%]+", re.S)


def check_inline(pdf):
    for data, _, where in content_streams(pdf):
        for m in re.finditer(rb"(?:^|\s)BI\s(.*?)\sID\s", data, re.S):
            found = INLINE_TOKEN.findall(m.group(1))
            keys = [t[1:].decode("latin-1") for t in found[0::2] if t.startswith(b"/")]
            full = [INLINE_KEYS.get(k, k) for k in keys]
            for k in sorted(set(k for k in full if full.count(k) > 1)):
                fail("inline", f"{where}: an inline image names /{k} twice")


def check_filters(pdf):
    for obj in walk_objects(pdf):
        if isinstance(obj, pikepdf.Stream):
            flist, _ = filters_of(obj)
            if any(name(f) in ("/LZWDecode", "/LZW") for f in flist):
                fail("filters", f"object {obj.objgen[0]} is LZW-compressed")
            for k in ("/F", "/FFilter", "/FDecodeParms"):
                if k in obj.stream_dict:
                    fail("filters", f"object {obj.objgen[0]} refers to external data ({k})")
            sub = name(get(obj, "/Subtype"))
            if sub == "/Image":
                if bool(get(obj, "/Interpolate", False)):
                    fail("filters", f"image {obj.objgen[0]} has Interpolate true")
                for k in ("/Alternates", "/OPI"):
                    if k in obj:
                        fail("filters", f"image {obj.objgen[0]} has {k}")
            if sub == "/Form" and ("/OPI" in obj or "/PS" in obj or name(get(obj, "/Subtype2")) == "/PS"):
                fail("filters", f"form {obj.objgen[0]} has OPI or PostScript")
            if sub == "/PS":
                fail("filters", f"a PostScript XObject {obj.objgen[0]}")
    for d in all_dicts(pdf):
        if name(get(d, "/Type")) == "/ExtGState" or ("/TR2" in d and "/S" not in d):
            if "/TR" in d:
                fail("filters", "an ExtGState with TR")
            if "/TR2" in d and name(get(d, "/TR2")) != "/Default":
                fail("filters", "an ExtGState with TR2 other than Default")
            if "/HTO" in d:
                fail("filters", "an ExtGState with HTO")


def check_streams(pdf):
    for obj in walk_objects(pdf):
        if isinstance(obj, pikepdf.Stream):
            try:
                decode_strictly(obj)
            except DecodeError as error:
                fail("streams", f"object {obj.objgen[0]}: {error}")


def check_content(pdf):
    for data, _, where in content_streams(pdf):
        check_names_in(data, where, True)


def check_names(pdf):
    for obj in walk_objects(pdf):
        if isinstance(obj, pikepdf.Stream):
            raw = obj.stream_dict.unparse(resolved=True)
        elif isinstance(obj, (pikepdf.Dictionary, pikepdf.Array, pikepdf.Name)):
            raw = obj.unparse(resolved=True)
        else:
            continue
        check_names_in(raw, f"object {obj.objgen[0]}", False)
    check_names_in(pdf.trailer.unparse(resolved=True), "the trailer", False)


def check_files(pdf):
    root = pdf.Root
    associated = set()
    af = get(root, "/AF", [])
    for spec in af if isinstance(af, pikepdf.Array) else []:
        if not isinstance(spec, pikepdf.Dictionary):
            fail("files", "the catalog's AF holds something that is no file specification")
            continue
        if "/AFRelationship" not in spec:
            fail("files", "a file specification of the catalog's AF has no AFRelationship")
        associated.add(ident(spec))
    names = get(root, "/Names")
    tree = get(names, "/EmbeddedFiles") if isinstance(names, pikepdf.Dictionary) else None
    if tree is None:
        return
    entries = []
    stack = [(tree, 0)]
    while stack:
        node, depth = stack.pop()
        if depth > 32 or not isinstance(node, pikepdf.Dictionary):
            continue
        arr = get(node, "/Names")
        if isinstance(arr, pikepdf.Array):
            for i in range(0, len(arr) - 1, 2):
                entries.append((str(arr[i]), arr[i + 1]))
        kids = get(node, "/Kids", [])
        stack.extend((k, depth + 1) for k in (kids if isinstance(kids, pikepdf.Array) else []))
    for key, spec in entries:
        if not isinstance(spec, pikepdf.Dictionary):
            fail("files", f"{key}: no file specification")
            continue
        if "/F" not in spec or "/UF" not in spec:
            fail("files", f"{key}: file specification without F and UF")
        if "/AFRelationship" not in spec:
            fail("files", f"{key}: no AFRelationship")
        ef = get(spec, "/EF")
        stream = get(ef, "/F") if isinstance(ef, pikepdf.Dictionary) else None
        if not isinstance(stream, pikepdf.Stream):
            fail("files", f"{key}: no embedded file stream")
            continue
        if "/Subtype" not in stream:
            fail("files", f"{key}: the embedded file has no MIME type (Subtype)")
        params = get(stream, "/Params")
        if not isinstance(params, pikepdf.Dictionary) or "/ModDate" not in params:
            fail("files", f"{key}: the embedded file has no Params ModDate")
        if ident(spec) not in associated:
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
    except Exception as error:  # noqa: BLE001
        fail("trailer", f"the file cannot be opened: {error}")
        print("\n".join(failures))
        return 1
    guarded("trailer", check_trailer, pdf)
    guarded("metadata", check_metadata, pdf)
    guarded("pages", check_pages, pdf)
    comps = (guarded("intent", intent_components, pdf) or (0, None))[0]
    guarded("colour", check_colour, pdf, comps)
    guarded("fonts", check_fonts, pdf)
    guarded("actions", check_actions, pdf)
    guarded("annotations", check_annotations, pdf)
    guarded("filters", check_filters, pdf)
    guarded("streams", check_streams, pdf)
    guarded("content", check_content, pdf)
    guarded("names", check_names, pdf)
    guarded("files", check_files, pdf)
    guarded("inline", check_inline, pdf)
    if failures:
        print("\n".join(failures))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
