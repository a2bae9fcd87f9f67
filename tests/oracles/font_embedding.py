#!/usr/bin/python3
"""Fonts shown without programs, and the check of their embedded programs.

  font_embedding.py make OUT.pdf SHOWN.txt
      One page showing text with fonts that have no program: Helvetica
      (WinAnsi, no Widths, no descriptor), Times-Roman (Standard base with
      Differences, its own Widths), Symbol (built-in encoding), Arial as
      TrueType (with a descriptor), a Helvetica whose Differences name a
      glyph without Unicode, two codes of different widths showing one
      glyph, and a Type 0 Identity-H font over a CIDFontType2 with W and
      ToUnicode. SHOWN.txt: "RESOURCE HEX" per shown string.

  font_embedding.py check FILE.pdf
      For every font of page 1: "RESOURCE SUBTYPE BASEFONT" and, for each
      shown code, whether the embedded program (decompiled whole, as ttx
      does) gives the advance (fontTools hmtx of
      the glyph the viewer would pick) equals the dictionary's width within
      one unit of 1000 per em. Prints "bad ..." lines for mismatches.
"""
import io
import re
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, Stream


def make(out, shown_path):
    pdf = pikepdf.new()
    fonts = {}
    fonts["F1"] = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                             Encoding=Name.WinAnsiEncoding)
    fonts["F2"] = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/Times-Roman"),
                             Encoding=Dictionary(Type=Name.Encoding, BaseEncoding=Name.StandardEncoding,
                                                 Differences=[128, Name.Euro, Name.endash]),
                             FirstChar=32, LastChar=129, Widths=[500 + (c % 7) * 20 for c in range(32, 130)])
    fonts["F3"] = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Symbol)
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.Arial, Flags=32,
                                        FontBBox=[-665, -325, 2000, 1006], ItalicAngle=0, Ascent=905,
                                        Descent=-212, CapHeight=716, StemV=80))
    fonts["F4"] = Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.Arial,
                             Encoding=Name.WinAnsiEncoding, FirstChar=32, LastChar=126,
                             Widths=[600] * 95, FontDescriptor=desc)
    fonts["F5"] = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                             Encoding=Dictionary(Type=Name.Encoding, Differences=[65, Name("/g123"), Name.B]))
    # Codes 65 and 97 both show "A" with different widths.
    fonts["F6"] = Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/Arial,Bold"),
                             Encoding=Dictionary(Type=Name.Encoding, BaseEncoding=Name.WinAnsiEncoding,
                                                 Differences=[97, Name.A]),
                             FirstChar=65, LastChar=97, Widths=[700] + [650] * 31 + [900])
    tounicode = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CMapName /X def 1 begincodespacerange <0000> <FFFF> endcodespacerange
