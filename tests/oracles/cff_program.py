#!/usr/bin/python3
"""What `pdfprobe cff FILE [OBJ]` must print, computed with fontTools' cffLib.
FILE is a bare CFF program or an OpenType font; with OBJ a PDF whose object
OBJ is a FontFile3 stream (read with pikepdf).
Usage: cff_program.py FILE [OBJ]
       cff_program.py --list PDF...      (PDF<TAB>OBJ of every FontFile3)
       cff_program.py --extract FONT INDEX OUT   (the CFF table of face INDEX of a TTC/OTF)
"""
import hashlib
import io
import sys

from fontTools import cffLib
from fontTools.encodings.StandardEncoding import StandardEncoding


def g(v):
    return '%.6g' % v


def cff_bytes(path, obj):
    if obj is None:
        data = open(path, 'rb').read()
    else:
        import pikepdf
        pdf = pikepdf.open(path)
        data = pdf.get_object(int(obj), 0).read_bytes()
    if data[:4] == b'OTTO':
        from fontTools.ttLib import TTFont
        font = TTFont(io.BytesIO(data), lazy=True)
        return font.reader['CFF ']
    return data


def list_font_files(paths):
    import pikepdf
    for path in paths:
        try:
            pdf = pikepdf.open(path)
        except Exception:
            continue
        seen = set()
        for o in pdf.objects:
            try:
                if not isinstance(o, pikepdf.Dictionary) or o.get('/Type') != '/FontDescriptor':
                    continue
                ff = o.get('/FontFile3')
                if ff is None or not ff.is_indirect or ff.objgen[0] in seen:
                    continue
                seen.add(ff.objgen[0])
                print('%s\t%d' % (path, ff.objgen[0]))
            except Exception:
                continue


def raw_items(index):
    """The bytes of each object of a cffLib Index, as stored."""
    if index is None:
        return []
    out = []
    for i in range(len(index.offsets) - 1):
        index.file.seek(index.offsetBase + index.offsets[i])
        out.append(index.file.read(index.offsets[i + 1] - index.offsets[i]))
    return out


def main():
    if sys.argv[1] == '--list':
        list_font_files(sys.argv[2:])
        return
    if sys.argv[1] == '--extract':
        from fontTools.ttLib import TTCollection, TTFont
        path, index, out = sys.argv[2], int(sys.argv[3]), sys.argv[4]
        if path.endswith('.ttc'):
            font = TTCollection(path, lazy=True).fonts[index]
        else:
            font = TTFont(path, lazy=True)
        open(out, 'wb').write(font.reader['CFF '])
        return
    data = cff_bytes(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
    cff = cffLib.CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    top = cff.topDictIndex[0]
    raw = top.rawDict
    is_cid = 'ROS' in raw
    print('name\t%s' % cff.fontNames[0])
    print('cid\t%d' % (1 if is_cid else 0))
    if is_cid:
        r, o, s = top.ROS
        print('ros\t%s\t%s\t%s' % (r, o, g(s)))
    print('matrix\t' + '\t'.join(g(v) for v in raw.get('FontMatrix', [0.001, 0, 0, 0.001, 0, 0])))
    print('bbox\t' + '\t'.join(g(v) for v in raw.get('FontBBox', [0, 0, 0, 0])))
    charstrings = raw_items(top.CharStrings.charStringsIndex)
    print('charstrings\t%d' % len(charstrings))
    charset = top.charset
    for gid in range(len(charstrings)):
        name = charset[gid]
        if is_cid:
            print('glyph\t%d\t%d' % (gid, 0 if gid == 0 else int(name[3:])))
        else:
            print('glyph\t%d\t%s' % (gid, name))
    if not is_cid:
        enc = top.Encoding
        names = StandardEncoding if enc == 'StandardEncoding' else None
        if enc == 'ExpertEncoding':
            from fontTools.cffLib import cffStandardStrings  # noqa: F401  (expert names below)
            names = read_expert_encoding()
        if names is None:
            names = list(enc)
            # fontTools' format 0 reader drops code 0, which is a code like any
            # other (TeX fonts put Gamma there): take it from the stored codes.
            at = raw.get('Encoding', 0)
            if isinstance(at, int) and at > 1 and data[at] & 0x7f == 0:
                codes = data[at + 2:at + 2 + data[at + 1]]
                if 0 in codes:
                    names[0] = charset[codes.index(0) + 1]
        glyph_of = {}
        for gid, name in enumerate(charset[:len(charstrings)]):
            glyph_of.setdefault(name, gid)
        for code in range(256):
            name = names[code] if code < len(names) else '.notdef'
            gid = glyph_of.get(name, 0) if name != '.notdef' else 0
            if gid > 0:
                print('encoding\t%d\t%d' % (code, gid))
        privates = [('-', top.Private)]
    else:
        fds = list(top.FDArray)
        for i, fd in enumerate(fds):
            m = fd.rawDict.get('FontMatrix', [0.001, 0, 0, 0.001, 0, 0])
            print('fd\t%d\t' % i + '\t'.join(g(v) for v in m))
        if hasattr(top, 'FDSelect'):
            sel = top.FDSelect
            for gid in range(len(charstrings)):
                print('fdselect\t%d\t%d' % (gid, sel[gid]))
        privates = [(str(i), fd.Private) for i, fd in enumerate(fds) if 'Private' in fd.rawDict]
    for label, private in privates:
        pr = private.rawDict
        subrs = len(private.Subrs) if 'Subrs' in pr else 0
        print('private\t%s\t%s\t%s\t%d' % (label, g(pr.get('defaultWidthX', 0)), g(pr.get('nominalWidthX', 0)), subrs))
    print('gsubrs\t%d' % len(cff.GlobalSubrs))
    for gid, cs in enumerate(charstrings):
        print('charstring\t%d\t%s' % (gid, hashlib.sha1(cs).hexdigest()[:12]))


def read_expert_encoding():
    import glob
    import re
    path = sorted(glob.glob('/usr/share/ghostscript/*/Resource/Encoding/ExpertEncoding'))[-1]
    text = re.sub(r'%[^\n]*', '', open(path, encoding='latin-1').read())
    return re.findall(r'/([^\s/\[\]]+)', text[text.index('['):text.index(']')])


if __name__ == '__main__':
    main()
