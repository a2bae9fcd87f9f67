#!/usr/bin/python3
"""What `pdfprobe type1 FILE [OBJ]` must print, computed with t1disasm (t1utils):
fontname, the built-in encoding (StandardEncoding expanded) and the CharStrings
names in program order. With OBJ, FILE is a PDF and OBJ its FontFile stream
(decoded with pikepdf).
Usage: type1_program.py FILE [OBJ]
       type1_program.py --list PDF...   (prints "PDF<TAB>OBJ" of every FontFile)
"""
import os
import re
import subprocess
import sys
import tempfile

from fontTools.encodings.StandardEncoding import StandardEncoding


def list_font_files(paths):
    import pikepdf
    for path in paths:
        try:
            pdf = pikepdf.open(path)
        except Exception:
            continue
        seen = set()
        for obj in pdf.objects:
            try:
                if not isinstance(obj, pikepdf.Dictionary) or obj.get('/Type') != '/FontDescriptor':
                    continue
                ff = obj.get('/FontFile')
                if ff is None or not ff.is_indirect:
                    continue
                num = ff.objgen[0]
                if num not in seen:
                    seen.add(num)
                    print('%s\t%d' % (path, num))
            except Exception:
                continue


def as_pfb(data, lengths):
    if data[:2] in (b'\x80\x01', b'\x80\x02'):
        return data
    if lengths and 0 < lengths[0] and lengths[0] + lengths[1] <= len(data) and \
            data[lengths[0] - 6:lengths[0]].strip().endswith(b'eexec'):
        start, end = lengths[0], lengths[0] + lengths[1]
    else:
        start = data.index(b'eexec') + 5
        while data[start:start + 1] in (b' ', b'\t'):
            start += 1
        if data[start:start + 1] == b'\r':
            start += 1
        if data[start:start + 1] == b'\n':
            start += 1
        end = data.rfind(b'cleartomark')
        end = len(data) if end < start else end
        zeros = end
        while end > start and data[end - 1:end] in (b'0', b'\r', b'\n', b' ', b'\t'):
            end -= 1
            if data[end:end + 1] == b'0':
                zeros = end
        # The one line end before the zeros ends the encrypted part.
        end = zeros
        if end > start and data[end - 1:end] == b'\n':
            end -= 1
        if end > start and data[end - 1:end] == b'\r':
            end -= 1

    def segment(kind, body):
        return bytes([0x80, kind]) + len(body).to_bytes(4, 'little') + body
    return segment(1, data[:start]) + segment(2, data[start:end]) + segment(1, data[end:]) + b'\x80\x03'


def main():
    if sys.argv[1] == '--list':
        list_font_files(sys.argv[2:])
        return
    path = sys.argv[1]
    lengths = None
    if len(sys.argv) > 2:
        import pikepdf
        pdf = pikepdf.open(path)
        stream = pdf.get_object(int(sys.argv[2]), 0)
        data = stream.read_bytes()
        if '/Length1' in stream and '/Length2' in stream:
            lengths = (int(stream.Length1), int(stream.Length2))
    else:
        data = open(path, 'rb').read()
    # t1disasm is given explicit PFB segments: on a plain program with a
    # binary eexec part it guesses where the part lies and sometimes loses it.
    fd, tmp = tempfile.mkstemp(suffix='.pfb')
    os.write(fd, as_pfb(data, lengths))
    os.close(fd)
    try:
        text = subprocess.run(['t1disasm', tmp], capture_output=True, check=True).stdout.decode('latin-1')
    finally:
        os.unlink(tmp)
    clear, _, private = text.partition('currentfile eexec')
    name = re.search(r'/FontName\s*/(\S+)', clear).group(1)
    print('fontname\t%s' % name)
    encoding = {}
    if re.search(r'/Encoding\s+StandardEncoding', clear):
        encoding = {i: n for i, n in enumerate(StandardEncoding) if n != '.notdef'}
    for code, glyph in re.findall(r'dup\s+(\d+)\s*/(\S+)\s+put', clear):
        if int(code) < 256:
            encoding[int(code)] = glyph
    for code in sorted(encoding):
        if encoding[code] != '.notdef':
            print('encoding\t%d\t%s' % (code, encoding[code]))
    body = private[private.find('/CharStrings'):]
    names = re.findall(r'^/(\S+) \{', body, re.M)
    for glyph in names:
        print('charstring\t%s' % glyph)


if __name__ == '__main__':
    main()