3 beginbfchar <0001> <0048> <0002> <00E9> <0003> <20AC> endbfchar
endcmap CMapName currentdict /CMap defineresource pop end end"""
    cid = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name.ArialMT,
                                       CIDSystemInfo=Dictionary(Registry="Adobe", Ordering="Identity",
                                                                Supplement=0),
                                       DW=1000, W=[1, [722, 556], 3, [556]],
                                       FontDescriptor=pdf.make_indirect(Dictionary(
                                           Type=Name.FontDescriptor, FontName=Name.ArialMT, Flags=4,
                                           FontBBox=[-665, -325, 2000, 1006], ItalicAngle=0, Ascent=905,
                                           Descent=-212, CapHeight=716, StemV=80))))
    fonts["F7"] = Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name.ArialMT,
                             Encoding=Name("/Identity-H"), DescendantFonts=[cid],
                             ToUnicode=Stream(pdf, tounicode))
    shown = [
        ("F1", "Hello W\xf6rld".encode("cp1252")),
        ("F2", b"Times \x80\x81"),
        ("F3", b"abg"),
        ("F4", b"Arial text"),
        ("F5", b"AB"),
        ("F6", b"aAb"),
        ("F7", bytes.fromhex("000100020003")),
    ]
    content = b"BT /F1 18 Tf 20 260 Td "
    ops = []
    for i, (res, data) in enumerate(shown):
        ops.append(b"/%s 18 Tf <%s> Tj 0 -30 Td" % (res.encode(), data.hex().encode()))
    content = b"BT 20 260 Td " + b" ".join(ops) + b" ET"
    resources = Dictionary(Font=Dictionary({"/" + k: pdf.make_indirect(v) for k, v in fonts.items()}))
    pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 300, 300], Resources=resources,
                                             Contents=Stream(pdf, content))))
    pdf.save(out)
    with open(shown_path, "w") as f:
        for res, data in shown:
            f.write("%s %s\n" % (res, data.hex()))


AGL = None


def agl():
    global AGL
    if AGL is None:
        from fontTools import agl as fagl
        AGL = fagl.AGL2UV
    return AGL


WINANSI = None


def base_names(name):
    from fontTools.encodings import StandardEncoding
    if name == "/WinAnsiEncoding":
        names = [None] * 256
        for c in range(256):
            try:
                ch = bytes([c]).decode("cp1252")
            except UnicodeDecodeError:
                continue
            from fontTools.agl import UV2AGL
            names[c] = UV2AGL.get(ord(ch))
        return names
    if name == "/MacRomanEncoding":
        from fontTools.encodings.MacRoman import MacRoman
        return list(MacRoman)
    return list(StandardEncoding.StandardEncoding)


def check(path):
    from fontTools.ttLib import TTFont
    pdf = pikepdf.open(path)
    page = pdf.pages[0]
    content = page.Contents.read_bytes()
    shown = re.findall(rb"/(F\w*) (?:18|24) Tf (?:[-0-9. ]+Td )?<([0-9a-fA-F]*)> Tj", content)
    fonts = page.Resources.Font
    for res, hexdata in shown:
        res = res.decode()
        data = bytes.fromhex(hexdata.decode())
        font = fonts["/" + res]
        sub = str(font.Subtype)
        print(res, sub, str(font.BaseFont))
        if sub == "/Type0":
            desc_font = font.DescendantFonts[0]
            program = desc_font.FontDescriptor.FontFile2.read_bytes()
            tt = TTFont(io.BytesIO(program))
            tt.saveXML(io.StringIO())  # every table decompiles, as ttx does
            upem = tt["head"].unitsPerEm
            order = tt.getGlyphOrder()
            mapping = desc_font.get("/CIDToGIDMap")
            identity = mapping is None or isinstance(mapping, pikepdf.Name)
            cidmap = None if identity else desc_font.CIDToGIDMap.read_bytes()
            widths = {}
            w = desc_font.get("/W", [])
            i = 0
            while i < len(w):
                first = int(w[i])
                if isinstance(w[i + 1], pikepdf.Array):
                    for k, v in enumerate(w[i + 1]):
                        widths[first + k] = float(v)
                    i += 2
                else:
                    for c in range(first, int(w[i + 1]) + 1):
                        widths[c] = float(w[i + 2])
                    i += 3
            for k in range(0, len(data), 2):
                c = (data[k] << 8) | data[k + 1]
                if cidmap is None:
                    gid = c
                else:
                    gid = (cidmap[2 * c] << 8) | cidmap[2 * c + 1] if 2 * c + 1 < len(cidmap) else 0
                adv = tt["hmtx"][order[gid]][0] * 1000.0 / upem
                want = widths.get(c, float(desc_font.get("/DW", 1000)))
                if gid == 0 or abs(adv - want) > 1.0:
                    print("bad", res, c, gid, adv, want)
            continue
        program = font.FontDescriptor.FontFile2.read_bytes()
        tt = TTFont(io.BytesIO(program))
        tt.saveXML(io.StringIO())
        upem = tt["head"].unitsPerEm
        flags = int(font.FontDescriptor.Flags)
        symbolic = bool(flags & 4)
        cmap31 = tt["cmap"].getcmap(3, 1)
        cmap30 = tt["cmap"].getcmap(3, 0)
        enc = font.get("/Encoding")
        names = [None] * 256
        if enc is not None:
            if isinstance(enc, pikepdf.Name):
                names = base_names(str(enc))
            else:
                names = base_names(str(enc.get("/BaseEncoding", "/StandardEncoding")))
                code = 0
                for item in enc.get("/Differences", []):
                    if isinstance(item, pikepdf.Name):
                        names[code] = str(item)[1:]
                        code += 1
                    else:
                        code = int(item)
        first = int(font.FirstChar)
        widths = [float(x) for x in font.Widths]
        for c in data:
            if symbolic:
                if cmap30 is None:
                    print("bad", res, c, "no (3,0) subtable")
                    continue
                if (0xF000 + c) not in cmap30.cmap:
                    print("notdef", res, c)
                    continue
                glyph = cmap30.cmap[0xF000 + c]
            else:
                name = names[c]
                uv = agl().get(name) if name else None
                if cmap31 is None or uv is None or uv not in cmap31.cmap:
                    print("bad", res, c, "no (3,1) entry", name)
                    continue
                glyph = cmap31.cmap[uv]
            if glyph == ".notdef":
                continue
            adv = tt["hmtx"][glyph][0] * 1000.0 / upem
            want = widths[c - first] if first <= c < first + len(widths) else 0
            if abs(adv - want) > 1.0:
                print("bad", res, c, glyph, adv, want)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2])
