#!/usr/bin/python3
"""Prints the commands of one page's content as `pdfprobe ops FILE PAGE`
prints them, from pikepdf's parse_content_stream:

  one line per operator: its name, then each operand after one space in the
  text form of `pdfprobe objects` (see pikepdf_objects.py); "g"/"G" clamped
  to 0..1, "i" to 0..100; "TJ" as one array in run form (adjacent numbers
  summed, adjacent strings joined, zeros and empty strings left out); "d0"
  and "d1" with their second number as 0; an inline image as "BI", its
  dictionary with long keys and expanded colour-space and filter names, and
  its data (without trailing white space) as <hex>.

A first line "# nonstandard" says that an operator of the page does not
carry its standard operands (the engine then keeps other operands).
Usage: pikepdf_ops.py FILE PAGE [--password P]
Exit status 3: pikepdf cannot read the page.
"""

import os
import sys
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pikepdf  # noqa: E402
from pikepdf_objects import text, real_text, name_text  # noqa: E402

KEYS = {"/BPC": "/BitsPerComponent", "/CS": "/ColorSpace", "/D": "/Decode", "/DP": "/DecodeParms",
        "/F": "/Filter", "/H": "/Height", "/IM": "/ImageMask", "/I": "/Interpolate", "/W": "/Width",
        "/L": "/Length"}
SPACES = {"/G": "/DeviceGray", "/RGB": "/DeviceRGB", "/CMYK": "/DeviceCMYK", "/I": "/Indexed"}
FILTERS = {"/AHx": "/ASCIIHexDecode", "/A85": "/ASCII85Decode", "/LZW": "/LZWDecode", "/Fl": "/FlateDecode",
           "/RL": "/RunLengthDecode", "/CCF": "/CCITTFaxDecode", "/DCT": "/DCTDecode"}

# Operand kinds: n number, i integer, s string, N name, a array, p name or dictionary.
SIGNATURES = {
    "BT": "", "ET": "", "Tf": "Nn", "Tc": "n", "Tw": "n", "Tz": "n", "TL": "n", "Ts": "n", "Tr": "i",
    "Tm": "nnnnnn", "Td": "nn", "TD": "nn", "T*": "", "Tj": "s", "'": "s", '"': "nns", "TJ": "a",
    "d0": "nn", "d1": "nnnnnn", "cs": "N", "CS": "N", "g": "n", "G": "n", "rg": "nnn", "RG": "nnn",
    "k": "nnnn", "K": "nnnn", "m": "nn", "l": "nn", "c": "nnnnnn", "v": "nnnn", "y": "nnnn", "re": "nnnn",
    "h": "", "S": "", "s": "", "f": "", "F": "", "f*": "", "B": "", "B*": "", "b": "", "b*": "", "n": "",
    "W": "", "W*": "", "q": "", "Q": "", "cm": "nnnnnn", "w": "n", "J": "i", "j": "i", "M": "n", "d": "an",
    "i": "n", "ri": "N", "gs": "N", "Do": "N", "sh": "N", "BMC": "N", "BDC": "Np", "EMC": "", "BX": "",
    "EX": "",
}


def kind_ok(kind, obj):
    if kind == "n":
        return isinstance(obj, (int, Decimal)) and not isinstance(obj, bool)
    if kind == "i":
        return isinstance(obj, int) and not isinstance(obj, bool)
    if kind == "s":
        return isinstance(obj, pikepdf.Object) and obj._type_code == pikepdf.ObjectType.string
    if kind == "N":
        return isinstance(obj, pikepdf.Object) and obj._type_code == pikepdf.ObjectType.name_
    if kind == "a":
        return isinstance(obj, pikepdf.Object) and obj._type_code == pikepdf.ObjectType.array
    if kind == "p":
        return isinstance(obj, pikepdf.Object) and obj._type_code in (pikepdf.ObjectType.name_,
                                                                    pikepdf.ObjectType.dictionary)
    return False


def standard(op, operands):
    if op in ("sc", "SC"):
        return len(operands) >= 1 and all(kind_ok("n", o) for o in operands)
    if op in ("scn", "SCN"):
        body = operands[:-1] if operands and kind_ok("N", operands[-1]) else operands
        return len(operands) >= 1 and all(kind_ok("n", o) for o in body)
    sig = SIGNATURES.get(op)
    if sig is None:
        return True
    return len(sig) == len(operands) and all(kind_ok(k, o) for k, o in zip(sig, operands))


