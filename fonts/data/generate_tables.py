#!/usr/bin/python3
"""Generates fonts/encodings_data.cpp, the fixed tables of the font code,
from the source files of this folder (see README.md):

  glyphlist.txt, zapfdingbats.txt   Adobe Glyph List 2.0, ITC Zapf Dingbats list
  afm/Helvetica.afm, afm/Symbol.afm, the C codes give StandardEncoding and the
  afm/ZapfDingbats.afm              built-in encodings of Symbol and ZapfDingbats
                                    (the AFM files the PDF fonts' standard-14
                                    metrics are generated from, too)
  latin_encodings.txt               MacRomanEncoding and WinAnsiEncoding
  mac_glyph_order.txt               the 258 standard Macintosh glyph names
  cff_standard_strings.txt          the 391 standard strings of CFF

The changes that the engine makes to these sources are applied here, each one
named below. Run it from anywhere:

  /usr/bin/python3 fonts/data/generate_tables.py            (writes the C++)
  /usr/bin/python3 fonts/data/generate_tables.py --check    (compares only)
  /usr/bin/python3 fonts/data/generate_tables.py --refresh-fonttools
      (rewrites mac_glyph_order.txt and cff_standard_strings.txt from the
       installed fontTools first)

The module is also imported by the tests' oracle (tests/oracles/), which
reloads the sources and compares every entry with the compiled tables.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "..", "encodings_data.cpp")


def _lines(name):
    with open(os.path.join(HERE, name), encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n").rstrip("\r")
            if line and not line.startswith("#"):
                yield line


def read_glyph_list_file(name):
    """(name, [code points]) in file order."""
    result = []
    for line in _lines(name):
        glyph, codes = line.split(";")
        result.append((glyph, [int(c, 16) for c in codes.split()]))
    return result


def glyph_list():
    """The engine's glyph list: name -> code, in insertion order."""
    agl = read_glyph_list_file("glyphlist.txt")
    zapf = read_glyph_list_file("zapfdingbats.txt")
    assert len(agl) == 4281, len(agl)
    multi = [g for g, c in agl if len(c) != 1]
    assert len(multi) == 81, len(multi)
    result = {}
    for glyph, codes in agl:
        if len(codes) != 1:
            continue  # names of several code points are left out
        result[glyph] = codes[0]
    assert result["radicalex"] == 0xF8E5
    result["radicalex"] = 0x203E  # changed value
    result["uni00A0"] = 0x00A0  # added name
    # The Dingbats list also names "space", which the glyph list has already
    # with the same value; its 201 names "a1" to "a206" are added.
    added = 0
    for glyph, codes in zapf:
        assert len(codes) == 1
        if glyph in result:
            assert result[glyph] == codes[0], glyph
            continue
        result[glyph] = codes[0]
        added += 1
    assert added == 201, added
    assert len(result) == 4402, len(result)
    return result


def afm_codes(name):
    """code -> glyph name of the C lines of an AFM file with a code 0..255."""
    result = {}
    for line in _lines(name):
        if not line.startswith("C "):
            continue
        fields = [f.strip() for f in line.split(";")]
        code = int(fields[0].split()[1])
        glyph = None
        for f in fields[1:]:
            if f.startswith("N "):
                glyph = f[2:].strip()
        if 0 <= code <= 255:
            result[code] = glyph
    return result


def latin_encodings():
    """(MacRoman, WinAnsi) as code -> name, with the notes' codes in the
    places this engine takes them."""
    mac, win, std = {}, {}, {}
    notes = []
    for line in _lines("latin_encodings.txt"):
        fields = line.split()
        if fields[0] == "note":
            notes.append(fields[1:])
            continue
        glyph, s, m, w = fields
        for table, column in ((std, s), (mac, m), (win, w)):
            if column != "-":
                for code in column.split(","):
                    c = int(code, 8)
                    assert c not in table
                    table[c] = glyph
    for enc, glyph, codes in notes:
        for code in codes.split(","):
            c = int(code, 8)
            if enc == "WIN":
                # The engine takes the notes' space at 240 and the bullets,
                # but not the hyphen at 255.
                if glyph == "hyphen":
                    continue
                assert c not in win
                win[c] = glyph
            elif enc == "MAC":
                # The note's space at 312 is not taken.
                assert glyph == "space"
    # Line feed and carriage return as spaces.
    win[0x0A] = "space"
    win[0x0D] = "space"
    return mac, win, std


