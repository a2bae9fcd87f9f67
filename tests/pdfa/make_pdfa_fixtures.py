#!/usr/bin/python3
"""Fixtures of the PDF/A and scan-protocol tests, made with ImageMagick,
img2pdf, qpdf and pikepdf into the folder given.

  scan_{grey,colour,cmyk,mono}.pdf    img2pdf scans (3 pages for grey)
  *_att.pdf                           the scan with a protocol and one more file
  protocol.xml, beilage.txt           the attached files
  note.txt                            a transfer note (UTF-8 with BOM, CR LF)
  encrypted_user.pdf                  user password "user"
  encrypted_empty.pdf                 empty user password, owner "owner"
  no_appearance.pdf                   annotations without appearance (a square, a note, a stamp)
  drawn_appearances.pdf               a grey scan with a square, a note and ink without appearances
  hostile_features.pdf                JavaScript, AA, LZW, Interpolate, TR,
                                      hidden annotation with D appearance
  empty_protocol.pdf                  a protocol of 0 bytes
  bomb_protocol.pdf                   a protocol that inflates to 1 GiB of zeros
  big_protocol.pdf                    a protocol of 16 MiB + 1 byte
  exact_protocol.pdf                  a protocol of exactly 16 MiB
  no_protocol.pdf                     an attachment, but no protocol
  form_no_appearance.pdf              a text field and a check box without appearances
                                      (no NeedAppearances)
  hidden_field.pdf                    a hidden text field of a form asking for appearances
  arial.pdf, symbolic.pdf, cjk.pdf    text in fonts without programs: ArialMT (WinAnsi),
                                      a symbolic TrueType font (codes of its (3,0) cmap),
                                      Ryumin-Light with 90ms-RKSJ-H
  flags.pdf                           a square with Print clear, a large one Hidden
  inline_keys.pdf                     an inline image naming /W and /Width, /BPC and
                                      /BitsPerComponent
  lost_font.pdf                       a subset font whose FontFile names a lost object
                                      and whose glyph names no font has
  no_trailer.pdf ... missing_object.pdf  one-page hello worlds of faults the output
                                      check meets (make_output_faults)
Usage: make_pdfa_fixtures.py FOLDER
"""
import fcntl
import hashlib
import io
import os
import subprocess
import sys
import zlib

import pikepdf

PROTOCOL = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<TarnovelScanprotokoll Version="1" DocumentID="S-1" OutputPages="1">\n'
            b'  <OutputPages><Page PDFPage="1" Status="KeineScanherkunft"/></OutputPages>\n'
            b'</TarnovelScanprotokoll>\n')


def lzw_literal(data):
    """LZW data of 9-bit codes: a clear code, the bytes as literals, end of data."""
    assert len(data) < 250
    bits = "".join(format(c, "09b") for c in [256] + list(data) + [257])
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def sh(*args):
    subprocess.run(args, check=True, capture_output=True)


def attach(pdf, key, data, filename=None, compress=True):
    spec = pikepdf.AttachedFileSpec(pdf, data, filename=filename or key)
    pdf.attachments[key] = spec
    if not compress:
        stream = pdf.attachments[key].obj.EF.F
        stream.write(data)


