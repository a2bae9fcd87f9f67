// CFF programs: read, then written with both writers and read again, mapped,
// and subset. Bad data ends in an engine error, never a crash.

#include "fonts/cff_program.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    pdf::TPDFRef<pdf::TType1FontCompactFontProgram> p = pdf::TType1FontCompactFontProgram::Parse(bytes);
    if (p->Charset()) p->Charset()->SIDToGIDMapping();
    if (p->Encoding()) p->Encoding()->GetCodeToGIDMapping(p->Charset(), p->StringIndex());
    p->GetCompositeMapping();
    for (bool subsetWriter : {false, true}) {
      const pdf::TCFFBytes written = subsetWriter ? pdf::TPDFCompactFontFormatTopDictIndexWriter::Write(*p)
                                                  : pdf::TCompactFontFormatTopDictIndexWriter::Write(*p);
      // What one writer wrote reads back with the same charstrings.
      pdf::TPDFRef<pdf::TType1FontCompactFontProgram> back = pdf::TType1FontCompactFontProgram::Parse(written);
      if (back->CharStrings().size() != p->CharStrings().size() && !(p->CharStrings().empty() && !subsetWriter))
        std::abort();
    }
    pdf::CFFCreateSubset(bytes, {0, 1, 2});
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}