def number(obj):
    return Decimal(int(obj)) if isinstance(obj, int) else Decimal(str(obj))


def tj_text(array):
    parts = []
    pending = Decimal(0)
    run = b""
    for item in array:
        if isinstance(item, (int, Decimal)) and not isinstance(item, bool):
            if run:
                parts.append("<" + run.hex() + ">")
                run = b""
            pending += number(item)
        elif isinstance(item, pikepdf.Object) and item._type_code == pikepdf.ObjectType.string:
            data = bytes(item)
            if not data:
                continue
            if pending != 0:
                if run:
                    parts.append("<" + run.hex() + ">")
                    run = b""
                parts.append(real_text(pending))
                pending = Decimal(0)
            run += data
    if run:
        parts.append("<" + run.hex() + ">")
    if pending != 0:
        parts.append(real_text(pending))
    return "[" + " ".join(parts) + "]"


def expand(key, value):
    if key == "/ColorSpace":
        if isinstance(value, pikepdf.Object) and value._type_code == pikepdf.ObjectType.name_:
            return pikepdf.Name(SPACES.get(str(value), str(value)))
        if isinstance(value, pikepdf.Object) and value._type_code == pikepdf.ObjectType.array:
            items = list(value)
            for i in range(min(2, len(items))):
                if isinstance(items[i], pikepdf.Object) and items[i]._type_code == pikepdf.ObjectType.name_:
                    items[i] = pikepdf.Name(SPACES.get(str(items[i]), str(items[i])))
            return pikepdf.Array(items)
    if key == "/Filter":
        if isinstance(value, pikepdf.Object) and value._type_code == pikepdf.ObjectType.name_:
            return pikepdf.Name(FILTERS.get(str(value), str(value)))
        if isinstance(value, pikepdf.Object) and value._type_code == pikepdf.ObjectType.array:
            return pikepdf.Array([pikepdf.Name(FILTERS.get(str(v), str(v)))
                                  if isinstance(v, pikepdf.Object) and v._type_code == pikepdf.ObjectType.name_
                                  else v for v in value])
    return value


def inline_image_line(image):
    entries = {}
    for key in image.obj.keys():
        long_key = KEYS.get(key, key)
        if key not in KEYS and long_key in entries:
            continue
        entries[long_key] = expand(long_key, image.obj[key])
    parts = []
    for key in sorted(entries, key=lambda k: name_text(k[1:].encode("latin-1"))):
        value = entries[key]
        if isinstance(value, pikepdf.Object) and value._type_code == pikepdf.ObjectType.null:
            continue
        parts.append(name_text(key[1:].encode("latin-1")) + " " + text(value))
    unparsed = image.unparse()
    start = unparsed.index(b"\nID\n") + 4
    data = unparsed[start:unparsed.rindex(b"EI")].rstrip(b"\x00\t\n\x0c\r ")
    return "BI << " + " ".join(parts) + " >> <" + data.hex() + ">"


def main():
    args = [a for a in sys.argv[1:]]
    password = ""
    if "--password" in args:
        i = args.index("--password")
        password = args[i + 1]
        del args[i:i + 2]
    try:
        pdf = pikepdf.open(args[0], password=password)
        page = pdf.pages[int(args[1]) - 1]
        commands = pikepdf.parse_content_stream(page)
    except Exception:
        return 3
    lines = []
    nonstandard = False
    for operands, operator in commands:
        op = str(operator)
        if op == "INLINE IMAGE":
            lines.append(inline_image_line(operands[0]))
            continue
        operands = list(operands)
        if not standard(op, operands):
            nonstandard = True
        if op in ("g", "G") and operands and kind_ok("n", operands[0]):
            operands = [min(max(number(operands[0]), Decimal(0)), Decimal(1))]
        elif op == "i" and operands and kind_ok("n", operands[0]):
            operands = [min(max(number(operands[0]), Decimal(0)), Decimal(100))]
        elif op in ("d0", "d1") and len(operands) >= 2:
            operands = [operands[0], 0] + operands[2:]
        if op == "TJ" and len(operands) == 1 and kind_ok("a", operands[0]):
            lines.append("TJ " + tj_text(operands[0]))
            continue
        lines.append(" ".join([op] + [text(o) for o in operands]))
    if nonstandard:
        print("# nonstandard")
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
