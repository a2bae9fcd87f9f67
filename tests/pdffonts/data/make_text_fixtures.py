# Writes text fixtures into the directory given as argument, one PDF per font
# kind, each with TJ adjustments, spacing, scaling, rise, a cm and a form.
import sys, os, io
import pikepdf
from pikepdf import Name, Dictionary, Array, Stream
from fontTools.ttLib import TTFont

out = sys.argv[1]
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"

BODY = (b"BT /F1 12 Tf 72 700 Td (Hello, World!) Tj 0 -20 Td [(Ke) 120 (rn) -300 (ing)] TJ "
        b"2 Tc 3 Tw 90 Tz 0 -20 Td (a b c) Tj 0 Tc 0 Tw 100 Tz 4 Ts (up) Tj 0 Ts ET "
        b"q 1 0 0 1 30 -40 cm 0.8 0.2 -0.2 0.8 0 0 cm BT /F1 10 Tf 100 500 Td (Turned) Tj ET Q "
        b"/Fm1 Do")
FORM = b"BT /F1 9 Tf 1 0 0 1 50 300 Tm (form text) Tj ET"

def page_with(pdf, font, body=BODY, form=FORM, rotate=0):
    fm = pdf.make_stream(form, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 612, 792],
                         Matrix=[1, 0, 0, 1, 10, 20], Resources=Dictionary(Font=Dictionary(F1=font)))
    page = pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792], CropBox=[10, 20, 600, 780],
                                   Resources=Dictionary(Font=Dictionary(F1=font), XObject=Dictionary(Fm1=fm)),
                                   Contents=pdf.make_stream(body)))
    if rotate: page.obj.Rotate = rotate
    pdf.pages.append(page)

def tt_widths(tt, codes_to_glyph):
    upm = tt["head"].unitsPerEm
    hmtx = tt["hmtx"]
    return [int(round(hmtx[g][0] * 1000 / upm)) if g else 0 for g in codes_to_glyph]

def tounicode(pairs):
    lines = "".join("<%02X> <%s>\n" % (c, "".join("%04X" % ord(ch) for ch in t)) for c, t in pairs)
    return ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n%d beginbfchar\n%sendbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n" % (len(pairs), lines)).encode()

def standard14():
    pdf = pikepdf.new()
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                     Encoding=Name.WinAnsiEncoding))
    page_with(pdf, f)
    page_with(pdf, f, rotate=90)
    pdf.save(os.path.join(out, "standard14.pdf"))

def truetype_simple():
    pdf = pikepdf.new()
    tt = TTFont(DEJAVU)
    cmap = tt.getBestCmap()
    glyphs = [cmap.get(c) for c in range(32, 127)]
    data = open(DEJAVU, "rb").read()
    ff = pdf.make_stream(data, Length1=len(data))
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.DejaVuSans, Flags=32,
                                        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928,
                                        Descent=-236, CapHeight=729, StemV=80, FontFile2=ff))
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.DejaVuSans,
                                     FirstChar=32, LastChar=126, Widths=tt_widths(tt, glyphs),
                                     Encoding=Name.WinAnsiEncoding, FontDescriptor=desc))
    page_with(pdf, f)
    pdf.save(os.path.join(out, "truetype.pdf"))

