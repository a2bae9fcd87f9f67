#!/usr/bin/python3
"""Prints every object in use of a PDF file, one line per object sorted by
object number, in the normalised text form of `pdfprobe objects`:

  "N G: " and the object: dictionaries "<< /Key value ... >>" with the keys
  sorted by their bytes, arrays "[a b]", names "/" with their bytes (bytes
  outside 0x21..0x7E and "#" as #xx), strings "<hex of their bytes>", integers,
  reals with at most 6 decimals and no trailing zeros, "true", "false",
  "null", references "N G R", a stream as its dictionary followed by " stream".

Reals are rounded to six places and kept in single precision, as the
engine's lexer keeps them.
Usage: pikepdf_objects.py FILE [--password P]
Exit status 3: the file holds what pikepdf cannot show (non-UTF-8 keys).
"""

import json
import re
import struct
import subprocess
import sys
from decimal import Decimal, ROUND_HALF_EVEN

import pikepdf


def name_text(raw: bytes) -> str:
    out = []
    for b in raw:
        if b < 0x21 or b > 0x7E or b == 0x23:
            out.append("#%02x" % b)
        else:
            out.append(chr(b))
    return "/" + "".join(out)


def real_text(value) -> str:
    d = Decimal(value).quantize(Decimal("0.000001"), rounding=ROUND_HALF_EVEN)
    v = struct.unpack("f", struct.pack("f", float(d)))[0]
    text = "%.6f" % v
    text = text.rstrip("0").rstrip(".")
    if text in ("-0", ""):
        text = "0"
    return text


def int_text(value: int) -> str:
    # Integers keep their value, saturated at the 64-bit range (the lexer
    # holds those beyond 32 bits as reals).
    return str(max(min(value, 2**63 - 1), -(2**63 - 1)))


def text(obj, top=False) -> str:
    if isinstance(obj, pikepdf.Object) and obj.is_indirect and not top:
        return "%d %d R" % obj.objgen
    if isinstance(obj, str):
        return name_text(obj.encode("utf-8")[1:]) if obj.startswith("/") else "<" + obj.encode("latin-1").hex() + ">"
    if isinstance(obj, bool):
        return "true" if obj else "false"
    if isinstance(obj, int):
        return int_text(obj)
    if isinstance(obj, Decimal):
        return real_text(obj)
    if obj is None:
        return "null"
    tc = obj._type_code
    if tc == pikepdf.ObjectType.null:
        return "null"
    if tc == pikepdf.ObjectType.boolean:
        return "true" if bool(obj) else "false"
    if tc == pikepdf.ObjectType.integer:
        return int_text(int(obj))
    if tc == pikepdf.ObjectType.real:
        return real_text(Decimal(str(obj)))
    if tc == pikepdf.ObjectType.name_:
        return name_text(raw_name(obj))
    if tc == pikepdf.ObjectType.string:
        return "<" + bytes(obj).hex() + ">"
    if tc == pikepdf.ObjectType.array:
        refs = raw_json(obj)
        items = []
        for i, item in enumerate(obj):
            ref = refs[i] if isinstance(refs, list) and i < len(refs) else None
            items.append(ref_text(ref) or text(item))
        return "[" + " ".join(items) + "]"
    if tc == pikepdf.ObjectType.dictionary:
        return dict_text(obj)
    if tc == pikepdf.ObjectType.stream:
        return dict_text(obj.stream_dict) + " stream"
    raise ValueError("unexpected object type %r" % tc)


def raw_name(obj) -> bytes:
    # str(name) is "/" plus the name decoded as UTF-8 when it can be; the
    # unparsed form with its #xx codes gives the bytes exactly.
    unparsed = obj.unparse(resolved=True)
    out = bytearray()
    i = 1
    while i < len(unparsed):
        c = unparsed[i]
        if c == 0x23 and i + 2 < len(unparsed) + 1 and all(
                chr(x) in "0123456789abcdefABCDEF" for x in unparsed[i + 1:i + 3]):
            out.append(int(unparsed[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(c)
            i += 1
    return bytes(out)


REF = re.compile(r"^(\d+) (\d+) R$")


def raw_json(obj):
    """The container as qpdf's JSON, where indirect objects stay "N G R"."""
    try:
        return json.loads(obj.to_json(dereference=False, schema_version=2))
    except Exception:
        return None


def ref_text(value):
    if isinstance(value, str):
        m = REF.match(value)
        if m:
            return "%s %s R" % (m.group(1), m.group(2))
    return None


def dict_text(obj) -> str:
    refs = raw_json(obj)
    items = []
    for key in obj.keys():
        raw = raw_name(pikepdf.Name(key)) if key != "/" else b""
        ref = refs.get(key) if isinstance(refs, dict) else None
        items.append((raw, ref_text(ref), obj.get(key)))
    items.sort(key=lambda kv: kv[0])
    parts = ["<<"]
    for raw, ref, value in items:
        parts.append(name_text(raw))
        parts.append(ref or text(value))
    parts.append(">>")
    return " ".join(parts)


def main() -> int:
    args = sys.argv[1:]
    password = ""
    if "--password" in args:
        i = args.index("--password")
        password = args[i + 1]
        del args[i:i + 2]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    # The object numbers in use, as qpdf lists them.
    xref = subprocess.run(["qpdf", "--show-xref", args[0]] +
                          (["--password=" + password] if password else []),
                          capture_output=True, text=True).stdout
    newest = {}
    for line in xref.splitlines():
        m = re.match(r"^(\d+)/(\d+): ", line)
        if m:
            # An older generation of a number is not in use any more.
            num, gen = int(m.group(1)), int(m.group(2))
            newest[num] = max(gen, newest.get(num, gen))
    objgens = sorted(newest.items())
    with pikepdf.open(args[0], password=password, inherit_page_attributes=False) as pdf:
        try:
            return dump(pdf, objgens)
        except UnicodeDecodeError:
            # pikepdf hands dictionary keys out as text only.
            print("dictionary keys that are not UTF-8", file=sys.stderr)
            return 3


def dump(pdf, objgens) -> int:
    if True:
        lines = []
        for num, gen in objgens:
            if num == 0:
                continue
            obj = pdf.get_object(num, gen)
            lines.append((num, gen, "%d %d: %s" % (num, gen, text(obj, top=True))))
        lines.sort()
        for _, _, line in lines:
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
