#!/usr/bin/python3
"""Writes the seeds of the font-program fuzz targets (fuzz/seeds/fuzz_cff,
fuzz_type1, fuzz_postscript): small programs made here, not copied from any
font. Run: /usr/bin/python3 scripts/gen_font_program_seeds.py"""
import io
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

root = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'fuzz', 'seeds')


def cff_seed():
    names = ['.notdef', 'A', 'B', 'space']
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({65: 'A', 66: 'B', 32: 'space'})
    charstrings = {}
    for i, n in enumerate(names):
        pen = T2CharStringPen(500, None)
        if n != 'space':
            pen.moveTo((50, 0)); pen.lineTo((450, 0)); pen.lineTo((250, 600 + 10 * i)); pen.closePath()
        charstrings[n] = pen.getCharString()
    fb.setupCFF('SeedFont', {'FullName': 'Seed Font', 'Notice': 'made for fuzzing'}, charstrings,
                {'BlueValues': [-10, 0, 500, 510], 'StdVW': 80})
    fb.setupHorizontalMetrics({n: (500, 50) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Seed', 'styleName': 'Regular'})
    fb.setupOS2()
    fb.setupPost()
    cff = fb.font['CFF '].cff
    out = io.BytesIO()
    cff.compile(out, fb.font)
    return out.getvalue()


def eexec(plain, r=55665):
    out = bytearray()
    for b in b'\x11\x22\x33\x44' + plain:
        c = b ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


CLEAR = (b"%!PS-AdobeFont-1.0: Seed 001.000\n12 dict begin\n/FontInfo 3 dict dup begin\n"
         b"/version (001.000) readonly def\n/ItalicAngle 0 def\nend readonly def\n/FontName /Seed def\n"
         b"/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
         b"/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\nreadonly def\n"
         b"/FontBBox {0 0 500 700} readonly def\ncurrentdict end\ncurrentfile eexec\n")
PRIVATE = (b"dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n"
           b"/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n"
           b"/Subrs 1 array\ndup 0 2 RD \x8b\x0b NP\nND\n2 index /CharStrings 2 dict dup begin\n"
           b"/.notdef 3 RD \x8b\x8b\x0e ND\n/A 3 RD \x8b\x8b\x0e ND\nend\nend\nreadonly put\nnoaccess put\n"
           b"dup /FontName get exch definefont pop\nmark currentfile closefile\n")


def main():
    for name, data in (('small.cff', cff_seed()),):
        os.makedirs(os.path.join(root, 'fuzz_cff'), exist_ok=True)
        open(os.path.join(root, 'fuzz_cff', name), 'wb').write(data)
    os.makedirs(os.path.join(root, 'fuzz_type1'), exist_ok=True)
    binary = eexec(PRIVATE)
    open(os.path.join(root, 'fuzz_type1', 'binary.pfa'), 'wb').write(CLEAR + binary + b'\n' + b'0' * 64 + b'\ncleartomark\n')
    hexed = '\n'.join(binary.hex()[i:i + 64] for i in range(0, len(binary) * 2, 64)).encode()
    open(os.path.join(root, 'fuzz_type1', 'hex.pfa'), 'wb').write(CLEAR + hexed + b'\n' + b'0' * 64 + b'\ncleartomark\n')
    pfb = b''
    for kind, part in ((1, CLEAR), (2, binary), (1, b'0' * 64 + b'\ncleartomark\n')):
        pfb += bytes([0x80, kind]) + len(part).to_bytes(4, 'little') + part
    open(os.path.join(root, 'fuzz_type1', 'segments.pfb'), 'wb').write(pfb + b'\x80\x03')
    os.makedirs(os.path.join(root, 'fuzz_postscript'), exist_ok=True)
    for name, text in (('calculator.ps', b'{dup 0.5 le {2 mul} {1 exch sub 2 mul} ifelse 360 mul sin abs}'),
                       ('dictionary.ps', b'/d 4 dict def d begin /k [1 2.5 (s) /n] def end 16#FF 8#17 2#101 -| |-'),
                       ('loops.ps', b'0 1 10 {dup mul} for mark 1 2 3 3 1 roll 2 copy 1 index exch pop')):
        open(os.path.join(root, 'fuzz_postscript', name), 'wb').write(text)


if __name__ == '__main__':
    main()