def identity_h():
    pdf = pikepdf.new()
    tt = TTFont(DEJAVU)
    cmap = tt.getBestCmap()
    order = tt.getGlyphOrder()
    upm = tt["head"].unitsPerEm
    data = open(DEJAVU, "rb").read()
    ff = pdf.make_stream(data, Length1=len(data))
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.DejaVuSans, Flags=32,
                                        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928,
                                        Descent=-236, CapHeight=729, StemV=80, FontFile2=ff))
    def enc(s):
        return b"".join(order.index(cmap[ord(ch)]).to_bytes(2, "big") for ch in s)
    texts = ["Hello, World!", "Ke", "rn", "ing", "a b c", "up", "Turned", "form text", "\u00e9\u00df\u20ac\u0416"]
    used = sorted({order.index(cmap[ord(ch)]) for t in texts for ch in t})
    w = Array()
    for g in used:
        w.append(g); w.append(Array([int(round(tt["hmtx"][order[g]][0] * 1000 / upm))]))
    pairs = "".join("<%04X> <%04X>\n" % (order.index(cmap[ord(ch)]), ord(ch)) for ch in sorted({c for t in texts for c in t}))
    tu = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 def\n"
          "1 begincodespacerange <0000> <FFFF> endcodespacerange\n%d beginbfchar\n%sendbfchar\n"
          "endcmap CMapName currentdict /CMap defineresource pop end end\n" % (pairs.count("\n"), pairs)).encode()
    cid = Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name.DejaVuSans,
                     CIDSystemInfo=Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Identity"),
                                              Supplement=0),
                     FontDescriptor=desc, DW=1000, W=w, CIDToGIDMap=Name.Identity)
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name.DejaVuSans,
                                     Encoding=Name("/Identity-H"), DescendantFonts=[pdf.make_indirect(cid)],
                                     ToUnicode=pdf.make_stream(tu)))
    def hexs(s): return b"<" + enc(s).hex().encode() + b">"
    body = (b"BT /F1 12 Tf 72 700 Td " + hexs("Hello, World!") + b" Tj 0 -20 Td [" + hexs("Ke") + b" 120 " +
            hexs("rn") + b" -300 " + hexs("ing") + b"] TJ 2 Tc 90 Tz 0 -20 Td " + hexs("a b c") + b" Tj 0 Tc 100 Tz "
            b"0 -20 Td " + hexs("\u00e9\u00df\u20ac\u0416") + b" Tj ET q 1 0 0 1 30 -40 cm BT /F1 10 Tf 100 500 Td " +
            hexs("Turned") + b" Tj ET Q /Fm1 Do")
    form = b"BT /F1 9 Tf 1 0 0 1 50 300 Tm " + hexs("form text") + b" Tj ET"
    page_with(pdf, f, body, form)
    pdf.save(os.path.join(out, "identity-h.pdf"))

def cff_simple():
    pdf = pikepdf.new()
    ot = TTFont(NIMBUS)
    buf = io.BytesIO()
    ot["CFF "].cff.compile(buf, ot)
    cmap = ot.getBestCmap()
    glyphs = [cmap.get(c) for c in range(32, 127)]
    ff = pdf.make_stream(buf.getvalue(), Subtype=Name.Type1C)
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.NimbusSans, Flags=32,
                                        FontBBox=[-210, -300, 1200, 1000], ItalicAngle=0, Ascent=729,
                                        Descent=-218, CapHeight=729, StemV=80, FontFile3=ff))
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/NimbusSans-Regular"),
                                     FirstChar=32, LastChar=126, Widths=tt_widths(ot, glyphs),
                                     Encoding=Name.WinAnsiEncoding, FontDescriptor=desc))
    page_with(pdf, f)
    pdf.save(os.path.join(out, "cff.pdf"))

def type3_ligature():
    pdf = pikepdf.new()
    box = pdf.make_stream(b"600 0 0 0 500 700 d1 0 0 500 700 re f")
    narrow = pdf.make_stream(b"300 0 0 0 250 700 d1 0 0 250 700 re f")
    lig = pdf.make_stream(b"900 0 0 0 850 700 d1 0 0 850 700 re f")
    names = {ord(c): "g%d" % ord(c) for c in "HeloWrdKnigabcuTfmtx, !"}
    procs = Dictionary()
    for c, n in names.items(): procs[Name("/" + n)] = narrow if c in (32, 44, 33, 105, 108) else box
    procs[Name.fi] = lig
    diffs = Array()
    for c, n in sorted(names.items()): diffs.append(c); diffs.append(Name("/" + n))
    diffs.append(1); diffs.append(Name.fi)
    widths = [0] * 127
    for c in names: widths[c] = 300 if c in (32, 44, 33, 105, 108) else 600
    widths[1] = 900
    tu = tounicode([(c, chr(c)) for c in sorted(names)] + [(1, "fi")])
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 900, 700],
                                     FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=procs,
                                     Encoding=Dictionary(Type=Name.Encoding, Differences=diffs),
                                     FirstChar=0, LastChar=126, Widths=widths, ToUnicode=pdf.make_stream(tu)))
    body = BODY + b" BT /F1 12 Tf 72 200 Td (\x01nd \x01x) Tj ET"
    page_with(pdf, f, body)
    # A second font with a matrix other than 1/1000.
    f2 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 9, 7],
                                      FontMatrix=[0.1, 0, 0, 0.1, 0, 0],
                                      CharProcs=Dictionary(a=pdf.make_stream(b"6 0 0 0 5 7 d1 0 0 5 7 re f")),
                                      Encoding=Dictionary(Type=Name.Encoding, Differences=[97, Name.a]),
                                      FirstChar=97, LastChar=98, Widths=[6, 6]))
    page_with(pdf, f2, b"BT /F1 20 Tf 72 600 Td [(aa) -500 (ab)] TJ ET", b"")
    pdf.save(os.path.join(out, "type3.pdf"))

standard14()
truetype_simple()
identity_h()
cff_simple()
type3_ligature()

