// Parses objects from arbitrary bytes with the file-structure parser: one
// object after another until the data ends, and a dictionary-or-stream read
// from the start. Each object parsed is also written back in PDF syntax.
// Malformed input may only end a read (EPDFAbortException), never crash.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/core/pdf_streams.h"
#include "pdf/core/pdf_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void WriteObject(const pdf::TPDFBase& object) {
  pdf::TPDFWriter writer(new pdf::TPDFMemoryStream(), true);
  object.Write(writer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    pdf::TPDFRef<pdf::TPDFStructureParser> parser(new pdf::TPDFStructureParser());
    parser->SetData(bytes, 0);
    // At most one object per input byte: a read that neither yields an object
    // nor moves on ends the loop.
    for (size_t count = 0; count <= size && !parser->AtEnd(); ++count) {
      const int64_t before = parser->Position();
      pdf::TPDFRef<pdf::TPDFBase> object = parser->ParseObject();
      if (object) WriteObject(*object);
      if (!object && parser->Position() == before) break;
    }
  } catch (const pdf::EPDFException&) {
  }
  try {
    pdf::TPDFRef<pdf::TPDFStructureParser> parser(new pdf::TPDFStructureParser());
    parser->SetData(bytes, 0);
    parser->SkipSpacesAndComments();
    if (pdf::TPDFRef<pdf::TPDFBase> object = parser->ReadDictionaryOrStream()) WriteObject(*object);
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}