def raw_attachment(pdf, key, raw, filter_name="/FlateDecode", size=None):
    stream = pikepdf.Stream(pdf, b"")
    stream.write(raw, filter=pikepdf.Name(filter_name))
    stream.Type = pikepdf.Name.EmbeddedFile
    if size is not None:
        stream.Params = pikepdf.Dictionary(Size=size)
    spec = pikepdf.Dictionary(Type=pikepdf.Name.Filespec, F=pikepdf.String(key), UF=pikepdf.String(key),
                              EF=pikepdf.Dictionary(F=pdf.make_indirect(stream)))
    names = pdf.Root.get("/Names")
    if names is None:
        pdf.Root.Names = pikepdf.Dictionary()
        names = pdf.Root.Names
    names.EmbeddedFiles = pikepdf.Dictionary(Names=pikepdf.Array([pikepdf.String(key), pdf.make_indirect(spec)]))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # One maker at a time; a complete folder is kept.
    lock = open(out + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    # The folder is made again when this script changed since it was made.
    with open(os.path.abspath(__file__), "rb") as f:
        version = hashlib.sha256(f.read()).hexdigest() + "\n"
    done = os.path.join(out, ".done")
    if os.path.exists(done):
        with open(done) as f:
            if f.read() == version:
                return
        os.remove(done)
    make(out)
    with open(done, "w") as f:
        f.write(version)


def make(out):
    p = lambda name: os.path.join(out, name)  # noqa: E731
    with open(p("protocol.xml"), "wb") as f:
        f.write(PROTOCOL)
    with open(p("beilage.txt"), "wb") as f:
        f.write(b"Beilage\n")
    with open(p("note.txt"), "wb") as f:
        f.write("\ufeffGeprüft von Test\r\nErgebnis: in Ordnung\r\n".encode("utf-8"))
    # Scans: 150 dpi, A5-ish images.
    sh("convert", "-size", "620x870", "gradient:white-gray30", "-depth", "8", "-density", "150", "-units", "PixelsPerInch", p("grey.png"))
    sh("convert", "-size", "620x870", "gradient:white-navy", "-depth", "8", "-density", "150", "-units", "PixelsPerInch", "-type", "TrueColor", p("colour.png"))
    sh("convert", p("colour.png"), "-colorspace", "CMYK", "-quality", "85", p("cmyk.jpg"))
    sh("convert", p("grey.png"), "-threshold", "60%", "-type", "bilevel", p("mono.png"))
    sh("img2pdf", p("grey.png"), p("grey.png"), p("grey.png"), "-o", p("scan_grey.pdf"))
    sh("img2pdf", p("colour.png"), "-o", p("scan_colour.pdf"))
    sh("img2pdf", p("cmyk.jpg"), "-o", p("scan_cmyk.pdf"))
    sh("img2pdf", p("mono.png"), "-o", p("scan_mono.pdf"))
    keys = {"grey": ("SCAN.XML", "SCAN.XML"), "colour": ("tarnovel.scan.xml", "tarnovel.scan.xml"),
            "cmyk": ("Protokoll", "Scan.Xml"), "mono": ("SCAN.XML", "SCAN.XML")}
    for kind, (key, filename) in keys.items():
        sh("qpdf", p(f"scan_{kind}.pdf"), "--add-attachment", p("protocol.xml"), f"--key={key}",
           f"--filename={filename}", "--", "--add-attachment", p("beilage.txt"), "--", p(f"{kind}_att.pdf"))
    sh("qpdf", "--encrypt", "user", "owner", "256", "--", p("scan_grey.pdf"), p("encrypted_user.pdf"))
    sh("qpdf", "--encrypt", "", "owner", "256", "--", p("grey_att.pdf"), p("encrypted_empty.pdf"))
    # Annotations without appearance: a square and a note, whose builders
    # draw theirs, and a stamp, whose kind has no builder.
    with pikepdf.open(p("scan_colour.pdf")) as pdf:
        page = pdf.pages[0]
        page.Annots = pdf.make_indirect(pikepdf.Array([
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square,
                                                 Rect=[10, 10, 60, 60], F=4)),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
                                                 Rect=[100, 100, 120, 120], Contents=pikepdf.String("x"))),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Stamp,
                                                 Rect=[150, 150, 250, 200], F=4)),
        ]))
        pdf.save(p("no_appearance.pdf"))
    # A grey scan with a square (red border, CMYK fill), a yellow note and
    # ink, none with an appearance: the conversion draws all three.
    with pikepdf.open(p("scan_grey.pdf")) as pdf:
        page = pdf.pages[0]
        page.Annots = pdf.make_indirect(pikepdf.Array([
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square,
                                                 Rect=[20, 20, 120, 80], F=4, C=[1, 0, 0], IC=[0, 0, 0.5, 0],
                                                 BS=pikepdf.Dictionary(W=3))),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
                                                 Rect=[150, 150, 170, 170], C=[1, 1, 0], Name=pikepdf.Name.Comment,
                                                 Contents=pikepdf.String("x"))),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Ink,
                                                 Rect=[20, 100, 120, 160], C=[0, 0, 1], F=4,
                                                 InkList=[[30, 110, 70, 150, 110, 110]])),
        ]))
        pdf.save(p("drawn_appearances.pdf"))
    # Features PDF/A forbids, each to be removed or converted.
    with pikepdf.open(p("scan_colour.pdf")) as pdf:
        page = pdf.pages[0]
        js = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert(1)")))
        pdf.Root.OpenAction = js
        pdf.Root.Names = pikepdf.Dictionary(JavaScript=pikepdf.Dictionary(
            Names=pikepdf.Array([pikepdf.String("a"), js])))
        page.AA = pikepdf.Dictionary(O=js)
        lzw_data = lzw_literal(b"q 1 0 0 rg 5 5 10 10 re f Q\n")
        content = pikepdf.Stream(pdf, b"")
        content.write(lzw_data, filter=pikepdf.Name.LZWDecode)
        extra = pdf.make_indirect(content)
        gs = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, TR=pikepdf.Name.Identity,
                                                  CA=1.0))
        res = page.Resources
        res.ExtGState = pikepdf.Dictionary(GS1=gs)
        for name, image in res.XObject.items():
            image.Interpolate = True
        page.Contents = pdf.make_indirect(pikepdf.Array([page.Contents, extra]))
        ap = pdf.make_indirect(pikepdf.Stream(pdf, b"0 0 1 rg 0 0 20 20 re f"))
        ap.Type = pikepdf.Name.XObject
        ap.Subtype = pikepdf.Name.Form
        ap.BBox = [0, 0, 20, 20]
        page.Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[10, 10, 30, 30], F=2 | 32,
            AP=pikepdf.Dictionary(N=ap, D=ap),
            A=pikepdf.Dictionary(S=pikepdf.Name.Launch, F=pikepdf.String("calc.exe"))))]))
        pdf.save(p("hostile_features.pdf"), compress_streams=False)
    # Protocols of doubtful size.
    for name, data in (("empty_protocol.pdf", b""),):
        with pikepdf.open(p("scan_grey.pdf")) as pdf:
            attach(pdf, "tarnovel.scan.xml", data)
            pdf.save(p(name))
    comp = zlib.compressobj(9)
    chunk = bytes(1 << 24)
    parts = [comp.compress(chunk) for _ in range(64)]
    parts.append(comp.flush())
    with pikepdf.open(p("scan_grey.pdf")) as pdf:
        raw_attachment(pdf, "tarnovel.scan.xml", b"".join(parts), size=1 << 30)
        pdf.save(p("bomb_protocol.pdf"))
    for name, size in (("big_protocol.pdf", (16 << 20) + 1), ("exact_protocol.pdf", 16 << 20)):
        data = PROTOCOL[:-1] + b" " * (size - len(PROTOCOL) + 1)
        with pikepdf.open(p("scan_grey.pdf")) as pdf:
            raw_attachment(pdf, "scan.xml", zlib.compress(data, 6), size=size)
            pdf.save(p(name))
    sh("qpdf", p("scan_grey.pdf"), "--add-attachment", p("beilage.txt"), "--", p("no_protocol.pdf"))
    # Text in fonts without programs (a standard font, a bold serif, a
    # TrueType name), device RGB and CMYK on one page.
    with pikepdf.new() as pdf:
        fonts = pikepdf.Dictionary(
            F1=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                    BaseFont=pikepdf.Name.Helvetica,
                                                    Encoding=pikepdf.Name.WinAnsiEncoding)),
            F2=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                    BaseFont=pikepdf.Name("/Times-Bold"),
                                                    Encoding=pikepdf.Name.WinAnsiEncoding)))
        content = (b"BT /F1 14 Tf 1 0 0 rg 40 780 Td (Gepr\374ft: Hallo Welt, 0123456789) Tj ET\n"
                   b"BT /F2 12 Tf 0 0 0 1 k 40 750 Td (Transfervermerk AVWay) Tj ET\n")
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 595, 842],
                                  Resources=pikepdf.Dictionary(Font=fonts),
                                  Contents=pdf.make_stream(content))
        pdf.pages.append(pikepdf.Page(page))
        pdf.save(p("text.pdf"))
    make_fonts_and_forms(p)


