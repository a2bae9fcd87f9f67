#!/usr/bin/python3
"""The fixed tables of the font code, computed from their sources without the
generator: the glyph list from fontTools.agl (Adobe Glyph List 2.0) and the
Dingbats list, StandardEncoding, Symbol and ZapfDingbats from the AFM files
read with fontTools.afmLib, MacRomanEncoding and WinAnsiEncoding from
ghostscript, the Macintosh glyph order and the CFF standard strings from
fontTools; with the engine's changes to them. One sorted line per entry:

  encoding NAME CODE GLYPH      (CODE two hex digits)
  glyphlist NAME CODE           (CODE four hex digits)
  macglyph INDEX NAME
  cffstring SID NAME
  cffsid CODE SID

Usage: font_data_tables.py SOURCE_DIR (the repository root)
"""

import os
import subprocess
import sys

from fontTools import afmLib, agl
from fontTools.cffLib import cffStandardStrings
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

GS_DUMP = b"""
/dump { findencoding 0 1 255 { 2 copy get dup /.notdef ne
  { exch =only ( ) print =only (\\n) print } { pop pop } ifelse } for pop } def
(MacRomanEncoding\\n) print /MacRomanEncoding dump
(WinAnsiEncoding\\n) print /WinAnsiEncoding dump
(StandardEncoding\\n) print /StandardEncoding dump
quit
"""


def ghostscript_encodings():
    out = subprocess.run(["gs", "-q", "-dNODISPLAY", "-dNOSAFER", "-"], input=GS_DUMP,
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    result, current = {}, None
    for line in out.splitlines():
        if line.endswith("Encoding"):
            current = result.setdefault(line, {})
        elif line:
            code, name = line.split()
            current[int(code)] = name
    return result


def afm(path):
    return {code: name for name, (code, _, _) in afmLib.AFM(path)._chars.items() if 0 <= code <= 255}


def main(argv):
    root = argv[0]
    data = os.path.join(root, "fonts", "data")
    lines = []

    # Glyph list.
    legacy = agl.LEGACY_AGL2UV
    assert len(legacy) == 4281
    single = {n: c[0] for n, c in legacy.items() if len(c) == 1}
    assert len(legacy) - len(single) == 81
    single["radicalex"] = 0x203E
    single["uni00A0"] = 0x00A0
    with open(os.path.join(data, "zapfdingbats.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, code = line.strip().split(";")
            if name.startswith("a") and name[1:].isdigit():
                single[name] = int(code, 16)
    for name, code in single.items():
        lines.append("glyphlist %s %04X" % (name, code))

    gs = ghostscript_encodings()
    std = afm(os.path.join(data, "afm", "Helvetica.afm"))
    assert std == gs["StandardEncoding"]
    mac = dict(gs["MacRomanEncoding"])
    del mac[0xCA]
    win = dict(gs["WinAnsiEncoding"])
    del win[0xAD]
    win[0x0A] = win[0x0D] = "space"
    zapf = {c: n for c, n in afm(os.path.join(data, "afm", "ZapfDingbats.afm")).items() if not 0x80 <= c <= 0x8D}
    tables = {
        "StandardEncoding": std,
        "MacRomanEncoding": mac,
        "WinAnsiEncoding": win,
        "Symbol": afm(os.path.join(data, "afm", "Symbol.afm")),
        "ZapfDingbats": zapf,
    }
    for enc, table in tables.items():
        for code, name in table.items():
            lines.append("encoding %s %02X %s" % (enc, code, name))

    names = list(standardGlyphOrder)
    names[1] = "null"
    names[168] = "increment"
    for i, n in enumerate(names):
        lines.append("macglyph %d %s" % (i, n))
    for i, n in enumerate(cffStandardStrings):
        lines.append("cffstring %d %s" % (i, n))
    for sid in range(1, 150):
        lines.append("cffsid %04X %d" % (single[cffStandardStrings[sid]], sid))

    sys.stdout.write("\n".join(sorted(lines)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