def standard_encoding():
    enc = afm_codes("afm/Helvetica.afm")
    _, _, std = latin_encodings()
    assert enc == std, "StandardEncoding of the AFM and of Table D.2 differ"
    return enc


def symbol_encoding():
    enc = afm_codes("afm/Symbol.afm")
    assert enc.get(0xA0) == "Euro"
    return enc


def zapf_dingbats_encoding():
    enc = afm_codes("afm/ZapfDingbats.afm")
    # Codes 0x80 to 0x8D (the ornaments of the font) are not mapped.
    for c in range(0x80, 0x8E):
        enc.pop(c, None)
    return enc


def mac_glyph_names():
    names = list(_lines("mac_glyph_order.txt"))
    assert len(names) == 258 and names[1] == ".null" and names[168] == "Delta"
    names[1] = "null"
    names[168] = "increment"
    return names


def cff_standard_strings():
    names = list(_lines("cff_standard_strings.txt"))
    assert len(names) == 391
    return names


def cff_standard_sids():
    """Unicode value -> SID for the SIDs 1..149."""
    gl = glyph_list()
    strings = cff_standard_strings()
    result = {}
    for sid in range(1, 150):
        code = gl[strings[sid]]
        assert code not in result
        result[code] = sid
    return result


def all_tables():
    mac, win, _ = latin_encodings()
    return {
        "StandardEncoding": standard_encoding(),
        "MacRomanEncoding": mac,
        "WinAnsiEncoding": win,
        "SymbolEncoding": symbol_encoding(),
        "ZapfDingbatsEncoding": zapf_dingbats_encoding(),
    }


EXPECTED_COUNTS = {
    "StandardEncoding": 149,
    "MacRomanEncoding": 207,
    "WinAnsiEncoding": 225,
    "SymbolEncoding": 189,
    "ZapfDingbatsEncoding": 188,
}


def _c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def generate():
    tables = all_tables()
    for name, count in EXPECTED_COUNTS.items():
        assert len(tables[name]) == count, (name, len(tables[name]))
    gl = glyph_list()
    sids = cff_standard_sids()
    out = []
    w = out.append
    w("// Generated by fonts/data/generate_tables.py from the source files of")
    w("// fonts/data/ (see fonts/data/README.md for their origin and notices).")
    w("// Do not edit: change the generator or its sources and run it again.")
    w("")
    w('#include "fonts/encodings_data.h"')
    w("")
    w("namespace pdf::fontdata {")
    w("")
    for name in EXPECTED_COUNTS:
        table = tables[name]
        w("const TCodeName %s[%d] = {" % (name, len(table)))
        for code in sorted(table):
            w("    {0x%02X, %s}," % (code, _c_string(table[code])))
        w("};")
        w("")
    w("const TNameCode GlyphList[%d] = {" % len(gl))
    for glyph, code in gl.items():
        w("    {%s, 0x%04X}," % (_c_string(glyph), code))
    w("};")
    w("")
    names = mac_glyph_names()
    w("const char* const MacintoshGlyphNames[%d] = {" % len(names))
    for n in names:
        w("    %s," % _c_string(n))
    w("};")
    w("")
    strings = cff_standard_strings()
    w("const char* const CFFStandardStrings[%d] = {" % len(strings))
    for n in strings:
        w("    %s," % _c_string(n))
    w("};")
    w("")
    w("const TCodeSID CFFStandardSIDs[%d] = {" % len(sids))
    for code in sorted(sids):
        w("    {0x%04X, %d}," % (code, sids[code]))
    w("};")
    w("")
    w("}  // namespace pdf::fontdata")
    return "\n".join(out) + "\n"


def refresh_fonttools():
    from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder
    from fontTools.cffLib import cffStandardStrings
    header = ("# Generated from python3-fonttools (MIT licence, see README.md) by\n"
              "# generate_tables.py --refresh-fonttools; one name per line.\n")
    with open(os.path.join(HERE, "mac_glyph_order.txt"), "w") as f:
        f.write(header + "# fontTools.ttLib.standardGlyphOrder.standardGlyphOrder\n")
        f.write("\n".join(standardGlyphOrder) + "\n")
    with open(os.path.join(HERE, "cff_standard_strings.txt"), "w") as f:
        f.write(header + "# fontTools.cffLib.cffStandardStrings\n")
        f.write("\n".join(cffStandardStrings) + "\n")


def main(argv):
    if "--refresh-fonttools" in argv:
        refresh_fonttools()
    text = generate()
    if "--check" in argv:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                print("fonts/encodings_data.cpp is not up to date", file=sys.stderr)
                return 1
        return 0
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