def text_page(pdf, content, fonts):
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 595, 842],
                              Resources=pikepdf.Dictionary(Font=fonts), Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    return pdf.pages[-1]


def raw_pdf(objects):
    """A file of the objects given as bytes (1 is the catalog), with a correct xref."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def make_fonts_and_forms(p):
    N = pikepdf.Name
    # A form without NeedAppearances: a text field with a value and a
    # checked check box, neither with an appearance.
    with pikepdf.new() as pdf:
        helv = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica,
                                                    Encoding=N.WinAnsiEncoding))
        zadb = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.Type1, BaseFont=N.ZapfDingbats))
        page = text_page(pdf, b"", pikepdf.Dictionary())
        text = pdf.make_indirect(pikepdf.Dictionary(
            Type=N.Annot, Subtype=N.Widget, FT=N.Tx, T=pikepdf.String("Name"), V=pikepdf.String("Formularwert 42"),
            Rect=[50, 700, 300, 725], F=4, DA=pikepdf.String("/Helv 12 Tf 0 g"), P=page.obj))
        box = pdf.make_indirect(pikepdf.Dictionary(
            Type=N.Annot, Subtype=N.Widget, FT=N.Btn, T=pikepdf.String("Geprueft"), V=N.Yes, AS=N.Yes,
            Rect=[50, 650, 70, 670], F=4, DA=pikepdf.String("/ZaDb 0 Tf 0 g"), MK=pikepdf.Dictionary(CA=pikepdf.String("4")),
            P=page.obj))
        page.obj.Annots = pikepdf.Array([text, box])
        pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[text, box], DA=pikepdf.String("/Helv 0 Tf 0 g"),
                                               DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv, ZaDb=zadb)))
        pdf.save(p("form_no_appearance.pdf"))
    # A form asking for appearances whose only text field is hidden: it
    # stays unseen.
    with pikepdf.new() as pdf:
        helv = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica,
                                                    Encoding=N.WinAnsiEncoding))
        page = text_page(pdf, b"BT /F1 12 Tf 50 760 Td (Sichtbar) Tj ET\n", pikepdf.Dictionary(F1=helv))
        field = pdf.make_indirect(pikepdf.Dictionary(
            Type=N.Annot, Subtype=N.Widget, FT=N.Tx, T=pikepdf.String("Intern"), V=pikepdf.String("Geheimwert"),
            Rect=[50, 700, 300, 725], F=2, DA=pikepdf.String("/Helv 12 Tf 0 g"), P=page.obj))
        page.obj.Annots = pikepdf.Array([field])
        pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[field], NeedAppearances=True,
                                               DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)))
        pdf.save(p("hidden_field.pdf"))
    # ArialMT as PDF writers name it, WinAnsi, widths of Arial.
    with pikepdf.new() as pdf:
        widths = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278] + [556] * 10 + \
            [278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,
             722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556,
             556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556,
             500, 722, 500, 500, 500]
        fd = pdf.make_indirect(pikepdf.Dictionary(Type=N.FontDescriptor, FontName=N.ArialMT, Flags=32,
                                                  FontBBox=[-665, -325, 2000, 1040], ItalicAngle=0, Ascent=905,
                                                  Descent=-212, CapHeight=716, StemV=80))
        font = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.TrueType, BaseFont=N.ArialMT,
                                                    Encoding=N.WinAnsiEncoding, FirstChar=32,
                                                    LastChar=32 + len(widths) - 1, Widths=widths, FontDescriptor=fd))
        text_page(pdf, b"BT /F1 16 Tf 40 780 Td (Arial ohne Programm: Hallo Welt) Tj ET\n",
                  pikepdf.Dictionary(F1=font))
        pdf.save(p("arial.pdf"))
    # A symbolic TrueType font without an encoding: its codes are those of
    # a (3,0) cmap, shown as Latin text.
    with pikepdf.new() as pdf:
        fd = pdf.make_indirect(pikepdf.Dictionary(Type=N.FontDescriptor, FontName=N.Calibri, Flags=4,
                                                  FontBBox=[-503, -313, 1240, 1026], ItalicAngle=0, Ascent=750,
                                                  Descent=-250, CapHeight=632, StemV=80))
        font = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.TrueType, BaseFont=N.Calibri,
                                                    FirstChar=32, LastChar=122, Widths=[507] * 91,
                                                    FontDescriptor=fd))
        text_page(pdf, b"BT /F1 16 Tf 40 780 Td (Symbolisch Calibri) Tj ET\n", pikepdf.Dictionary(F1=font))
        pdf.save(p("symbolic.pdf"))
    # Ryumin-Light over 90ms-RKSJ-H: Japanese text in Shift-JIS bytes.
    with pikepdf.new() as pdf:
        fd = pdf.make_indirect(pikepdf.Dictionary(Type=N.FontDescriptor, FontName=N("/Ryumin-Light"), Flags=6,
                                                  FontBBox=[-170, -331, 1024, 903], ItalicAngle=0, Ascent=723,
                                                  Descent=-241, CapHeight=709, StemV=69))
        cid = pdf.make_indirect(pikepdf.Dictionary(
            Type=N.Font, Subtype=N.CIDFontType0, BaseFont=N("/Ryumin-Light"), FontDescriptor=fd,
            CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Japan1"),
                                             Supplement=2)))
        font = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.Type0, BaseFont=N("/Ryumin-Light-90ms-RKSJ-H"),
                                                    Encoding=N("/90ms-RKSJ-H"), DescendantFonts=[cid]))
        text = "日本語の文書".encode("shift_jis")
        text_page(pdf, b"BT /F1 20 Tf 40 780 Td <" + text.hex().encode() + b"> Tj ET\n", pikepdf.Dictionary(F1=font))
        pdf.save(p("cjk.pdf"))
    # Flags PDF/A forbids: Print clear on a small square, Hidden on a large
    # red one (it must stay unseen).
    with pikepdf.open(p("scan_grey.pdf")) as pdf:
        page = pdf.pages[0]
        annots = []
        for rect, flags, colour in (([20, 20, 60, 60], 0, b"0 g"), ([100, 100, 380, 500], 2, b"1 0 0 rg")):
            w, h = rect[2] - rect[0], rect[3] - rect[1]
            ap = pdf.make_indirect(pikepdf.Stream(pdf, colour + b" 0 0 %d %d re f" % (w, h)))
            ap.Type, ap.Subtype, ap.BBox = N.XObject, N.Form, [0, 0, w, h]
            annots.append(pdf.make_indirect(pikepdf.Dictionary(Type=N.Annot, Subtype=N.Square, Rect=rect, F=flags,
                                                               AP=pikepdf.Dictionary(N=ap))))
        page.Annots = pdf.make_indirect(pikepdf.Array(annots))
        pdf.save(p("flags.pdf"))
    # An inline image naming two keys twice: readers take the full names
    # (10 x 10, 4 bits), so the data hold 5 bytes a row.
    rows = b"".join(bytes([(16 * (x % 16) + (15 - x % 16)) if y % 2 else 0x0F for x in range(5)]) for y in range(10))
    with pikepdf.new() as pdf:
        content = (b"q 400 0 0 400 100 300 cm\nBI /W 20 /Width 10 /H 10 /BPC 8 /BitsPerComponent 4 /CS /G\nID\n" +
                   rows + b"\nEI\nQ\n")
        text_page(pdf, content, pikepdf.Dictionary())
        pdf.save(p("inline_keys.pdf"))
    # A subset font whose program was lost (FontFile names an object the
    # file does not hold) and whose glyph names no installed font knows.
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
        b"/Contents 4 0 R >>",
        b"<< /Length 36 >>\nstream\nBT /F1 24 Tf 40 780 Td (ABBA) Tj ET\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /QXKPZC+TrajanPro-Regular /FirstChar 65 /LastChar 66 "
        b"/Widths [700 650] /Encoding << /Type /Encoding /Differences [65 /tr.a /tr.b] >> /FontDescriptor 6 0 R >>",
        b"<< /Type /FontDescriptor /FontName /QXKPZC+TrajanPro-Regular /Flags 4 /FontBBox [0 0 1000 700] "
        b"/ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile 99 0 R >>",
    ]
    with open(p("lost_font.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    make_output_faults(p)


HELLO = b"BT /F1 24 Tf 72 720 Td (Hello, world!) Tj ET"


def hello_objects(font=b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", content=HELLO,
                  page_extra=b"", resources=b""):
    """Catalog, pages, page, its content and font 5: the one-page hello world."""
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> " + resources +
        b">> /Contents 4 0 R" + page_extra + b" >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        font,
    ]


def identity_font(pdf, to_unicode):
    """A composite TrueType font of Identity-H that is not embedded: codes
    are glyph numbers of an Arial nobody has; ToUnicode names them or not."""
    N = pikepdf.Name
    fd = pdf.make_indirect(pikepdf.Dictionary(Type=N.FontDescriptor, FontName=N("/AASGAA+ArialMT"), Flags=32,
                                              FontBBox=[-665, -325, 2000, 1040], ItalicAngle=0, Ascent=905,
                                              Descent=-212, CapHeight=716, StemV=80))
    cid = pdf.make_indirect(pikepdf.Dictionary(
        Type=N.Font, Subtype=N.CIDFontType2, BaseFont=N("/AASGAA+ArialMT"), FontDescriptor=fd, DW=556,
        W=[43, [722, 556, 222], 3, [278]],
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Identity"),
                                         Supplement=0)))
    font = pikepdf.Dictionary(Type=N.Font, Subtype=N.Type0, BaseFont=N("/AASGAA+ArialMT"), Encoding=N("/Identity-H"),
                              DescendantFonts=[cid])
    if to_unicode:
        font.ToUnicode = pdf.make_stream(
            b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            b"/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
            b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            b"4 beginbfchar <002B> <0048> <002C> <0065> <002D> <006C> <0003> <0020> endbfchar\n"
            b"1 beginbfrange <0052> <0052> <006F> endbfrange\n"
            b"endcmap CMapName currentdict /CMap defineresource pop end end\n")
    return pdf.make_indirect(font)


def make_output_faults(p):
    """One-page sources the PDF/A output check meets: each either converted
    into a valid output that looks as the source, or refused."""
    N = pikepdf.Name
    # No trailer and no cross-reference: the objects alone (read by a rebuild).
    body = bytearray(b"%PDF-1.4\n")
    for number, obj in enumerate(hello_objects(), 1):
        body += b"%d 0 obj\n" % number + obj + b"\nendobj\n"
    with open(p("no_trailer.pdf"), "wb") as f:
        f.write(bytes(body) + b"%%EOF\n")
    # A catalog whose page tree holds no page.
    with open(p("zero_pages.pdf"), "wb") as f:
        f.write(raw_pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [] /Count 0 >>"]))
    # A simple font no reader has under its name, without widths.
    with open(p("times_no_widths.pdf"), "wb") as f:
        f.write(raw_pdf(hello_objects(b"<< /Type /Font /Subtype /Type1 /BaseFont /Times >>")))
    # Content of LZW data holding a code not yet defined.
    objects = hello_objects()
    bad = lzw_literal(HELLO)[:-3] + bytes([0xFF, 0xF0, 0x00])
    objects[3] = b"<< /Length %d /Filter /LZWDecode >>\nstream\n" % len(bad) + bad + b"\nendstream"
    with open(p("lzw_broken.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    # Flate content under a filter name PDF does not have.
    packed = zlib.compress(HELLO)
    objects = hello_objects()
    objects[3] = b"<< /Length %d /Filter /Flatedecode >>\nstream\n" % len(packed) + packed + b"\nendstream"
    with open(p("filter_name.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    # Hexadecimal strings: one of a byte that is no digit, one of an odd number of digits.
    with open(p("hex_invalid.pdf"), "wb") as f:
        f.write(raw_pdf(hello_objects(content=b"BT /F1 24 Tf 72 720 Td <48656C6C6G> Tj ET")))
    with open(p("hex_odd.pdf"), "wb") as f:
        f.write(raw_pdf(hello_objects(content=b"BT /F1 24 Tf 72 720 Td <48656C6C6F2> Tj ET")))
    # A file attachment 0 wide but 50 high, without an appearance.
    objects = hello_objects(page_extra=b" /Annots [6 0 R]")
    objects += [b"<< /Type /Annot /Subtype /FileAttachment /Rect [50 600 50 50] /F 4 /FS 7 0 R >>",
                b"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 8 0 R >> >>",
                b"<< /Type /EmbeddedFile /Length 2 >>\nstream\nab\nendstream"]
    with open(p("zero_width_annotation.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    # Annotations the conversion takes off the page (a screen annotation and
    # its pop-up, a widget of no subtype), still named by the structure tree
    # (an object reference, the parent tree) and the form's fields.
    objects = hello_objects(page_extra=b" /Annots [6 0 R 7 0 R 8 0 R] /StructParents 0")
    objects[0] = (b"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 9 0 R /MarkInfo << /Marked true >> "
                  b"/AcroForm << /Fields [8 0 R] >> >>")
    objects += [b"<< /Type /Annot /Subtype /Screen /Rect [50 50 150 150] /F 4 /Popup 7 0 R /StructParent 1 >>",
                b"<< /Type /Annot /Subtype /Popup /Rect [150 150 250 250] /Parent 6 0 R >>",
                b"<< /Type /Annot /FT /Tx /T (Feld) /Rect [300 50 400 80] /F 4 >>",
                b"<< /Type /StructTreeRoot /K 10 0 R /ParentTree << /Nums [0 [10 0 R] 1 6 0 R] >> >>",
                b"<< /Type /StructElem /S /Figure /P 9 0 R /Pg 3 0 R /K [<< /Type /OBJR /Obj 6 0 R >> 0] >>"]
    with open(p("removed_annotations.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    # A separation colour named by bytes that are no UTF-8 text, as its
    # resource name and as its colourant.
    objects = hello_objects(content=b"/Cyan#C2 cs 1 scn 100 100 200 200 re f " + HELLO,
                            resources=b"/ColorSpace << /Cyan#C2 [/Separation /Cyan#C2 /DeviceGray 6 0 R] >> ")
    objects.append(b"<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.3] /N 1 >>")
    with open(p("name_not_utf8.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    # Two squiggly underlines without appearances (drawn in red by their builder).
    with pikepdf.new() as pdf:
        helv = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica))
        page = text_page(pdf, HELLO + b"\n", pikepdf.Dictionary(F1=helv))
        marks = []
        for x0, x1 in ((72, 130), (140, 220)):
            marks.append(pdf.make_indirect(pikepdf.Dictionary(
                Type=N.Annot, Subtype=N.Squiggly, Rect=[x0, 712, x1, 742], F=4, C=[1, 0, 0],
                QuadPoints=[x0, 742, x1, 742, x0, 712, x1, 712])))
        page.obj.Annots = pikepdf.Array(marks)
        pdf.save(p("squiggly.pdf"))
    # Identity-H codes of a font that is not embedded, with and without ToUnicode.
    for name, to_unicode in (("identity_h.pdf", True), ("identity_h_bare.pdf", False)):
        with pikepdf.new() as pdf:
            text_page(pdf, b"BT /F1 24 Tf 72 720 Td <002B002C002D002D00520003002B> Tj ET\n",
                      pikepdf.Dictionary(F1=identity_font(pdf, to_unicode)))
            pdf.save(p(name))
    # An embedded TrueType program (DejaVu Sans, "Hello" only) whose widths
    # the font dictionary gives otherwise: nothing repairs that.
    import logging
    from fontTools import subset
    from fontTools.ttLib import TTFont
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    options = subset.Options()
    options.notdef_outline = True
    font = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    subsetter = subset.Subsetter(options)
    subsetter.populate(text="Hello")
    subsetter.subset(font)
    buffer = io.BytesIO()
    font.save(buffer)
    program = buffer.getvalue()
    objects = hello_objects(b"<< /Type /Font /Subtype /TrueType /BaseFont /AAAAAA+DejaVuSans /FirstChar 72 "
                            b"/LastChar 111 /Widths [" + b" 500" * 40 + b"] /Encoding /WinAnsiEncoding "
                            b"/FontDescriptor 6 0 R >>", content=b"BT /F1 24 Tf 72 720 Td (Hello) Tj ET")
    objects += [b"<< /Type /FontDescriptor /FontName /AAAAAA+DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>",
                b"<< /Length %d /Length1 %d >>\nstream\n" % (len(program), len(program)) + program +
                b"\nendstream"]
    with open(p("widths_disagree.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    # What the file layer reads as other readers do: a stray token inside a
    # dictionary (of a font, of the catalog), an object without endobj in a
    # file whose cross-reference is rebuilt, a reference to an object the
    # file does not hold.
    objects = hello_objects(b"<< /Type /Font /BaseFont /AASGAA+Arial,Unicode MS /Subtype /Type1 "
                            b"/Encoding /WinAnsiEncoding >>")
    with open(p("stray_token_font.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    objects = hello_objects()
    objects[0] = b"<< /Type /Catalog MS /Pages 2 0 R >>"
    with open(p("stray_token_catalog.pdf"), "wb") as f:
        f.write(raw_pdf(objects))
    body = bytearray(b"%PDF-1.4\n")
    for number, obj in enumerate(hello_objects(), 1):
        body += b"%d 0 obj\n" % number + obj + (b"\n" if number == 3 else b"\nendobj\n")
    with open(p("no_endobj.pdf"), "wb") as f:
        f.write(bytes(body) + b"trailer\n<< /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n")
    # Object 9 is free (the font is 10): the numbers the conversion adds must not take it.
    objects = hello_objects()
    objects[2] = objects[2].replace(b"/F1 5 0 R", b"/F1 9 0 R")
    objects[4] = b"<< /Producer (nobody) >>"
    bodies = dict(enumerate(objects, 1))
    bodies[10] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for number in sorted(bodies):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + bodies[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 11\n0000000000 65535 f \n"
    for number in range(1, 11):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 00001 f \n"
    out += b"trailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(p("missing_object.pdf"), "wb") as f:
        f.write(bytes(out))


if __name__ == "__main__":
    main()