def identity_v():
    pdf = pikepdf.new()
    tt = TTFont(DEJAVU)
    cmap = tt.getBestCmap()
    order = tt.getGlyphOrder()
    data = open(DEJAVU, "rb").read()
    ff = pdf.make_stream(data, Length1=len(data))
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.DejaVuSans, Flags=32,
                                        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928,
                                        Descent=-236, CapHeight=729, StemV=80, FontFile2=ff))
    def gid(ch): return order.index(cmap[ord(ch)])
    def hexs(s): return b"<" + b"".join(gid(ch).to_bytes(2, "big") for ch in s).hex().encode() + b">"
    cid = Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name.DejaVuSans,
                     CIDSystemInfo=Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Identity"),
                                              Supplement=0),
                     FontDescriptor=desc, DW=1000, W=[gid("A"), [700]], DW2=[880, -1000],
                     W2=[gid("B"), gid("C"), -800, 350, 900], CIDToGIDMap=Name.Identity)
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name.DejaVuSans,
                                     Encoding=Name("/Identity-V"), DescendantFonts=[pdf.make_indirect(cid)]))
    body = (b"BT /F1 20 Tf 300 700 Td " + hexs("ABCA") + b" Tj [" + hexs("AB") + b" 250 " + hexs("CA") +
            b"] TJ 0 -300 Td " + hexs("A") + b" Tj ET")
    page_with(pdf, f, body, b"")
    pdf.save(os.path.join(out, "identity-v.pdf"))

identity_v()

SYMBOL_T1 = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1"
SYMBOL_OTF = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"

def builtin_encoding_widths(encoding):
    # The widths of the codes by the names of the program's own encoding.
    ot = TTFont(SYMBOL_OTF)
    upm = ot["head"].unitsPerEm
    hmtx = ot["hmtx"]
    return [int(round(hmtx[encoding[c]][0] * 1000 / upm)) if encoding[c] in hmtx.metrics else 0
            for c in range(32, 127)]

def type1_builtin():
    # A Type 1 program with its own (Symbol) encoding and no /Encoding: text
    # comes from the program's glyph names.
    from fontTools import t1Lib
    t1 = t1Lib.T1Font(SYMBOL_T1)
    t1.parse()
    encoding = t1.font["Encoding"]
    data = open(SYMBOL_T1, "rb").read()
    start = data.index(b"eexec") + 5
    while data[start:start + 1] in (b"\r", b"\n"):
        start += 1
    end = data.rindex(b"cleartomark")
    trailer = end
    while data[trailer - 1:trailer] in (b"0", b"\r", b"\n", b" "):
        trailer -= 1
    ff = pdf_stream = None
    pdf = pikepdf.new()
    ff = pdf.make_stream(data, Length1=start, Length2=trailer - start, Length3=len(data) - trailer)
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.StandardSymbolsPS, Flags=4,
                                        FontBBox=[-180, -293, 1090, 1010], ItalicAngle=0, Ascent=1010,
                                        Descent=-293, CapHeight=673, StemV=85, FontFile=ff))
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.StandardSymbolsPS,
                                     FirstChar=32, LastChar=126, Widths=builtin_encoding_widths(encoding),
                                     FontDescriptor=desc))
    page_with(pdf, f)
    pdf.save(os.path.join(out, "type1-builtin.pdf"))

def cff_builtin():
    # The same with a CFF program given the Type 1 program's own encoding, as Type1C.
    from fontTools import t1Lib
    t1 = t1Lib.T1Font(SYMBOL_T1)
    t1.parse()
    ot = TTFont(SYMBOL_OTF)
    cff = ot["CFF "].cff
    top = cff[cff.fontNames[0]]
    order = set(ot.getGlyphOrder())
    names = [n if n in order else ".notdef" for n in t1.font["Encoding"]]
    top.Encoding = names
    buf = io.BytesIO()
    cff.compile(buf, ot)
    pdf = pikepdf.new()
    ff = pdf.make_stream(buf.getvalue(), Subtype=Name.Type1C)
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.StandardSymbolsPS, Flags=4,
                                        FontBBox=[-180, -293, 1090, 1010], ItalicAngle=0, Ascent=1010,
                                        Descent=-293, CapHeight=673, StemV=85, FontFile3=ff))
    f = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.StandardSymbolsPS,
                                     FirstChar=32, LastChar=126, Widths=builtin_encoding_widths(names),
                                     FontDescriptor=desc))
    page_with(pdf, f)
    pdf.save(os.path.join(out, "cff-builtin.pdf"))

type1_builtin()
cff_builtin()
