#!/usr/bin/python3
"""Writes the seed inputs of the decoder fuzz targets from the streams of the
shared corpus (read with pikepdf): each seed is the target's parameter header
(see the comment at the top of each target) followed by the stream's raw
data. Small synthetic seeds are added where the corpus has few streams.
Usage: make_decoder_seeds.py CORPUS SEEDS_FOLDER"""
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

import pikepdf

corpus, out = sys.argv[1], sys.argv[2]
MAX_SEEDS = 24
MAX_SIZE = 8192


def pick(value, table, default_index=0):
    """The selector byte that Pick() in fuzz_support.h turns into value."""
    if value in table:
        return table.index(value)
    if -128 <= value < 128 and (value & 0xFF) % (len(table) + 1) == len(table):
        return value & 0xFF
    return default_index


def num(parms, key, default):
    try:
        return int(parms.get(key, default))
    except (TypeError, ValueError):
        return default


def predictor_header(flags, parms, lzw):
    pred = num(parms, "/Predictor", 1)
    header = bytes([flags, pick(pred, [1, 2, 10, 11, 12, 13, 14, 15]),
                    pick(num(parms, "/Colors", 1), [1, 3, 4]),
                    pick(num(parms, "/BitsPerComponent", 8), [1, 2, 4, 8, 16], 3)])
    columns = num(parms, "/Columns", 0) & 0xFFFF
    header += bytes([columns >> 8, columns & 0xFF])
    if lzw:
        header += bytes([pick(num(parms, "/EarlyChange", 1), [1, 0])])
    return header


def ccitt_header(parms):
    flags = 0
    if parms.get("/EncodedByteAlign", False): flags |= 4
    if parms.get("/EndOfLine", False): flags |= 8
    if not parms.get("/EndOfBlock", True): flags |= 16
    if parms.get("/BlackIs1", False): flags |= 32
    rows = num(parms, "/Rows", 0)
    if "/Rows" not in parms: flags |= 128
    k = num(parms, "/K", 0)
    k = -1 if k < 0 else (0 if k == 0 else 1)
    columns = num(parms, "/Columns", 1728) & 0xFFFF
    rows &= 0xFFFF
    return bytes([flags, pick(k, [-1, 0, 1, 4]), columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF,
                  num(parms, "/DamagedRowsBeforeError", 0) & 0xFF])


TARGETS = {
    "/FlateDecode": ("fuzz_flate", lambda f, p: predictor_header(f, p, False)),
    "/Fl": ("fuzz_flate", lambda f, p: predictor_header(f | 2, p, False)),
    "/LZWDecode": ("fuzz_lzw", lambda f, p: predictor_header(f, p, True)),
    "/ASCII85Decode": ("fuzz_ascii85", lambda f, p: bytes([f])),
    "/ASCIIHexDecode": ("fuzz_asciihex", lambda f, p: bytes([f])),
    "/RunLengthDecode": ("fuzz_runlength", lambda f, p: bytes([f])),
    "/CCITTFaxDecode": ("fuzz_ccitt", lambda f, p: ccitt_header(p)),
}
seeds = {name: {} for name, _ in TARGETS.values()}

