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


def main():
    if sys.argv[1] == '--list':
        list_font_files(sys.argv[2:])
        return
    path = sys.argv[1]
    tmp = None
    if len(sys.argv) > 2:
        import pikepdf
        pdf = pikepdf.open(path)
        data = pdf.get_object(int(sys.argv[2]), 0).read_bytes()
        fd, tmp = tempfile.mkstemp(suffix='.pfa')
        os.write(fd, data)
        os.close(fd)
        path = tmp
    try:
        text = subprocess.run(['t1disasm', path], capture_output=True, check=True).stdout.decode('latin-1')
    finally:
        if tmp:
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
    declared = re.search(r'/CharStrings\s+(\d+)\s+dict', body)
    if declared and len(names) < int(declared.group(1)) and not re.search(r'^end', body, re.M):
        # t1disasm lost the decryption inside CharStrings (it does so on a few
        # URW fonts and then prints binary): take the glyph order from
        # fontTools' Type 1 reader instead.
        from fontTools.t1Lib import T1Font
        font = T1Font(path)
        font.parse()
        names = list(font['CharStrings'].keys())
    for glyph in names:
        print('charstring\t%s' % glyph)


if __name__ == '__main__':
    main()
