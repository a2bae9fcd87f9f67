#!/usr/bin/python3
"""Prints every object in use of a PDF file, one line per object sorted by
object number, in the normalised text form of `pdfprobe objects`:

  "N G: " and the object: dictionaries "<< /Key value ... >>" with the keys
  sorted by their bytes, arrays "[a b]", names "/" with their bytes (bytes
  outside 0x21..0x7E and "#" as #xx), strings "<hex of their bytes>", integers,
  reals with at most 6 decimals and no trailing zeros, "true", "false",
  "null", references "N G R", a stream as its dictionary followed by " stream".

Reals are taken through single precision as the engine's lexer keeps them.
Usage: pikepdf_objects.py FILE [--password P]
"""

import struct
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
    v = struct.unpack("f", struct.pack("f", float(value)))[0]
    d = Decimal(repr(v)).quantize(Decimal("0.000001"), rounding=ROUND_HALF_EVEN)
    v = struct.unpack("f", struct.pack("f", float(d)))[0]
    text = "%.6f" % v
    text = text.rstrip("0").rstrip(".")
    if text in ("-0", ""):
        text = "0"
    return text


def int_text(value: int) -> str:
    # The lexer accumulates integers in 32 bits.
    value &= 0xFFFFFFFF
    if value >= 0x80000000:
        value -= 0x100000000
    return str(value)


def text(obj, top=False) -> str:
    if isinstance(obj, pikepdf.Object) and obj.is_indirect and not top:
        return "%d %d R" % obj.objgen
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
        return "[" + " ".join(text(item) for item in obj) + "]"
    if tc == pikepdf.ObjectType.dictionary:
        return dict_text(obj)
    if tc == pikepdf.ObjectType.stream:
        return dict_text(obj.stream_dict) + " stream"
    raise ValueError("unexpected object type %r" % tc)


def raw_name(obj) -> bytes:
    # str(name) is "/" plus the name decoded as UTF-8 when it can be; the
    # unparsed form with its #xx codes gives the bytes exactly.
    unparsed = obj.unparse()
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


def dict_text(obj) -> str:
    items = []
    for key in obj.keys():
        raw = raw_name(pikepdf.Name(key))
        items.append((raw, obj.get(key)))
    items.sort(key=lambda kv: kv[0])
    parts = ["<<"]
    for raw, value in items:
        parts.append(name_text(raw))
        parts.append(text(value))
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
    with pikepdf.open(args[0], password=password) as pdf:
        lines = []
        for obj in pdf.objects:
            num, gen = obj.objgen
            if num == 0:
                continue
            lines.append((num, gen, "%d %d: %s" % (num, gen, text(obj, top=True))))
        lines.sort()
        for _, _, line in lines:
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
