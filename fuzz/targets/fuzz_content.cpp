// Parses arbitrary bytes as a content stream, runs the commands through the
// interpreter base, writes them back and parses the written text again.
// Bad input may only end the stream early, never crash or hang.

#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = pdf::MakePDFRef<pdf::TPDFCommandList>();
  pdf::TPDFCommandStreamParser::Parse(std::span<const uint8_t>(data, size), *list, nullptr, nullptr);
  pdf::TPDFCustomCommandInterpreter interpreter;
  pdf::TPDFExportParameters parameters;
  parameters.ScaleFactor = 1;
  parameters.Bounds = pdf::TRectF(0, 0, 612, 792);
  interpreter.Export(list.Get(), &parameters);
  try {
    const std::vector<uint8_t> written = list->ToByteArray(pdf::IPDFWriterContext());
    auto again = pdf::MakePDFRef<pdf::TPDFCommandList>();
    pdf::TPDFCommandStreamParser::Parse(std::span<const uint8_t>(written), *again, nullptr, nullptr);
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}
