#!/usr/bin/python3
"""The fixed tables of CFF and Type 1 programs as their public sources give
them: the 391 standard strings and the three predefined charsets (as SIDs)
from fontTools' cffLib, the Expert encoding from ghostscript's
Resource/Encoding/ExpertEncoding, and Adobe's StandardEncoding from fontTools."""
import glob
import re

from fontTools import cffLib
from fontTools.encodings.StandardEncoding import StandardEncoding

sid = {s: i for i, s in enumerate(cffLib.cffStandardStrings)}
for s in cffLib.cffStandardStrings:
    print('string\t%s' % s)
for label, names in (('isoadobe', cffLib.cffISOAdobeStrings), ('expert', cffLib.cffIExpertStrings),
                     ('expertsubset', cffLib.cffExpertSubsetStrings)):
    for n in names[1:]:
        print('%s\t%d' % (label, sid[n]))
path = sorted(glob.glob('/usr/share/ghostscript/*/Resource/Encoding/ExpertEncoding'))[-1]
text = re.sub(r'%[^\n]*', '', open(path, encoding='latin-1').read())
for n in re.findall(r'/([^\s/\[\]]+)', text[text.index('['):text.index(']')]):
    print('expertencoding\t%s' % n)
for n in StandardEncoding:
    print('standardencoding\t%s' % n)