for folder in ("qpdf/qtest", "sample-files"):
    for root, _, files in os.walk(os.path.join(corpus, folder)):
        for name in sorted(files):
            try:
                pdf = pikepdf.open(os.path.join(root, name))
            except Exception:
                continue
            for obj in pdf.objects:
                if not isinstance(obj, pikepdf.Stream):
                    continue
                filters = obj.get("/Filter")
                parms = obj.get("/DecodeParms")
                as_array = isinstance(filters, pikepdf.Array)
                if as_array:
                    if len(filters) == 0:
                        continue
                    filters = filters[0]
                    if isinstance(parms, pikepdf.Array):
                        parms = parms[0] if len(parms) else None
                if not isinstance(parms, pikepdf.Dictionary):
                    parms = {}
                target = TARGETS.get(str(filters))
                if not target:
                    continue
                try:
                    raw = obj.read_raw_bytes()
                except Exception:
                    continue
                if len(raw) > MAX_SIZE:
                    continue
                header = target[1](1 if as_array else 0, parms)
                key = (header, len(raw) // 512)
                bucket = seeds[target[0]]
                if key not in bucket and len(bucket) < MAX_SEEDS:
                    base = os.path.splitext(name)[0].replace(" ", "_")
                    bucket[key] = (f"{base}-{obj.objgen[0]}", header + raw)

# Synthetic seeds: round trips and PNG-predicted rows made here.
text = b"BT /F1 12 Tf 72 712 Td (A line of text) Tj ET\n" * 8
rows = b"".join(bytes([t]) + bytes((i * 7 + t) & 0xFF for i in range(12)) for t in range(5))
synthetic = {
    "fuzz_flate": [("round-trip", bytes([16, 0, 0, 3, 0, 0]) + text),
                   ("png-all-row-types", bytes([0, 7, 0, 3, 0, 12]) + zlib.compress(rows)),
                   ("tiff-rgb", bytes([0, 1, 1, 3, 0, 4]) + zlib.compress(bytes(range(48))))],
    "fuzz_asciihex": [("round-trip", bytes([4]) + text), ("odd-digits", b"\x00 41 42 4 >"),
                      ("no-end", b"\x00616263")],
    "fuzz_ascii85": [("round-trip", bytes([4]) + text + bytes(8)), ("z-group", b"\x00z!!!!!~>"),
                     ("partial", b"\x00<~87cURD]i,\"Ebo80~>")],
    "fuzz_runlength": [("round-trip", bytes([4]) + b"aaaaaaaaaabcdefgggggggggggggggggggg" + text),
                       ("runs", b"\x00\x02abc\xfdz\x80"), ("no-end", b"\x00\x05ab")],
    "fuzz_lzw": [("clear-and-end", bytes([0, 0, 0, 3, 0, 0, 0]) + bytes([0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01]))],
    "fuzz_ccitt": [],
}


def ghostscript_fax(k, align, eol, columns, rows):
    """Fax data that ghostscript's CCITTFaxEncode makes of a striped bitmap."""
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "out.raw")
        program = f"""/out ({raw}) (w) file def
/f out << /K {k} /EncodedByteAlign {str(align).lower()} /EndOfLine {str(eol).lower()}
          /Columns {columns} /Rows {rows} >> /CCITTFaxEncode filter def
/rowbytes {columns} 7 add 8 idiv def
0 1 {rows} 1 sub {{ /y exch def
  rowbytes string 0 1 rowbytes 1 sub {{ /x exch def dup x x y add 3 mod 0 eq {{ 16#F0 }} {{ x y mul 255 and }} ifelse put }} for
  f exch writestring }} for
f closefile out closefile quit
"""
        subprocess.run(["gs", "-q", "-dNOSAFER", "-dNODISPLAY", "-dBATCH", "-"], input=program.encode(), check=True)
        return open(raw, "rb").read()


if shutil.which("gs"):
    for k, align, eol, columns, rows in [(-1, False, False, 64, 32), (0, False, False, 64, 32),
                                         (4, False, False, 64, 32), (0, True, True, 64, 32),
                                         (-1, True, False, 100, 20), (4, True, True, 100, 20)]:
        flags = (4 if align else 0) | (8 if eol else 0)
        header = bytes([flags, [-1, 0, 1, 4].index(k), columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF, 0])
        name = f"gs-k{k}{'-aligned' if align else ''}{'-eol' if eol else ''}-{columns}x{rows}"
        synthetic["fuzz_ccitt"].append((name, header + ghostscript_fax(k, align, eol, columns, rows)))

for target, items in synthetic.items():
    for name, data in items:
        seeds[target][("synthetic", name)] = (name, data)

for target, bucket in seeds.items():
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in bucket.values():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)
    print(target, len(bucket))
